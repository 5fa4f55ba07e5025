// The fuzz cases of the multisample file and the sample readers over the seed files committed beside their fuzz
// entries: the short pass every build runs (the long libFuzzer runs are made by hand).
#include "app/formats/fuzz/resource_fuzz.h"
#include "app/formats/kmp_file.h"
#include "app/formats/tests/fuzz_seed_support.h"

#include "testing/pa4x_resource_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace brovane::formats {
namespace {

using brovane::testing::ResourceLayout;

struct SeedFolder {
    const char* folder;
    bool (*fuzzCase)(const std::uint8_t*, std::size_t);
    std::size_t least; // seeds the seed writer makes
};

TEST(ResourceFuzzReplay, EverySeedPasses)
{
    const SeedFolder folders[] = {
        {"kmp_seeds", kmpFileFuzzCase, 8},
        {"pcm_sample_seeds", pcmSampleBodyFuzzCase, 18},
        {"pcm_bank_seeds", pcmBankFuzzCase, 4},
    };
    const auto fuzzFolder = test::fuzzFolder();
    for (const SeedFolder& seeds : folders) {
        std::size_t count = 0;
        for (const auto& e : std::filesystem::directory_iterator(fuzzFolder / seeds.folder)) {
            SCOPED_TRACE(e.path().filename().string());
            const SharedBytes bytes = readFileBytes(e.path());
            EXPECT_TRUE(seeds.fuzzCase(bytes.data(), bytes.size()));
            ++count;
        }
        EXPECT_GE(count, seeds.least) << seeds.folder;
    }
}

TEST(ResourceFuzzReplay, EmptyAndTinyInputs)
{
    for (std::size_t n = 0; n < 90; ++n) {
        ByteVector bytes(n, static_cast<std::uint8_t>(n));
        EXPECT_TRUE(kmpFileFuzzCase(bytes.data(), n));
        EXPECT_TRUE(pcmSampleBodyFuzzCase(bytes.data(), n));
        EXPECT_TRUE(pcmBankFuzzCase(bytes.data(), n));
    }
}

// The cases are not vacuous: a fixture file passes through the reader, not the refusal path.
TEST(ResourceFuzzReplay, FixturesReadRatherThanRefused)
{
    for (const ResourceLayout layout : {ResourceLayout::Pa4X, ResourceLayout::Pa5X}) {
        const auto resources = brovane::testing::sampleFixtureResources(layout);
        const auto kmp = brovane::testing::kmpPayload(resources);
        EXPECT_NO_THROW((void)parseKmpFileChecked(kmp));
        EXPECT_TRUE(kmpFileFuzzCase(kmp.data(), kmp.size()));
        for (const auto& sample : resources.samples) {
            const auto body = brovane::testing::pcmSampleBody(layout, sample);
            ASSERT_TRUE(decodePcmSampleBody(body).has_value());
            EXPECT_TRUE(pcmSampleBodyFuzzCase(body.data(), body.size()));
        }
    }
    // A file with a key-map fault goes through the reader that keeps it, and is refused by the checked one.
    auto faulty = brovane::testing::kmpPayload(brovane::testing::sampleFixtureResources(ResourceLayout::Pa4X));
    faulty[10 + 4 * 111 + 2 * 48 + 4 * 20 + 166 + 28 + 5] = 2; // Pad's key 5 names a third zone of two
    EXPECT_NO_THROW((void)parseKmpFileKeepingKeyMapFaults(faulty, kKmpChunkIdPa4x));
    EXPECT_THROW((void)parseKmpFileChecked(faulty), KorgFormatException);
    EXPECT_TRUE(kmpFileFuzzCase(faulty.data(), faulty.size()));
}

} // namespace
} // namespace brovane::formats
