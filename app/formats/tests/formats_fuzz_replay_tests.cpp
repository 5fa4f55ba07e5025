// Every fuzz case of the container readers and the sample codecs, over the seed files committed beside the fuzz
// entries: the short pass that every build runs (the long libFuzzer runs are made by hand).
#include "app/formats/fuzz/korf_fuzz.h"
#include "app/formats/fuzz/oc31_fuzz.h"
#include "app/formats/fuzz/predictive8_fuzz.h"
#include "app/formats/tests/fuzz_seed_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace brovane::formats {
namespace {

using test::fuzzFolder;

int replay(const std::string& seeds, const std::function<bool(const std::uint8_t*, std::size_t)>& fuzzCase)
{
    int count = 0;
    const auto folder = fuzzFolder() / seeds;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const SharedBytes bytes = readFileBytes(e.path());
        SCOPED_TRACE(e.path().filename().string());
        EXPECT_TRUE(fuzzCase(bytes.data(), bytes.size()));
        ++count;
    }
    return count;
}

TEST(FormatsFuzzReplay, KorfListing)
{
    EXPECT_GE(replay("korf_seeds", korfListingFuzzCase), 10);
}
TEST(FormatsFuzzReplay, KorfContainer)
{
    EXPECT_GE(replay("korf_seeds", korfContainerFuzzCase), 10);
}
TEST(FormatsFuzzReplay, Oc31)
{
    EXPECT_GE(replay("oc31_seeds", oc31FuzzCase), 10);
}
TEST(FormatsFuzzReplay, Predictive8)
{
    EXPECT_GE(replay("predictive8_seeds", predictive8FuzzCase), 5);
}

TEST(FormatsFuzzReplay, EmptyAndTinyInputs)
{
    for (std::size_t n = 0; n < 40; ++n) {
        ByteVector bytes(n, static_cast<std::uint8_t>(n));
        EXPECT_TRUE(korfListingFuzzCase(bytes.data(), n));
        EXPECT_TRUE(korfContainerFuzzCase(bytes.data(), n));
        EXPECT_TRUE(oc31FuzzCase(bytes.data(), n));
        EXPECT_TRUE(predictive8FuzzCase(bytes.data(), n));
    }
}

} // namespace
} // namespace brovane::formats
