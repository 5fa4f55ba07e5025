// The engine library's decoder behind the probe: files the program's readers do not take, made by libsndfile and
// by the ffmpeg tool, arrive as their tone, a WAV the WAV reader refuses is decoded by the engine instead, and the
// engine's refusal names the file.
#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/audio_probe.h"
#include "app/sampler/import/tests/sndfile_tone.h"
#include "testing/ffmpeg_tone.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>

namespace brovane::sampler {
namespace {

using brovane::testing::ScratchFolder;

// The strongest frequency by a fine search of the magnitude around the coarse peak (Goertzel at each step).
double peakFrequency(const std::vector<std::int16_t>& samples, int rate)
{
    const auto magnitude = [&](double f) {
        std::complex<double> sum;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            sum += static_cast<double>(samples[i]) * std::polar(1.0, -2.0 * M_PI * f * static_cast<double>(i) / rate);
        }
        return std::abs(sum);
    };
    double best = 0.0;
    double bestMagnitude = -1.0;
    for (double f = 100.0; f <= 2000.0; f += 10.0) {
        if (const double m = magnitude(f); m > bestMagnitude) {
            best = f;
            bestMagnitude = m;
        }
    }
    for (double f = best - 10.0; f <= best + 10.0; f += 0.1) {
        if (const double m = magnitude(f); m > bestMagnitude) {
            best = f;
            bestMagnitude = m;
        }
    }
    return best;
}

// The probe's two reads of a file of the stereo tone: the engine's channels and rate, and the mono mix carrying
// 440 Hz at the tone's level.
void expectTone(const std::filesystem::path& path, int rate)
{
    const std::optional<DecodedAudio> audio = decodeAudioFile(path);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->channels, 2);
    EXPECT_EQ(audio->sampleRate, rate);

    const DecodedSample sample = readAudioSample(path);
    EXPECT_EQ(sample.sampleRate, rate);
    EXPECT_EQ(sample.bitDepth, 0);
    ASSERT_GT(sample.samples.size(), static_cast<std::size_t>(rate / 4));
    // The left channel carries 440 Hz at 0.8, which dominates the mean of the two.
    EXPECT_NEAR(peakFrequency(sample.samples, rate), 440.0, 440.0 * 0.005);
    // Level: the mean of 0.8 sin and 0.3 cos has an RMS of sqrt(0.4^2 / 2 + 0.15^2 / 2) of full scale. The first
    // and last tenth are left out, where lossy coders pad and fade.
    double energy = 0.0;
    const std::size_t from = sample.samples.size() / 10;
    const std::size_t to = sample.samples.size() - from;
    for (std::size_t i = from; i < to; ++i) {
        energy += static_cast<double>(sample.samples[i]) * sample.samples[i];
    }
    const double rms = std::sqrt(energy / static_cast<double>(to - from)) / 32767.0;
    EXPECT_NEAR(20.0 * std::log10(rms / std::sqrt(0.08 + 0.01125)), 0.0, 0.5);
}

TEST(AudioEngineDecode, FormatsOnlyTheEngineReadsArriveAsTheirTone)
{
    const ScratchFolder folder;
    const struct {
        const char* name;
        int format;
    } cases[] = {
        {"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"tone.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
        // An ADPCM WAV: the WAV reader refuses it as packed and the engine decodes it.
        {"adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int rate = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? 48000 : 44100;
        test::writeTone(folder / c.name, c.format, rate / 2, rate, 440.0);
        expectTone(folder / c.name, rate);
    }
}

TEST(AudioEngineDecode, FfmpegMadeFilesArriveAsTheirTone)
{
    const ScratchFolder folder;
    const struct {
        const char* name;
        const char* encoder;
        int rate;
    } cases[] = {
        {"tone.m4a", "aac", 44100},      {"tone.wma", "wmav2", 44100}, {"alac.m4a", "alac", 44100},
        {"tone.opus", "libopus", 48000}, {"tone.flac", "flac", 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!brovane::testing::ffmpegHasEncoder(c.encoder)) {
            GTEST_SKIP() << "the ffmpeg tool has no " << c.encoder << " encoder";
        }
        ASSERT_TRUE(brovane::testing::writeFfmpegTone(folder / c.name, c.encoder, c.rate));
        expectTone(folder / c.name, c.rate);
    }
}

TEST(AudioEngineDecode, TheEnginesRefusalNamesTheFile)
{
    const ScratchFolder folder;
    const auto path = folder / "noise.ogg";
    std::ofstream(path) << "this is not audio at all, only text that no decoder takes";
    try {
        readAudioSample(path);
        FAIL() << "decoded";
    }
    catch (const formats::KorgFormatException& error) {
        EXPECT_FALSE(error.message().empty());
        EXPECT_EQ(error.place().file, path.string());
    }
}

} // namespace
} // namespace brovane::sampler

int main(int argc, char** argv)
{
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    ::setenv("BROVANE_VST_DLL", BROVANE_VST_LIBRARY, 1);
    ::setenv("BROVANE_VST_SILENT", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
