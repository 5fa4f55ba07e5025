// The stems WAV writer: its bytes against the layout, every sample width, and libsndfile reading the files back.
#include "app/stems/wav_writer.h"

#include "testing/scratch_folder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace brovane::stems {
namespace {

// Reads `size` bytes from the highest offset down, so the byte at `at` ends up lowest: 44 AC 00 00
// becomes 0xAC44, which is 44100. `at()` checks bounds, so a file that is too short throws and
// fails the test instead of reading past the end.
std::uint32_t le(const std::vector<std::uint8_t>& bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | bytes.at(at + static_cast<std::size_t>(i));
    return value;
}

// Takes four bytes without a bounds check, so the caller must already know that the header is
// there.
std::string tag(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return {reinterpret_cast<const char*>(bytes.data() + at), 4};
}

// Everything behind the 44 byte header; needs at least that many bytes.
std::vector<std::uint8_t> dataOf(const std::vector<std::uint8_t>& bytes)
{
    return {bytes.begin() + 44, bytes.end()};
}

TEST(WriteWav, AnEmptyFileIsTheHeaderAlone)
{
    const auto bytes = writeWav({}, 44100);
    // Fatal on purpose: the tag reads below are unchecked and rely on all 44 bytes.
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(tag(bytes, 0), "RIFF");
    // The RIFF size leaves out its own eight leading bytes: 44 - 8 = 36 with no data.
    EXPECT_EQ(le(bytes, 4, 4), 36u);
    EXPECT_EQ(tag(bytes, 8), "WAVE");
    EXPECT_EQ(tag(bytes, 12), "fmt ");
    EXPECT_EQ(le(bytes, 16, 4), 16u);
    EXPECT_EQ(le(bytes, 20, 2), 1u);
    EXPECT_EQ(le(bytes, 22, 2), 2u);
    EXPECT_EQ(le(bytes, 24, 4), 44100u);
    // Bytes per second: two channels of two bytes make a 4 byte frame, so 44100 * 4 = 176400.
    EXPECT_EQ(le(bytes, 28, 4), 44100u * 4u);
    EXPECT_EQ(le(bytes, 32, 2), 4u);
    EXPECT_EQ(le(bytes, 34, 2), 16u);
    EXPECT_EQ(tag(bytes, 36), "data");
    EXPECT_EQ(le(bytes, 40, 4), 0u);
}

TEST(WriteWav, SamplesAtEveryWidth)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int bits;
        std::vector<float> samples;
        std::vector<std::uint8_t> data;
    };
    // Integer samples are scaled by 2^(bits-1) - 1, so full scale is symmetric: at 24 bits -1.0
    // becomes -8388607, which is 0x800001 and is stored as 01 00 80.
    const std::vector<Case> cases = {
        {24, {1.0f, -1.0f}, {0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x80}},
        {16, {1.0f, -1.0f}, {0xFF, 0x7F, 0x01, 0x80}},
        {16, {1.5f, -2.0f}, {0xFF, 0x7F, 0x01, 0x80}}, // clamped
        {16, {0.5f, -0.5f}, {0x00, 0x40, 0x00, 0xC0}}, // 16383.5 rounds away from zero
        {16, {nan, 0.25f}, {0x00, 0x00, 0x00, 0x20}},  // NaN is silence, not full scale
        {24, {nan, -nan}, {0, 0, 0, 0, 0, 0}},
        {32, {1.5f, -0.25f}, {0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x80, 0xBE}}, // float keeps its size
        {32, {nan, 1.0f}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F}},
        {16, {0.25f, 0.25f, 0.9f}, {0x00, 0x20, 0x00, 0x20}}, // an odd last sample is left out
    };
    for (const Case& c : cases) {
        const auto bytes = writeWav(c.samples, 48000, c.bits);
        EXPECT_EQ(dataOf(bytes), c.data) << c.bits << " bits";
        EXPECT_EQ(le(bytes, 40, 4), c.data.size());
        EXPECT_EQ(le(bytes, 4, 4), c.data.size() + 36);
        // Format code 3 marks float samples and 1 marks integer PCM.
        EXPECT_EQ(le(bytes, 20, 2), c.bits == 32 ? 3u : 1u);
        EXPECT_EQ(le(bytes, 34, 2), static_cast<std::uint32_t>(c.bits));
        // Two channels of bits / 8 bytes are bits / 4 bytes a frame: 4, 6 and 8 for the three
        // widths.
        EXPECT_EQ(le(bytes, 32, 2), static_cast<std::uint32_t>(c.bits / 4));
        EXPECT_EQ(le(bytes, 28, 4), 48000u * static_cast<std::uint32_t>(c.bits / 4));
    }
    // An unsupported width and a zero rate are refused even when there are no samples to write.
    EXPECT_THROW(writeWav({}, 44100, 8), std::invalid_argument);
    EXPECT_THROW(writeWav({}, 0, 16), std::invalid_argument);
}

TEST(WriteWav, LibsndfileReadsTheFilesBack)
{
    testing::ScratchFolder folder;
    std::vector<float> samples(2 * 1000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.8 * std::sin(static_cast<double>(i) * 0.01));
    for (int bits : {16, 24, 32}) {
        const auto path = folder / ("tone" + std::to_string(bits) + ".wav");
        saveWav(path, samples, 22050, bits);
        // libsndfile wants the format field zeroed before it opens a file for reading.
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        // Stops here on failure, since the reads below need an open handle; with a null handle
        // sf_strerror tells why the last open failed.
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.samplerate, 22050);
        EXPECT_EQ(info.frames, 1000);
        std::vector<float> back(samples.size());
        EXPECT_EQ(sf_readf_float(file, back.data(), 1000), 1000);
        sf_close(file);
        // libsndfile scales by 2^(bits-1) where the writer scales by 2^(bits-1) - 1: two steps cover both.
        const double step = bits == 16 ? 2.0 / 32767 : bits == 24 ? 2.0 / 8388607 : 1e-7;
        // The stride is odd, so the checked samples alternate between the left and right channels.
        for (std::size_t i = 0; i < samples.size(); i += 97)
            EXPECT_NEAR(back[i], samples[i], step) << bits << " bits, sample " << i;
    }
    // A second save replaces the file whole, with no temporary left beside it.
    const auto path = folder / "tone16.wav";
    saveWav(path, std::vector<float>(2, 0.0f), 22050);
    // 44 header bytes plus one stereo frame at the default 16 bits, where the tone saved earlier
    // took 4044.
    EXPECT_EQ(std::filesystem::file_size(path), 48u);
    EXPECT_FALSE(std::filesystem::exists(folder / "tone16.wav.tmp"));
}

} // namespace
} // namespace brovane::stems
