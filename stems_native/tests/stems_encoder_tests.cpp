// The audio encoder: every format decodes back to its input, and a failed encode leaves the output path alone.

#include "stems_native/tests/stems_library.h"

#include <sndfile.h>

#include <cmath>
#include <limits>

namespace brovane::stems_native::testing {
namespace {

// `samples` is interleaved and stays empty when the file cannot be opened, so a size check also
// catches a failed decode.
struct Decoded {
    SF_INFO info{};
    std::vector<float> samples;
};

Decoded decode(const std::filesystem::path& path)
{
    Decoded out;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &out.info);
    if (file == nullptr)
        return out;
    out.samples.resize(static_cast<std::size_t>(out.info.frames * out.info.channels));
    // The first size comes from the header's frame count, this one from the frames really read: a
    // file that promises 4097 stereo frames but yields 4000 leaves 8000 samples, not 8194 with a
    // silent tail.
    out.samples.resize(
        static_cast<std::size_t>(sf_readf_float(file, out.samples.data(), out.info.frames) * out.info.channels));
    sf_close(file);
    return out;
}

// Interleaved sines peaking at 0.5, channel 0 at 440 Hz and channel 1 at 550 Hz: swapped channels
// do not match the input, and no sample comes near the clamping limit.
std::vector<float> tone(std::int64_t frames, int channels, int rate)
{
    std::vector<float> samples(static_cast<std::size_t>(frames * channels));
    for (std::int64_t t = 0; t < frames; ++t)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<std::size_t>(t * channels + c)] =
                0.5f * static_cast<float>(std::sin(2.0 * M_PI * (440.0 + 110.0 * c) * static_cast<double>(t) / rate));
    return samples;
}

class StemsEncoder : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(stems.open()) << stems.library.lastError(); }

    // The frame count is derived from the sample count, so `samples` must hold whole frames and
    // `channels` must not be 0. `message` is replaced on each call and cut at its first null, so
    // it is empty after a call that wrote no text.
    std::int32_t encode(const std::filesystem::path& path, std::int32_t format, const std::vector<float>& samples,
                        int channels, int rate, int bitrate = 128)
    {
        const std::u16string target = StemsLibrary::u16(path.string());
        message.assign(1024, u'\0');
        const std::int32_t result =
            stems.encode(target.c_str(), format, samples.data(), static_cast<std::int64_t>(samples.size()) / channels,
                         rate, channels, bitrate, message.data(), 1024);
        message.resize(std::char_traits<char16_t>::length(message.c_str()));
        return result;
    }

    StemsLibrary stems;
    std::u16string message;
    TemporaryFolder folder;
};

// Bit n stands for the format id n that `encode` takes: 2 + 4 + 8 + 16 = 30. WAV, id 0, has no bit
// although it can be encoded.
TEST_F(StemsEncoder, EncodersOfThisSystem)
{
    // MP3 and FLAC through libsndfile, AAC and WMA through FFmpeg's own encoders.
    EXPECT_EQ(stems.encoders(), (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4));
}

// The PCM bounds are one step of the stored integer. A 16-bit sample of 0.5 can lose half a step
// by rounding and another half because it is written times 32767 and read divided by 32768:
// 1/32768 in all, just under the bound. An unknown format id falls back to WAV.
TEST_F(StemsEncoder, EveryFormatDecodesToItsInput)
{
    struct Case {
        const char* name;
        std::int32_t format;
        int channels;
        int rate;
        std::int64_t frames;
        int container;
        int subtype;
        double maxError; // largest sample error, or for MP3 the largest RMS error
    };
    const Case cases[] = {
        {"wav stereo", 0, 2, 44100, 4097, SF_FORMAT_WAV, SF_FORMAT_PCM_16, 1.0 / 32767},
        {"wav mono, unknown id", 99, 1, 22050, 4096, SF_FORMAT_WAV, SF_FORMAT_PCM_16, 1.0 / 32767},
        {"flac stereo chooses 24 bits", 4, 2, 48000, 10000, SF_FORMAT_FLAC, SF_FORMAT_PCM_24, 1.0 / 8388607},
        {"flac mono", 4, 1, 96000, 1, SF_FORMAT_FLAC, SF_FORMAT_PCM_24, 1.0 / 8388607},
        {"mp3 stereo", 1, 2, 44100, 44100, SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, 0.05},
        {"mp3 mono", 1, 1, 22050, 22050, SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extension is the same for all formats, so the container checked below has to follow
        // from the format id.
        const auto path = folder / (std::string(c.name) + ".out");
        const std::vector<float> input = tone(c.frames, c.channels, c.rate);
        ASSERT_EQ(encode(path, c.format, input, c.channels, c.rate), 0) << utf8(message);
        const Decoded decoded = decode(path);
        EXPECT_EQ(decoded.info.format & SF_FORMAT_TYPEMASK, c.container);
        EXPECT_EQ(decoded.info.format & SF_FORMAT_SUBMASK, c.subtype);
        EXPECT_EQ(decoded.info.channels, c.channels);
        EXPECT_EQ(decoded.info.samplerate, c.rate);
        // The length must be exact for MP3 too: 44100 samples do not fill whole MP3 frames of
        // 1152, so padding that came back would show here. The loops below also index `decoded` by
        // the input's size.
        ASSERT_EQ(decoded.samples.size(), input.size());
        // MP3 is lossy, so only the RMS error over the whole file is bounded. The tone's own RMS
        // is 0.5 / √2, about 0.35, so silence would miss the bound of 0.05 by far.
        if (c.container == SF_FORMAT_MPEG) {
            double error = 0.0;
            for (std::size_t i = 0; i < input.size(); ++i)
                error += std::pow(decoded.samples[i] - input[i], 2.0);
            EXPECT_LT(std::sqrt(error / static_cast<double>(input.size())), c.maxError);
        }
        else {
            for (std::size_t i = 0; i < input.size(); ++i)
                ASSERT_NEAR(decoded.samples[i], input[i], c.maxError) << i;
        }
    }
    // No temporary file is left beside the outputs.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++files;
    // One file per case, which holds only while the case names differ: two alike would share a
    // path.
    EXPECT_EQ(files, std::size(cases));
}

// Samples are clamped to ±1 before they are scaled by 32767, so -3 gives -32767, not -32768, and
// 0.25 gives 8191.75, stored as 8192. Reading shorts shows the stored integers without the scaling
// of a float read.
TEST_F(StemsEncoder, SamplesAreClampedRoundedAndNanIsSilence)
{
    const std::vector<float> input = {1.5f, -3.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f, -0.5f, 0.25f};
    const auto path = folder / "clamp.wav";
    ASSERT_EQ(encode(path, 0, input, 1, 44100), 0) << utf8(message);
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    short values[6] = {};
    ASSERT_EQ(sf_readf_short(file, values, 6), 6);
    sf_close(file);
    // 0.5 × 32767 = 16383.5 rounds half to even.
    const short expected[6] = {32767, -32767, 0, 16384, -16384, 8192};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(values[i], expected[i]) << i;
}

TEST_F(StemsEncoder, Mp3BitrateFollowsTheRequest)
{
    const std::vector<float> input = tone(441000, 2, 44100); // ten seconds
    // A bitrate of 0 or below aims at the lowest one.
    for (int kbps : {0, 64, 128, 320}) {
        const auto path = folder / ("rate" + std::to_string(kbps) + ".mp3");
        ASSERT_EQ(encode(path, 1, input, 2, 44100, kbps), 0) << utf8(message);
        // 1 kbit/s is 125 bytes a second, so ten seconds at 128 kbit/s take 160000 bytes, give or
        // take 8000. A request of 0 is held to 32 kbit/s, 40000 bytes.
        const double expected = std::max(kbps, 32) * 125.0 * 10.0;
        EXPECT_NEAR(static_cast<double>(std::filesystem::file_size(path)), expected, expected * 0.05) << kbps;
    }
}

TEST_F(StemsEncoder, RefusedRequestsKeepAnExistingFile)
{
    const std::vector<float> input = tone(1000, 2, 44100);
    const auto existing = folder / "earlier.flac";
    writeFile(existing, "an earlier export");
    writeFile(folder / "plain", "a file");
    std::filesystem::create_directory(folder / "dir.wav");

    struct Case {
        const char* name;
        std::filesystem::path path;
        std::int32_t format;
        int rate;
        std::string message;
    };
    // The first five cases fail on the rate, the last three on the path. The hexadecimal codes
    // match Linux errno values: 0x2 is ENOENT, 0x14 (20) ENOTDIR and 0x15 (21) EISDIR.
    const Case cases[] = {
        {"aac rate", existing, 2, 37000, "Koduesi nuk pranon këtë frekuencë/kanale"},
        {"wma rate", existing, 3, 96000, "Koduesi nuk pranon këtë frekuencë/kanale"},
        {"odd rate", existing, 4, 37000, "Koduesi nuk pranon këtë frekuencë/kanale"},
        {"zero rate", existing, 1, 0, "Koduesi nuk pranon këtë frekuencë/kanale"},
        {"mp3 rate", existing, 1, 96000, "Koduesi nuk pranon këtë frekuencë/kanale"},
        {"missing folder", folder / "absent" / "x.wav", 0, 44100, "Skedari nuk u krijua (0x2)"},
        {"folder under a file", folder / "plain" / "x.wav", 0, 44100, "Skedari nuk u krijua (0x14)"},
        {"target is a folder", folder / "dir.wav", 0, 44100, "Skedari nuk u krijua (0x15)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode(c.path, c.format, input, 2, c.rate), 1) << c.name;
        EXPECT_EQ(utf8(message), c.message) << c.name;
    }
    EXPECT_EQ(readFile(existing), "an earlier export");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "dir.wav"));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++files;
    // The three are earlier.flac, plain and dir.wav; the absent folder was not created either.
    EXPECT_EQ(files, 3u) << "no temporary file left behind";

    // A successful encode replaces it.
    ASSERT_EQ(encode(existing, 4, input, 2, 44100), 0) << utf8(message);
    EXPECT_EQ(decode(existing).info.frames, 1000);
}

// These calls bypass the fixture's `encode`, which would divide by a channel count of 0. The
// 3-channel call claims 300 samples where the input holds 200, so it must be refused before any
// sample is read. Unlike a refused rate or path, a bad argument gives -1 and leaves the message
// buffer alone.
TEST_F(StemsEncoder, BadArguments)
{
    const std::vector<float> input = tone(100, 2, 44100);
    const std::u16string path = StemsLibrary::u16((folder / "bad.wav").string());
    char16_t error[16] = {u'#'};
    EXPECT_EQ(stems.encode(path.c_str(), 0, input.data(), 100, 44100, 3, 128, error, 16), -1);
    EXPECT_EQ(stems.encode(path.c_str(), 0, input.data(), 100, 44100, 0, 128, error, 16), -1);
    EXPECT_EQ(stems.encode(path.c_str(), 0, input.data(), 0, 44100, 2, 128, error, 16), -1);
    EXPECT_EQ(stems.encode(nullptr, 0, input.data(), 100, 44100, 2, 128, error, 16), -1);
    EXPECT_EQ(stems.encode(path.c_str(), 0, nullptr, 100, 44100, 2, 128, error, 16), -1);
    EXPECT_EQ(error[0], u'#');
    EXPECT_FALSE(std::filesystem::exists(folder / "bad.wav"));
}

} // namespace
} // namespace brovane::stems_native::testing
