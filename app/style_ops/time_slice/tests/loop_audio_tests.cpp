/*
 * Tests reading a WAV into 16-bit channels, resampling and mixing the result, and writing it back.
 * Expected values come from two sides: libsndfile serves as an independent writer and reader,
 * while small byte builders compose RIFF files with chosen fmt fields, declared sizes and chunk
 * orders. The builders nest, so a fmt body goes into a chunk and the chunks go behind a RIFF
 * header. Refusals are compared by their exact Albanian text, so a change of wording in the reader
 * has to be made here too.
 */
#include "app/style_ops/time_slice/loop_audio.h"

#include "testing/scratch_folder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace brovane::style_ops {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector rather than an error, because the stream
// iterator is then already at its end.
Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// RIFF numbers are little-endian, so the low byte goes first: 0x1234 is stored as 34 12.
void put16(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void put32(Bytes& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

void putId(Bytes& b, const char* id)
{
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<std::uint8_t>(id[i]));
    }
}

// A chunk as stored: id, the declared size (the body's length unless given), the body, the pad byte when odd.
Bytes chunk(const char* id, const Bytes& body, std::optional<std::uint32_t> declared = std::nullopt)
{
    Bytes b;
    putId(b, id);
    put32(b, declared.value_or(static_cast<std::uint32_t>(body.size())));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2 == 1 && !declared) {
        b.push_back(0);
    }
    return b;
}

// Derives the byte rate and frame size from the other fields: 2 channels at 44100 Hz and 16 bits
// give 176400 bytes per second and 4 bytes per frame. A depth under 8 bits counts as one byte, so
// the cases with 0 or 4 bits still get a frame size.
Bytes fmtBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits)
{
    Bytes b;
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * channels * std::max<std::uint32_t>(bits / 8, 1));
    put16(b, static_cast<std::uint16_t>(channels * std::max(bits / 8, 1)));
    put16(b, bits);
    return b;
}

// Appends the extension to a fmt body tagged 0xFFFE. The 22 counts the bytes after that field: 2
// for the valid bits, 4 for the channel mask, 2 for the sub-format and 14 for the rest of its
// GUID. The sample format proper is the one in subFormat.
Bytes extensibleFmtBody(std::uint16_t subFormat, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits)
{
    Bytes b = fmtBody(0xFFFE, channels, rate, bits);
    put16(b, 22);
    put16(b, bits);
    put32(b, 3);
    put16(b, subFormat);
    const std::uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), std::begin(guidTail), std::end(guidTail));
    return b;
}

Bytes pcm16(std::initializer_list<int> samples)
{
    Bytes b;
    for (const int s : samples) {
        put16(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(s)));
    }
    return b;
}

// The size field stays 0 instead of the file's length, so tests that expect samples from such a
// file also require the reader to go by the bytes it has, not by this field.
Bytes riff(std::initializer_list<Bytes> chunks)
{
    Bytes b;
    putId(b, "RIFF");
    put32(b, 0);
    putId(b, "WAVE");
    for (const auto& c : chunks) {
        b.insert(b.end(), c.begin(), c.end());
    }
    return b;
}

// The test signal: a decaying sine in each channel, with full-scale and silent stretches.
std::vector<double> testFrames(int channels, int frames)
{
    std::vector<double> v(static_cast<std::size_t>(channels * frames));
    for (int j = 0; j < frames; ++j) {
        for (int c = 0; c < channels; ++c) {
            double x = std::sin(j * (0.05 + 0.03 * c)) * std::exp(-j / 900.0);
            if (j % 400 < 5) {
                x = (j % 2 == 0) ? 1.0 : -1.0;
            }
            v[static_cast<std::size_t>(j * channels + c)] = x;
        }
    }
    return v;
}

struct SndfileCase {
    const char* name;
    int format;
    int channels;
    int rate;
};

class SndfileWritten : public ::testing::TestWithParam<SndfileCase> {};

// Compares readTimeSliceWav with what libsndfile reads back from the same file, not with the
// signal that was written, so the loss caused by the stored depth is the same on both sides.
TEST_P(SndfileWritten, ReadsAsLibsndfileReadsItRoundedTo16Bits)
{
    const auto& c = GetParam();
    testing::ScratchFolder scratch;
    const auto path = scratch / "loop.wav";
    // An odd count on purpose of coverage: 24-bit mono then has 9003 data bytes, an odd chunk that
    // needs a pad byte.
    const int frames = 3001;
    {
        SF_INFO info{};
        info.channels = c.channels;
        info.samplerate = c.rate;
        info.format = c.format;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        const auto data = testFrames(c.channels, frames);
        // Set before writing, since 1.0 has no exact integer value and must be held at the maximum
        // instead of wrapping round.
        sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        ASSERT_EQ(sf_writef_double(f, data.data(), frames), frames);
        sf_close(f);
    }
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    std::vector<double> expected(static_cast<std::size_t>(info.frames * info.channels));
    sf_command(f, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    ASSERT_EQ(sf_readf_double(f, expected.data(), info.frames), info.frames);
    sf_close(f);

    const LoopAudio loop = readTimeSliceWav(readFile(path));
    ASSERT_EQ(loop.channels.size(), static_cast<std::size_t>(std::min(c.channels, 2)));
    EXPECT_EQ(loop.sampleRate, c.rate);
    ASSERT_EQ(loop.frameCount(), static_cast<std::size_t>(frames));
    for (std::size_t k = 0; k < loop.channels.size(); ++k) {
        ASSERT_EQ(loop.channels[k].size(), static_cast<std::size_t>(frames));
        for (int j = 0; j < frames; ++j) {
            const double x = expected[static_cast<std::size_t>(j * c.channels) + k];
            // Full scale is 32768, so -1.0 becomes -32768, while 1.0 would become 32768 and is
            // lowered to 32767 by the clamp. lround takes halves away from zero.
            const auto want = static_cast<int>(std::lround(std::clamp(x * 32768.0, -32768.0, 32767.0)));
            ASSERT_EQ(loop.channels[k][static_cast<std::size_t>(j)], want) << "channel " << k << " frame " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, SndfileWritten,
                         ::testing::Values(SndfileCase{"u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, 44100},
                                           SndfileCase{"s16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000},
                                           SndfileCase{"s24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 32000},
                                           SndfileCase{"s32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, 22050},
                                           SndfileCase{"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100},
                                           SndfileCase{"wavex16", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2, 44100},
                                           SndfileCase{"wavex24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 1, 44100},
                                           SndfileCase{"wavexFloat", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 2, 48000},
                                           SndfileCase{"sixChannels", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 6, 44100}),
                         [](const auto& param) { return std::string(param.param.name); });

// The number in the message is the format tag stored in the file: 2 for MS ADPCM, 17 for IMA ADPCM
// and 7 for mu-law.
TEST(ReadTimeSliceWav, CompressedFilesNameTheirFormat)
{
    struct Case {
        int format;
        const char* message;
    };
    for (const auto& c : {Case{SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, "Ky WAV është i ngjeshur (format 2)"},
                          Case{SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, "Ky WAV është i ngjeshur (format 17)"},
                          Case{SF_FORMAT_WAV | SF_FORMAT_ULAW, "Ky WAV është i ngjeshur (format 7)"}}) {
        testing::ScratchFolder scratch;
        const auto path = scratch / "loop.wav";
        SF_INFO info{};
        info.channels = 1;
        info.samplerate = 44100;
        info.format = c.format;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        const auto data = testFrames(1, 2000);
        sf_writef_double(f, data.data(), 2000);
        sf_close(f);
        try {
            readTimeSliceWav(readFile(path));
            ADD_FAILURE() << c.message;
        }
        catch (const LoopFormatError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Missing chunks and zero channels, rate or bits share the message about missing data, while a
// nonzero depth that cannot be read is named in the text. The extensible case has 4 bits too, but
// its sub-format 2 is reported as compression, not as a depth.
TEST(ReadTimeSliceWav, RefusesWithTheUsersText)
{
    const Bytes stereo16 = fmtBody(1, 2, 44100, 16);
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    // This fmt chunk holds just the tag and the channel count, and its declared size of 4 is true,
    // so the file ends where the rate would begin.
    Bytes shortFmt = riff({});
    putId(shortFmt, "fmt ");
    put32(shortFmt, 4);
    put16(shortFmt, 1);
    put16(shortFmt, 1);
    const Case cases[] = {
        {"under twelve bytes", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, "Skedari nuk është WAV"},
        {"not WAVE",
         [] {
             auto b = riff({});
             b[9] = 'X';
             return b;
         }(),
         "Skedari nuk është WAV"},
        {"no data chunk", riff({chunk("fmt ", stereo16)}), "WAV pa të dhëna"},
        {"no fmt chunk", riff({chunk("data", pcm16({1, 2}))}), "WAV pa të dhëna"},
        {"zero channels", riff({chunk("fmt ", fmtBody(1, 0, 44100, 16)), chunk("data", pcm16({1}))}),
         "WAV pa të dhëna"},
        {"rate zero", riff({chunk("fmt ", fmtBody(1, 1, 0, 16)), chunk("data", pcm16({1}))}), "WAV pa të dhëna"},
        {"zero bits", riff({chunk("fmt ", fmtBody(1, 1, 44100, 0)), chunk("data", pcm16({1}))}), "WAV pa të dhëna"},
        {"twelve bits", riff({chunk("fmt ", fmtBody(1, 1, 44100, 12)), chunk("data", pcm16({1}))}),
         "WAV me 12 bit nuk mbështetet"},
        {"four bits", riff({chunk("fmt ", fmtBody(1, 1, 44100, 4)), chunk("data", pcm16({1}))}),
         "WAV me 4 bit nuk mbështetet"},
        {"float of 64 bits", riff({chunk("fmt ", fmtBody(3, 1, 44100, 64)), chunk("data", Bytes(16, 0))}),
         "WAV me 64 bit nuk mbështetet"},
        {"extensible code 2", riff({chunk("fmt ", extensibleFmtBody(2, 2, 44100, 4)), chunk("data", Bytes(8, 0))}),
         "Ky WAV është i ngjeshur (format 2)"},
        // A chunk claiming nearly 4 GiB ends the walk before the data behind it.
        {"huge chunk before data",
         riff({chunk("LIST", Bytes(4, 0), 0xFFFFFFF0u), chunk("fmt ", stereo16), chunk("data", pcm16({1, 2}))}),
         "WAV pa të dhëna"},
        {"fmt fields past the end", shortFmt, "WAV i dëmtuar: formati del jashtë skedarit"},
    };
    for (const auto& c : cases) {
        try {
            const auto loop = readTimeSliceWav(c.file);
            ADD_FAILURE() << c.name << " read " << loop.frameCount() << " frames";
        }
        catch (const LoopFormatError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
    }
}

// Checks which bytes become samples. The LIST body of 3 bytes is followed by a pad byte; without
// skipping it the reader would look for the next id one byte too early. Five stereo samples make
// two frames and the fifth is dropped. One byte of 12-bit stereo is less than a frame, so two
// empty channels come back, where the same depth with samples is refused.
TEST(ReadTimeSliceWav, WalksChunksAsStored)
{
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::vector<std::int16_t>> channels;
        int rate;
    };
    const Bytes mono16 = fmtBody(1, 1, 44100, 16);
    // Eight-bit samples are unsigned around 128 and widen by 256: 0x00 gives -128 * 256 = -32768,
    // 0x80 gives 0 and 0xFF gives 127 * 256 = 32512. With six channels, the samples 1 to 12 form
    // two frames, which leave 1, 7 and 2, 8.
    const Case cases[] = {
        {"odd LIST skipped with its pad byte",
         riff({chunk("fmt ", mono16), chunk("LIST", Bytes{1, 2, 3}), chunk("data", pcm16({5, -6, 7}))}),
         {{5, -6, 7}},
         44100},
        {"truncated data keeps its whole frames",
         riff({chunk("fmt ", fmtBody(1, 2, 44100, 16)), chunk("data", pcm16({1, 2, 3, 4, 5}), 0xFFFFFFF0u)}),
         {{1, 3}, {2, 4}},
         44100},
        {"later chunks replace earlier",
         riff({chunk("fmt ", fmtBody(1, 2, 48000, 16)), chunk("data", pcm16({9, 9})), chunk("fmt ", mono16),
               chunk("data", pcm16({1, 2}))}),
         {{1, 2}},
         44100},
        {"extensible PCM reads as PCM",
         riff({chunk("fmt ", extensibleFmtBody(1, 2, 22050, 16)), chunk("data", pcm16({-1, 1, 300, -300}))}),
         {{-1, 300}, {1, -300}},
         22050},
        {"unsupported depth without a whole frame is empty",
         riff({chunk("fmt ", fmtBody(1, 2, 44100, 12)), chunk("data", Bytes{1})}),
         {{}, {}},
         44100},
        {"eight-bit extremes",
         riff({chunk("fmt ", fmtBody(1, 1, 44100, 8)), chunk("data", Bytes{0x00, 0x80, 0xFF})}),
         {{-32768, 0, 32512}},
         44100},
        {"six channels keep the first two",
         riff({chunk("fmt ", fmtBody(1, 6, 48000, 16)), chunk("data", pcm16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}))}),
         {{1, 7}, {2, 8}},
         48000},
    };
    for (const auto& c : cases) {
        const LoopAudio loop = readTimeSliceWav(c.file);
        EXPECT_EQ(loop.channels, c.channels) << c.name;
        EXPECT_EQ(loop.sampleRate, c.rate) << c.name;
    }
}

// After scaling by 32768, 1.5 and -1.5 are held at 32767 and -32768, half a step goes away from
// zero to 1 or -1, NaN becomes 0 and infinity becomes the maximum.
TEST(ReadTimeSliceWav, FloatSamplesRoundAndClamp)
{
    Bytes data;
    for (const float v : {1.5f, -1.5f, 0.5f / 32768.0f, -0.5f / 32768.0f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()}) {
        std::uint32_t u = 0;
        std::memcpy(&u, &v, 4);
        put32(data, u);
    }
    const auto loop = readTimeSliceWav(riff({chunk("fmt ", fmtBody(3, 1, 44100, 32)), chunk("data", data)}));
    EXPECT_EQ(loop.channels, (std::vector<std::vector<std::int16_t>>{{32767, -32768, 1, -1, 0, 32767}}));
}

// 96000 Hz is converted, unlike the 22050 and 48000 Hz above, so 9601 frames become 9601 * 44100 /
// 96000 = 4410.46, cut to 4410. The limit applies to the converted length: 600 frames at 1 Hz
// become 26460000, exactly ten minutes, and are still accepted.
TEST(ReadTimeSliceWav, UncommonRatesAreResampledWithinBounds)
{
    Bytes frames96k;
    for (int i = 0; i < 9601; ++i) {
        put16(frames96k, static_cast<std::uint16_t>(i));
    }
    const auto loop = readTimeSliceWav(riff({chunk("fmt ", fmtBody(1, 1, 96000, 16)), chunk("data", frames96k)}));
    EXPECT_EQ(loop.sampleRate, 44100);
    EXPECT_EQ(loop.frameCount(), static_cast<std::size_t>(9601 * 44100 / 96000));

    // 602 frames at 1 Hz would be more than ten minutes at 44100 Hz.
    const auto slow = riff({chunk("fmt ", fmtBody(1, 1, 1, 16)), chunk("data", Bytes(2 * 602, 0))});
    EXPECT_THROW(readTimeSliceWav(slow), LoopFormatError);
    const auto slowButShort = riff({chunk("fmt ", fmtBody(1, 1, 1, 16)), chunk("data", Bytes(2 * 600, 0))});
    EXPECT_EQ(readTimeSliceWav(slowButShort).frameCount(), static_cast<std::size_t>(600 * 44100));
}

// Output frame i reads input position i * rate / 44100. For 0, 3 at 29400 Hz the positions are 0,
// 2/3 and 4/3: the second interpolates to 2, and the third lies past the last sample, whose value
// 3 is held. For 0, 1 at 22050 Hz the midpoint 0.5 rounds to 1, and with -1 it rounds to -1.
TEST(LoopAudio, ResamplingInterpolatesAndRoundsHalvesAwayFromZero)
{
    struct Case {
        std::vector<std::int16_t> in;
        int rate;
        std::vector<std::int16_t> out;
    };
    const Case cases[] = {
        {{0, 1}, 22050, {0, 1, 1, 1}},
        {{0, -1}, 22050, {0, -1, -1, -1}},
        {{0, 3}, 29400, {0, 2, 3}},
        {{0, 100, 200, 300}, 88200, {0, 200}},
        {{}, 8000, {}},
    };
    for (const auto& c : cases) {
        LoopAudio loop{{c.in, c.in}, c.rate};
        const auto out = loop.resampledTo44100();
        EXPECT_EQ(out.sampleRate, 44100);
        EXPECT_EQ(out.channels, (std::vector<std::vector<std::int16_t>>{c.out, c.out})) << c.rate;
    }
}

// -3 and 0 average to -1.5 and give -1; 5 and -4 average to 0.5 and give 0. The full-scale pairs
// require a sum in a type wider than 16 bits. A single channel comes back unchanged.
TEST(LoopAudio, MonoMixTruncatesTowardZero)
{
    EXPECT_EQ((LoopAudio{{{-3, 3, 32767, -32768, 5}, {0, 0, 32767, -32768, -4}}, 44100}.monoSamples()),
              (std::vector<std::int16_t>{-1, 1, 32767, -32768, 0}));
    EXPECT_EQ((LoopAudio{{{-3, 4}}, 44100}.monoSamples()), (std::vector<std::int16_t>{-3, 4}));
}

// 1000 stereo frames take 4000 bytes after a 44-byte header. Bytes 28 to 31 hold the byte rate,
// 44100 frames of 4 bytes or 176400.
TEST(WriteLoopWav, LibsndfileReadsTheSameSamples)
{
    LoopAudio loop{{std::vector<std::int16_t>(1000), std::vector<std::int16_t>(1000)}, 44100};
    for (int j = 0; j < 1000; ++j) {
        loop.channels[0][static_cast<std::size_t>(j)] = static_cast<std::int16_t>(j * 65 - 32768);
        loop.channels[1][static_cast<std::size_t>(j)] = static_cast<std::int16_t>(32767 - j * 33);
    }
    const Bytes wav = writeLoopWav(loop);
    ASSERT_EQ(wav.size(), 4044u);
    EXPECT_EQ(wav[28] | (wav[29] << 8) | (wav[30] << 16) | (wav[31] << 24), 176400);

    testing::ScratchFolder scratch;
    const auto path = scratch / "written.wav";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when libsndfile opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 44100);
    std::vector<short> read(2000);
    ASSERT_EQ(sf_readf_short(f, read.data(), 1000), 1000);
    sf_close(f);
    for (std::size_t j = 0; j < 1000; ++j) {
        ASSERT_EQ(read[2 * j], loop.channels[0][j]);
        ASSERT_EQ(read[2 * j + 1], loop.channels[1][j]);
    }
    EXPECT_EQ(readTimeSliceWav(wav).channels, loop.channels);
}

// libsndfile counts frames at the stored rate, so a file whose rate the reader converts would not
// match; the source files have to use rates that are kept.
TEST(ReadTimeSliceWav, CorpusSourceWavsRead)
{
    const std::filesystem::path root = BROVANE_SOURCE_DIR "/testdata";
    int read = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".wav") {
            continue;
        }
        SF_INFO info{};
        SNDFILE* f = sf_open(entry.path().c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << entry.path();
        sf_close(f);
        const auto loop = readTimeSliceWav(readFile(entry.path()));
        EXPECT_EQ(loop.frameCount(), static_cast<std::size_t>(info.frames)) << entry.path();
        ++read;
    }
    // Without this, a folder with no .wav files would let the test pass having checked nothing.
    EXPECT_GT(read, 0);
}

} // namespace
} // namespace brovane::style_ops
