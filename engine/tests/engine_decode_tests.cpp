// bv_decode bound by path: every container and depth it reads, the conversion of each, and every way a file can
// fail.

#include "engine/tests/engine_library.h"
#include "testing/audio_measures.h"
#include "testing/ffmpeg_tone.h"

#include <sndfile.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace brovane::engine::testing {
namespace {

namespace fs = std::filesystem;

// These four texts are compared whole with what decode stores in the error buffer, so a change of
// wording in the engine has to be made here too.
const std::u16string kCannotOpen = u"Skedari nuk u hap ose Windows nuk e njeh këtë format audio.";
const std::u16string kNoCodec = u"Ky format nuk mund të deshifrohet: mungon kodeku në Windows.";
const std::u16string kNoSamples = u"Skedari nuk ka asnjë mostër zëri.";
const std::u16string kInterrupted = u"Deshifrimi u ndërpre: skedari mund të jetë i dëmtuar.";

// Writes the low byte first, as RIFF wants, whatever the byte order of the machine. Bits above the
// sixteenth are dropped.
void put16(std::string& s, std::uint32_t v)
{
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& s, std::uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A RIFF WAVE file: a fmt chunk of the given tag and layout, then the data bytes as they are.
std::string wav(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                const std::string& data, const std::string& fmtExtra = {})
{
    std::string fmt;
    // Bits are rounded up to whole bytes per sample, so 16-bit stereo gives 2 x 2 = 4 bytes per
    // frame.
    const std::uint16_t align = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
    put16(fmt, tag);
    put16(fmt, channels);
    put32(fmt, rate);
    put32(fmt, rate * align);
    put16(fmt, align);
    put16(fmt, bits);
    // Extra format bytes are preceded by their own 16-bit length. Without them the chunk is the
    // plain 16 bytes; ten extra bytes make it 28.
    if (!fmtExtra.empty()) {
        put16(fmt, static_cast<std::uint32_t>(fmtExtra.size()));
        fmt += fmtExtra;
    }
    std::string body = "WAVE";
    body += "fmt ";
    put32(body, static_cast<std::uint32_t>(fmt.size()));
    body += fmt;
    body += "data";
    // The size field keeps the true length of the data. The padding byte that follows odd data is
    // left out here but counted in the RIFF size, because that is taken from the finished body.
    // Five data bytes give a data size of 5 and a RIFF size of 42.
    put32(body, static_cast<std::uint32_t>(data.size()));
    body += data;
    if (data.size() % 2 != 0)
        body.push_back('\0');
    std::string file = "RIFF";
    put32(file, static_cast<std::uint32_t>(body.size()));
    return file + body;
}

// Copies the values in the machine's own byte order, which matches a WAVE file on little-endian
// machines.
template <typename T> std::string bytesOf(std::initializer_list<T> values)
{
    std::string out;
    for (T v : values) {
        char raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        out.append(raw, sizeof(T));
    }
    return out;
}

// Stores the low three bytes of each value, lowest first, so inputs should lie between -8388608
// and 8388607. Going through unsigned keeps the shifts well defined for negatives: -1 becomes FF
// FF FF.
std::string int24(std::initializer_list<std::int32_t> values)
{
    std::string out;
    for (std::int32_t v : values) {
        const auto u = static_cast<std::uint32_t>(v);
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>((u >> 8) & 0xFF));
        out.push_back(static_cast<char>((u >> 16) & 0xFF));
    }
    return out;
}

struct Decode : ::testing::Test {
    EngineLibrary bv;
    fs::path folder;

    void SetUp() override
    {
        ASSERT_TRUE(bv.open()) << bv.library.lastError();
        // The process id keeps test processes that run side by side out of each other's folders.
        // TearDown deletes the folder with everything a test wrote.
        folder = fs::temp_directory_path() / ("brovane-decode-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path write(const std::string& name, const std::string& bytes)
    {
        const fs::path path = folder / name;
        // The stream is a temporary that is destroyed at the end of this statement, so the file is
        // flushed and closed before its path is handed out.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // A copy of everything one decode call returned. frames starts at -1, so the zero that the
    // failure tests expect must have been stored by the call.
    struct Outcome {
        int result = 0;
        std::vector<float> samples;
        std::int64_t frames = -1;
        int rate = 0;
        int channels = 0;
        std::u16string error;
        bool blockHandedOut = false;
    };

    Outcome decode(const fs::path& path)
    {
        Outcome out;
        const std::string p = path.string();
        // Widens the path one char at a time, which is correct for ASCII paths such as the ones
        // built here.
        const std::u16string path16(p.begin(), p.end());
        // A non-null start value shows whether decode clears the pointer on failure. If it did
        // not, blockHandedOut would be true. The address itself must not be read, so every path
        // through decode has to replace it.
        float* samples = reinterpret_cast<float*>(0x1);
        char16_t error[1024] = {u'?'};
        out.result = bv.decode(path16.c_str(), &samples, &out.frames, &out.rate, &out.channels, error, 1024);
        out.error = error;
        out.blockHandedOut = samples != nullptr;
        if (samples != nullptr) {
            // The block holds frames x channels interleaved floats. They are copied out first,
            // because the block goes back to the library through its own free function right
            // after.
            out.samples.assign(samples, samples + out.frames * out.channels);
            bv.free(samples);
        }
        return out;
    }
};

TEST_F(Decode, WavDepthsConvertToFloatsAsTheTableSays)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::string file;
        std::vector<float> expected;
    };
    // Integer samples are divided by half their range: 8-bit data is unsigned around 0x80, so 0xFF
    // gives 127/128 = 0.9921875 and 0x40 gives -0.5. The explicit length 4 is needed because the
    // string starts with a zero byte. Float data passes unchanged, even 1.5 and -2.0, except that
    // NaN and infinity become 0.
    const Case cases[] = {
        {"u8", wav(1, 2, 8000, 8, std::string("\x00\x80\xFF\x40", 4)), {-1.0f, 0.0f, 0.9921875f, -0.5f}},
        {"s16",
         wav(1, 2, 44100, 16, bytesOf<std::int16_t>({-32768, 16384, 32767, -1})),
         {-1.0f, 0.5f, 32767.0f / 32768.0f, -1.0f / 32768.0f}},
        {"s24",
         wav(1, 1, 48000, 24, int24({-8388608, 4194304, 8388607, -1})),
         {-1.0f, 0.5f, 8388607.0f / 8388608.0f, -1.0f / 8388608.0f}},
        {"s32",
         wav(1, 2, 96000, 32,
             bytesOf<std::int32_t>({std::numeric_limits<std::int32_t>::min(), 1 << 30, 0, -(1 << 29)})),
         {-1.0f, 0.5f, 0.0f, -0.25f}},
        {"f32",
         wav(3, 2, 44100, 32, bytesOf<float>({0.25f, 1.5f, nan, -inf, -2.0f, 0.0f})),
         {0.25f, 1.5f, 0.0f, 0.0f, -2.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        const Outcome out = decode(write(std::string(c.name) + ".wav", c.file));
        ASSERT_EQ(out.result, 0) << c.name;
        EXPECT_EQ(out.samples, c.expected) << c.name;
        EXPECT_EQ(out.frames * out.channels, static_cast<std::int64_t>(c.expected.size())) << c.name;
    }
    // Six samples in two channels make three frames, which shows that the count is in frames and
    // not in samples.
    const Outcome stereo = decode(write("rate.wav", wav(1, 2, 44100, 16, bytesOf<std::int16_t>({1, 2, 3, 4, 5, 6}))));
    EXPECT_EQ(stereo.rate, 44100);
    EXPECT_EQ(stereo.channels, 2);
    EXPECT_EQ(stereo.frames, 3);
}

TEST_F(Decode, AiffAndFlacDecodeThroughTheCodecLibrary)
{
    struct Case {
        const char* name;
        int format;
    };
    for (const Case& c :
         {Case{"x.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16}, Case{"x.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
          Case{"x.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS}}) {
        const fs::path path = folder / c.name;
        SF_INFO info{};
        info.samplerate = 22050;
        info.channels = 2;
        info.format = c.format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << c.name;
        // 4410 frames are a fifth of a second at 22050 Hz. The loop below steps over whole frames
        // and gives both channels the same sine.
        std::vector<float> frames(2 * 4410);
        for (std::size_t i = 0; i < frames.size(); i += 2)
            frames[i] = frames[i + 1] = 0.5f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
        sf_writef_float(file, frames.data(), 4410);
        // Closing the file completes its headers and flushes the encoder, so it has to come before
        // the decode.
        sf_close(file);
        const Outcome out = decode(path);
        ASSERT_EQ(out.result, 0) << c.name;
        EXPECT_EQ(out.rate, 22050);
        EXPECT_EQ(out.channels, 2);
        EXPECT_EQ(out.frames, 4410) << c.name;
        // Levels are compared and not single samples, because Vorbis is lossy.
        EXPECT_NEAR(rms(out.samples), rms(frames), 0.01) << c.name;
    }
}

TEST_F(Decode, FilesOnlyFfmpegOpensDecodeToTheirTone)
{
    const struct {
        const char* name;
        const char* encoder;
    } cases[] = {{"aac.m4a", "aac"}, {"tone.wma", "wmav2"}, {"alac.m4a", "alac"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!brovane::testing::ffmpegHasEncoder(c.encoder))
            GTEST_SKIP() << "the ffmpeg tool has no " << c.encoder << " encoder";
        const fs::path path = folder / c.name;
        ASSERT_TRUE(brovane::testing::writeFfmpegTone(path, c.encoder, 44100));
        const Outcome out = decode(path);
        ASSERT_EQ(out.result, 0) << std::string(out.error.begin(), out.error.end());
        EXPECT_EQ(out.rate, 44100);
        // This stops the test at once on a wrong channel count, since the loop below takes every
        // second sample as the left channel.
        ASSERT_EQ(out.channels, 2);
        // One second, give or take an encoder's frame of padding.
        EXPECT_NEAR(static_cast<double>(out.frames), 44100.0, 2048.0);
        std::vector<double> left;
        for (std::size_t i = 0; i < out.samples.size(); i += 2)
            left.push_back(out.samples[i]);
        // The first and last tenth are left out, where lossy coders pad and fade.
        const std::size_t from = left.size() / 10;
        const std::size_t to = left.size() - from;
        // Half a percent of 440 Hz allows a deviation of 2.2 Hz.
        EXPECT_NEAR(brovane::testing::dominantFrequency(left, 44100.0, from, to - from), 440.0, 440.0 * 0.005);
        // The tone is expected at amplitude 0.8, so its RMS level is 0.8 / sqrt(2), about 0.566.
        // The ratio is 0 dB when they match, and 0.5 dB allows roughly six percent.
        EXPECT_NEAR(brovane::testing::decibels(brovane::testing::rmsLevel(left, from, to) / (0.8 / std::sqrt(2.0))),
                    0.0, 0.5);
    }
}

TEST_F(Decode, ACutM4aGivesTheReadersErrorAndNoBlock)
{
    if (!brovane::testing::ffmpegHasEncoder("aac"))
        GTEST_SKIP() << "the ffmpeg tool has no aac encoder";
    struct Case {
        const char* name;
        const char* options;
        const std::u16string& text;
    };
    // Cut in half: with the index last it is gone and the file does not open; with the index first the samples
    // it names past the cut are missing.
    for (const Case& c :
         {Case{"index-last.m4a", "", kCannotOpen}, Case{"index-first.m4a", "-movflags +faststart", kInterrupted}}) {
        SCOPED_TRACE(c.name);
        const fs::path whole = folder / (std::string("whole-") + c.name);
        ASSERT_TRUE(brovane::testing::writeFfmpegTone(whole, "aac", 44100, 1.0, 440.0, c.options));
        const auto size = fs::file_size(whole);
        // The cut is made on a copy with the size taken from the whole file, so the encoder's
        // output stays intact beside it.
        fs::copy_file(whole, folder / c.name);
        fs::resize_file(folder / c.name, size / 2);
        const Outcome out = decode(folder / c.name);
        EXPECT_EQ(out.result, 1);
        EXPECT_EQ(out.error, c.text);
        // The second case may have decoded samples before it reached the cut. None of them are
        // handed out: a failure gives no block and a frame count of 0.
        EXPECT_FALSE(out.blockHandedOut);
        EXPECT_EQ(out.frames, 0);
    }
}

TEST_F(Decode, FailuresGiveOneAndTheirTextAndNoBlock)
{
    struct Case {
        const char* name;
        std::string bytes;
        const std::u16string& text;
    };
    const std::string header = wav(1, 2, 44100, 16, bytesOf<std::int16_t>({1, 2}));
    // The rows fail at different stages. Cutting the valid file at 30 bytes ends inside the fmt
    // chunk, which runs from byte 20 to 36. The row with tag 0x0161 is a well-formed container
    // whose coding cannot be read, and the last one is a valid file with no data.
    const Case cases[] = {
        {"text.wav", "This is not audio, only a note to self.\n", kCannotOpen},
        {"zero.wav", "", kCannotOpen},
        {"cut-in-header.wav", header.substr(0, 30), kCannotOpen},
        {"wma-in-wav.wav", wav(0x0161, 2, 44100, 16, std::string(4460, '\x11'), std::string(10, '\0')), kNoCodec},
        {"empty.wav", wav(1, 2, 44100, 16, ""), kNoSamples},
    };
    for (const Case& c : cases) {
        const Outcome out = decode(write(c.name, c.bytes));
        EXPECT_EQ(out.result, 1) << c.name;
        EXPECT_EQ(out.error, c.text) << c.name;
        EXPECT_FALSE(out.blockHandedOut) << c.name;
        EXPECT_EQ(out.frames, 0) << c.name;
    }
    // A path that does not exist gives the same result and text as a file that is not audio.
    const Outcome missing = decode(folder / "missing.wav");
    EXPECT_EQ(missing.result, 1);
    EXPECT_EQ(missing.error, kCannotOpen);
}

TEST_F(Decode, HalfAFrameAtTheEndOfTheDataIsDropped)
{
    // Three 16-bit samples of a stereo file: one frame and half of the next.
    const Outcome out = decode(write("half.wav", wav(1, 2, 44100, 16, bytesOf<std::int16_t>({16384, -16384, 8192}))));
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(out.frames, 1);
    // The third sample, 8192, would read as 0.25. It is left out altogether and not completed with
    // a silent right channel.
    EXPECT_EQ(out.samples, (std::vector<float>{0.5f, -0.5f}));
}

TEST_F(Decode, AShortErrorBufferGetsTheTextsFirstUnitsAndATerminator)
{
    const fs::path path = write("text.txt", "plain text");
    const std::string p = path.string();
    const std::u16string path16(p.begin(), p.end());
    float* samples = nullptr;
    std::int64_t frames = 0;
    int rate = 0;
    int channels = 0;
    // Two units more than the capacity of 10 passed below, filled with a marker so that a write
    // past the capacity can be seen. The text gets nine units and the terminator takes the tenth,
    // at index 9.
    char16_t error[12];
    std::fill(std::begin(error), std::end(error), u'#');
    EXPECT_EQ(bv.decode(path16.c_str(), &samples, &frames, &rate, &channels, error, 10), 1);
    EXPECT_EQ(std::u16string(error), kCannotOpen.substr(0, 9));
    EXPECT_EQ(error[10], u'#') << "nothing past the capacity";
    // The error buffer is optional: with a null pointer and capacity 0 the call still reports the
    // file's failure as 1, not the -1 used for bad arguments.
    EXPECT_EQ(bv.decode(path16.c_str(), &samples, &frames, &rate, &channels, nullptr, 0), 1) << "no buffer";
}

TEST_F(Decode, NullOutPointersGiveMinusOneAndStillClearTheOthers)
{
    const fs::path path = write("ok.wav", wav(1, 1, 8000, 16, bytesOf<std::int16_t>({1})));
    const std::string p = path.string();
    const std::u16string path16(p.begin(), p.end());
    // The pointer and the frame count start with values that are neither null nor zero, so the
    // checks after the first call show that decode cleared them although another out pointer was
    // null.
    float sentinel = 0.0f;
    float* samples = &sentinel;
    std::int64_t frames = 99;
    int rate = 0;
    int channels = 0;
    EXPECT_EQ(bv.decode(path16.c_str(), &samples, &frames, &rate, nullptr, nullptr, 0), -1);
    EXPECT_EQ(samples, nullptr);
    EXPECT_EQ(frames, 0);
    // From here each call leaves out one other required argument: the path, the sample pointer,
    // the frame count and the rate. The file itself is valid, so -1 can come from the arguments
    // alone.
    EXPECT_EQ(bv.decode(nullptr, &samples, &frames, &rate, &channels, nullptr, 0), -1);
    EXPECT_EQ(bv.decode(path16.c_str(), nullptr, &frames, &rate, &channels, nullptr, 0), -1);
    EXPECT_EQ(bv.decode(path16.c_str(), &samples, nullptr, &rate, &channels, nullptr, 0), -1);
    EXPECT_EQ(bv.decode(path16.c_str(), &samples, &frames, nullptr, &channels, nullptr, 0), -1);
    bv.free(nullptr);
}

TEST_F(Decode, ALongFileGrowsItsBufferPastTheFirstCapacity)
{
    // 700,000 stereo frames: 1.4 million samples, past the first buffer of 2^20.
    const int frames = 700000;
    // Four bytes per frame, one 16-bit sample for each of the two channels.
    std::string data(static_cast<std::size_t>(frames) * 4, '\0');
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(i % 20000);
        std::memcpy(&data[static_cast<std::size_t>(i) * 4], &v, 2);
        std::memcpy(&data[static_cast<std::size_t>(i) * 4 + 2], &v, 2);
    }
    const Outcome out = decode(write("long.wav", wav(1, 2, 44100, 16, data)));
    ASSERT_EQ(out.result, 0);
    ASSERT_EQ(out.frames, frames);
    // A buffer of 2^20 samples ends at frame 524288. The last frame, with value 19999, lies beyond
    // that point, and frame 123456, with value 3456, lies before it, so both the data kept through
    // the growth and the data added later are checked.
    EXPECT_EQ(out.samples[2 * 699999], static_cast<float>(699999 % 20000) / 32768.0f);
    EXPECT_EQ(out.samples[2 * 123456 + 1], static_cast<float>(123456 % 20000) / 32768.0f);
}

} // namespace
} // namespace brovane::engine::testing
