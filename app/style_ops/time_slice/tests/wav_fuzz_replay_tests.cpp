/*
 * Feeds the files of the seed folder to wavFuzzCase as an ordinary test, then follows one known
 * loop from the reader through detection and normalization to its two points.
 */
#include "app/style_ops/time_slice/fuzz/wav_fuzz.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace brovane::style_ops {
namespace {

std::vector<std::uint8_t> readSeed(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WavFuzzReplay, EverySeedIsReadWellFormedOrRefused)
{
    const auto seedFolder = std::filesystem::path(BROVANE_SOURCE_DIR) / "app/style_ops/time_slice/fuzz/wav_seeds";
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seedFolder)) {
        const auto bytes = readSeed(entry.path());
        EXPECT_TRUE(wavFuzzCase(bytes.data(), bytes.size())) << entry.path().filename();
        ++seeds;
    }
    // A wrong or emptied folder would otherwise leave the loop above with little or nothing to
    // check.
    EXPECT_GE(seeds, 5);
    // The two-hit loop is read whole and cut at its second hit.
    const auto loop = readTimeSliceWav(readSeed(seedFolder / "stereo16.wav"));
    EXPECT_TRUE(loop.isStereo());
    EXPECT_EQ(loop.frameCount(), 4096u);
    const auto points = normalizeSlicePoints(detectSlicePoints(loop, 0.5), 4096);
    ASSERT_EQ(points.size(), 2u);
    // The second hit is expected at frame 2048, the middle of the 4096, give or take 256 frames.
    EXPECT_NEAR(static_cast<double>(points[1]), 2048.0, 256.0);
}

} // namespace
} // namespace brovane::style_ops
