// Which reader takes a file: libsndfile keeps what it opens, with its integer samples; FFmpeg takes the formats
// libsndfile cannot open and gives floats at the file's own rate and channel count.
#include "platform/media.h"
#include "testing/ffmpeg_tone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include <unistd.h>

namespace brovane::platform {
namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path path = fs::temp_directory_path() / ("brovane-media-" + std::to_string(::getpid()));
    Folder() { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
};

void writeWithSndfile(const fs::path& path, AudioCodec codec, std::uint32_t bits)
{
    AudioFileWriter writer;
    ASSERT_EQ(writer.create(path), 0u);
    ASSERT_EQ(writer.setOutputType(codec, {44100, 2, 44100 * 2 * bits / 8, bits}), 0u);
    ASSERT_EQ(writer.setInputType(44100, 2, bits), 0u);
    ASSERT_EQ(writer.beginWriting(), 0u);
    std::vector<std::int32_t> samples(2 * 4410);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int32_t>(std::lround(3000.0 * std::sin(0.0627 * static_cast<double>(i / 2))));
    ASSERT_EQ(writer.writeSamples(samples.data(), 4410), 0u);
    ASSERT_EQ(writer.finish(), 0u);
}

TEST(AudioFileReader, WhatLibsndfileOpensStaysWithItsIntegerSamples)
{
    const Folder folder;
    const struct {
        const char* name;
        AudioCodec codec;
        std::uint32_t bits;
    } cases[] = {{"pcm.wav", AudioCodec::Pcm, 16}, {"deep.flac", AudioCodec::Flac, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeWithSndfile(folder.path / c.name, c.codec, c.bits);
        AudioFileReader reader;
        ASSERT_EQ(reader.open(folder.path / c.name), AudioFileReader::OpenResult::Opened);
        // FFmpeg's reads are always floats.
        EXPECT_EQ(reader.sampleKind(), AudioFileReader::SampleKind::Integer);
        EXPECT_EQ(reader.bitsPerSample(), static_cast<int>(c.bits));
        std::vector<std::int32_t> samples(2 * 5000);
        EXPECT_EQ(reader.readIntegers(samples.data(), 5000), 4410);
    }
}

TEST(AudioFileReader, FfmpegTakesWhatLibsndfileCannotOpen)
{
    if (!testing::ffmpegHasEncoder("alac"))
        GTEST_SKIP() << "the ffmpeg tool has no alac encoder";
    const Folder folder;
    const fs::path path = folder.path / "alac.m4a";
    ASSERT_TRUE(testing::writeFfmpegTone(path, "alac", 32000, 0.5));
    AudioFileReader reader;
    ASSERT_EQ(reader.open(path), AudioFileReader::OpenResult::Opened);
    EXPECT_EQ(reader.sampleKind(), AudioFileReader::SampleKind::Float);
    EXPECT_EQ(reader.bitsPerSample(), 32);
    EXPECT_EQ(reader.sampleRate(), 32000);
    EXPECT_EQ(reader.channels(), 2);
    // Lossless, in reads of odd sizes that cut across the decoder's frames: every frame in order.
    std::vector<float> all;
    std::vector<float> block(2 * 777);
    for (std::int64_t got; (got = reader.readFloats(block.data(), 777)) > 0;)
        all.insert(all.end(), block.begin(), block.begin() + 2 * got);
    ASSERT_EQ(all.size(), 2u * 16000u);
    for (std::size_t frame : {0u, 1234u, 15999u}) {
        const double t = static_cast<double>(frame) / 32000.0;
        EXPECT_NEAR(all[2 * frame], 0.8 * std::sin(2 * M_PI * 440.0 * t), 1e-4) << frame;
        EXPECT_NEAR(all[2 * frame + 1], 0.3 * std::cos(2 * M_PI * 660.0 * t), 1e-4) << frame;
    }
    EXPECT_EQ(reader.readFloats(block.data(), 777), 0) << "the end stays the end";
}

TEST(AudioFileReader, NeitherReaderOpensTextOrAPlaylist)
{
    const Folder folder;
    std::ofstream(folder.path / "text.m4a") << "This is not audio, only a note to self.\n";
    std::vector<std::string> names = {"text.m4a", "missing.m4a"};
    // A playlist naming a file FFmpeg reads: its playlist formats are not among those it may open here, so the
    // names inside a file are never followed.
    if (testing::ffmpegHasEncoder("aac")) {
        ASSERT_TRUE(testing::writeFfmpegTone(folder.path / "part.m4a", "aac", 44100, 0.5));
        std::ofstream(folder.path / "list.m3u8") << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                                 << "#EXTINF:1,\n"
                                                 << (folder.path / "part.m4a").string() << "\n#EXT-X-ENDLIST\n";
        names.push_back("list.m3u8");
    }
    for (const std::string& name : names) {
        AudioFileReader reader;
        EXPECT_EQ(reader.open(folder.path / name), AudioFileReader::OpenResult::CannotOpen) << name;
        float sample[2];
        EXPECT_EQ(reader.readFloats(sample, 1), -1) << name;
    }
}

} // namespace
} // namespace brovane::platform
