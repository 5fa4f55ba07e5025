// Every fuzz case of the container readers and the sample codecs, over the seed files committed beside the fuzz
// entries: the short pass that every build runs (the long libFuzzer runs are made by hand).
#include "app/formats/fuzz/korf_fuzz.h"
#include "app/formats/fuzz/oc31_fuzz.h"
#include "app/formats/fuzz/predictive8_fuzz.h"
#include "app/formats/fuzz/vexkrypt_fuzz.h"
#include "app/formats/korf_container.h"
#include "app/formats/tests/fuzz_seed_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

TEST(FormatsFuzzReplay, Vexkrypt)
{
    EXPECT_GE(replay("vexkrypt_seeds", vexkryptFuzzCase), 6);
    // The sealed container passes the tag: a plain archive unpacks whole, so the cases reach the records.
    const SharedBytes archive = readFileBytes(fuzzFolder() / "vexkrypt_seeds" / "two_files.bin");
    const auto sealed = sealVexkryptPlaintextForTests({archive.data(), archive.data() + archive.size()}, "key", 1);
    const auto folder = vexkryptFuzzFolder() / "sealed";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "set.vexkrypt", std::ios::binary)
        .write(reinterpret_cast<const char*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
    const DecryptedSet set = decryptSetFile(folder / "set.vexkrypt", folder / "target", "key", 1);
    EXPECT_EQ(set.files, (std::vector<std::string>{"STYLE/USER01.STY", "PAD/USER01.PAD"}));
    EXPECT_EQ(std::filesystem::file_size(folder / "target/STYLE/USER01.STY"), 5U);
    EXPECT_THROW(decryptSetFile(folder / "set.vexkrypt", folder / "other", "wrong", 1), SetContainerError);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace brovane::formats
