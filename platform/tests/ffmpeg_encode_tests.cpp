// AAC in .m4a and WMA written through the file writer's FFmpeg encoders, read back by the file reader: rate,
// channels, length and level; a type the encoder does not offer is refused, and an unfinished file leaves nothing.
#include "platform/media.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <unistd.h>

namespace brovane::platform {
namespace {

namespace fs = std::filesystem;

TEST(FfmpegEncode, AacAndWmaComeBackAsWritten)
{
    const fs::path folder = fs::temp_directory_path() / ("brovane-encode-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (const auto& [codec, name] : {std::pair{AudioCodec::Aac, "tone.m4a"}, std::pair{AudioCodec::Wma, "tone.wma"}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(hasAudioEncoder(codec));
        const fs::path path = folder / name;
        AudioFileWriter writer;
        ASSERT_EQ(writer.create(path), 0u);
        EXPECT_NE(writer.setOutputType(codec, {37000, 2, 128 * 125, 0}), 0u) << "a rate the encoder is not offered at";
        ASSERT_EQ(writer.setOutputType(codec, {48000, 2, 128 * 125, 0}), 0u);
        ASSERT_EQ(writer.setInputType(48000, 2, 16), 0u);
        ASSERT_EQ(writer.beginWriting(), 0u);
        std::vector<std::int32_t> samples(2 * 48000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int32_t>(
                std::lround(16384.0 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i / 2) / 48000.0)));
        // In pieces that fit no encoder frame.
        for (std::size_t at = 0; at < 48000; at += 1000)
            ASSERT_EQ(writer.writeSamples(samples.data() + 2 * at, 1000), 0u);
        ASSERT_EQ(writer.finish(), 0u);

        AudioFileReader reader;
        ASSERT_EQ(reader.open(path), AudioFileReader::OpenResult::Opened);
        EXPECT_EQ(reader.sampleRate(), 48000);
        EXPECT_EQ(reader.channels(), 2);
        std::vector<float> back(2 * 4096);
        std::int64_t frames = 0;
        double peak = 0.0;
        for (std::int64_t n; (n = reader.readFloats(back.data(), 4096)) > 0; frames += n)
            for (std::int64_t i = 0; i < 2 * n; ++i)
                peak = std::max(peak, static_cast<double>(std::abs(back[static_cast<std::size_t>(i)])));
        // Encoder delay and padding add at most a few frames of 1024 or 2048.
        EXPECT_NEAR(static_cast<double>(frames), 48000.0, 4096.0);
        EXPECT_NEAR(peak, 0.5, 0.06);
    }

    // A writer dropped before finish leaves no file.
    {
        AudioFileWriter writer;
        ASSERT_EQ(writer.create(folder / "half.m4a"), 0u);
        ASSERT_EQ(writer.setOutputType(AudioCodec::Aac, {44100, 2, 96 * 125, 0}), 0u);
        ASSERT_EQ(writer.setInputType(44100, 2, 16), 0u);
        ASSERT_EQ(writer.beginWriting(), 0u);
    }
    EXPECT_FALSE(fs::exists(folder / "half.m4a"));
    fs::remove_all(folder);
}

} // namespace
} // namespace brovane::platform
