// The fuzz cases over the committed seeds and every prefix of each: the seeds themselves decode, and no cut of them
// breaks a reader's promises or escapes its error.
#include "app/sampler/import/fuzz/sampler_fuzz.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace brovane::sampler {
namespace {

TEST(SamplerFuzzReplay, SeedsDecodeAndEveryPrefixKeepsTheCases)
{
    const std::filesystem::path seeds = std::filesystem::path(BROVANE_SOURCE_DIR) / "app/sampler/import/fuzz/seeds";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        SCOPED_TRACE(entry.path().filename().string());
        const formats::SharedBytes bytes = formats::readFileBytes(entry.path());
        EXPECT_FALSE(decodeSampleBytes(bytes).samples.empty());
        for (std::size_t size = 0; size <= bytes.size(); ++size) {
            ASSERT_TRUE(wavFuzzCase(bytes.data(), size)) << size;
            ASSERT_TRUE(aiffFuzzCase(bytes.data(), size)) << size;
            ASSERT_TRUE(ncwFuzzCase(bytes.data(), size)) << size;
        }
        ++files;
    }
    EXPECT_GE(files, 7);
}

} // namespace
} // namespace brovane::sampler
