// Audio output without the engine library (test mode, no BROVANE_VST_DLL): wave output on a recording device,
// driven by the hand clock.
#include "app/devices/audio_output.h"
#include "app/devices/engine_binding.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"
#include "audio_fakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

namespace brovane::devices {
namespace {

using test::FakeWaveOut;

// Opens audio output on the plain wave path and checks what reaches the device: buffer counts,
// byte layouts, gain, errors and closing. The fixture puts a fake device, a hand clock and a
// failure receiver into the process-wide audio environment, where openAudioOutput finds them. A
// test's callback renders samples, the output writes them to the fake as bytes, and the test marks
// buffers done and advances ui so that the refill timer runs. Volume and environment outlive an
// output, so TearDown puts both back.
struct WaveOutput : ::testing::Test {
    testing::ManualUiThread ui;
    FakeWaveOut wave;
    test::HandClock clock{ui};
    std::vector<std::string> errors;
    std::vector<std::string> englishErrors; // the same failures as an English page reads them

    void SetUp() override
    {
        ASSERT_FALSE(engineAvailable());
        // The environment holds raw pointers to the fixture's members and the receiver captures
        // this, so TearDown has to clear it before those members are destroyed.
        setAudioEnvironment({&ui, &wave, &clock, nullptr, [this](const shell::FailureText& e) {
                                 errors.push_back(shell::fillPlaceholders(e.source, e.params));
                                 englishErrors.push_back(shell::translateTo("en", e.source, e.params));
                             }});
        setOutputVolume(1.0);
    }
    void TearDown() override
    {
        setOutputVolume(1.0);
        setAudioEnvironment({});
    }
};

// Joins the two little-endian bytes of sample i, counting samples and not frames, so it fits 16
// bit output only. The cast restores the sign: FE FF joins to 65534 and comes out as -2.
std::int16_t sampleAt(const std::vector<std::uint8_t>& bytes, std::size_t i)
{
    return static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
}

TEST_F(WaveOutput, BufferCountRefillPeriodAndLatency)
{
    struct Case {
        int rate, frames;
        std::size_t buffers;
        int periodMs;
        double latencyMs;
    };
    for (const Case& k :
         std::vector<Case>{{48000, 512, 4, 5, 42.667}, {44100, 2048, 3, 23, 139.320}, {48000, 64, 25, 1, 33.333}}) {
        auto out = openAudioOutput(16, platform::kWaveMapper, k.frames, k.rate);
        EXPECT_FALSE(out->isEngineStream());
        EXPECT_EQ(out->bufferCount(), k.buffers) << k.rate << "/" << k.frames;
        EXPECT_EQ(out->refillPeriod().count(), k.periodMs) << k.rate << "/" << k.frames;
        EXPECT_NEAR(out->latencyMs(), k.latencyMs, 0.001);
        EXPECT_NEAR(out->deviceLatencyMs(), k.latencyMs, 0.001);
        EXPECT_EQ(out->queueMs(), 0.0);
    }
}

TEST_F(WaveOutput, DoneBuffersAreRefilledInOrderEveryHalfBuffer)
{
    auto out = openAudioOutput(16, platform::kWaveMapper, 512, 48000);
    std::int16_t next = 0;
    out->start([&](std::int16_t* s, std::size_t n) {
        // n counts the samples of both channels, so 512 frames make 1024. The running number
        // written into each block shows the order of the renders.
        ASSERT_EQ(n, 1024u);
        std::fill(s, s + n, ++next);
    });
    ASSERT_EQ(wave.writtenBytes.size(), 4u) << "the first refill takes every buffer";
    for (std::size_t b = 0; b < 4; ++b)
        EXPECT_EQ(sampleAt(wave.writtenBytes[b], 0), static_cast<std::int16_t>(b + 1));
    ui.advance(std::chrono::milliseconds(5));
    EXPECT_EQ(wave.writtenBytes.size(), 4u) << "nothing played yet";
    // The device plays the first two; the next tick refills exactly those.
    wave.written[0]->done = true;
    wave.written[1]->done = true;
    ui.advance(std::chrono::milliseconds(5));
    ASSERT_EQ(wave.writtenBytes.size(), 6u);
    EXPECT_EQ(sampleAt(wave.writtenBytes[4], 0), 5);
    EXPECT_EQ(sampleAt(wave.writtenBytes[5], 511), 6);
}

TEST_F(WaveOutput, SampleBytesAtEachDepth)
{
    struct Case {
        int bits;
        std::vector<std::uint8_t> firstFrame; // left 0x1234, right -2
    };
    // The 16 bits sit in the top bytes of a wider sample, low byte first, with zeros below: 0x1234
    // becomes 34 12, then 00 34 12, then 00 00 34 12. The level is the same at each depth.
    for (const Case& k : std::vector<Case>{{16, {0x34, 0x12, 0xFE, 0xFF}},
                                           {24, {0x00, 0x34, 0x12, 0x00, 0xFE, 0xFF}},
                                           {32, {0x00, 0x00, 0x34, 0x12, 0x00, 0x00, 0xFE, 0xFF}}}) {
        wave.writtenBytes.clear();
        auto out = openAudioOutput(k.bits, platform::kWaveMapper, 128, 48000);
        out->start([](std::int16_t* s, std::size_t n) {
            for (std::size_t i = 0; i < n; i += 2) {
                s[i] = 0x1234;
                s[i + 1] = -2;
            }
        });
        ASSERT_FALSE(wave.writtenBytes.empty());
        const auto& bytes = wave.writtenBytes[0];
        // Two channels of bits / 8 bytes make bits / 4 bytes a frame: 512, 768 and 1024 bytes for
        // 128 frames.
        EXPECT_EQ(bytes.size(), 128u * static_cast<std::size_t>(k.bits) / 4);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(k.firstFrame.size())),
                  k.firstFrame)
            << k.bits << " bit";
        out->close();
    }
}

TEST_F(WaveOutput, MasterGainRoundsHalvesAwayFromZeroAndClamps)
{
    struct Case {
        double gain;
        std::int16_t in, out;
    };
    // 30000 x 1.5 is 45000 and is held at 32767 instead of wrapping to a negative sample; -45000
    // stops at -32768. Halves go outward on both sides: -1.5 gives -2, 1.5 gives 2, 0.5 gives 1.
    for (const Case& k : std::vector<Case>{{1.5, 30000, 32767},
                                           {1.5, -30000, -32768},
                                           {0.5, -3, -2},
                                           {0.5, 3, 2},
                                           {0.5, 1, 1},
                                           {1.0, -32768, -32768},
                                           {0.0, 12345, 0}}) {
        setOutputVolume(k.gain);
        std::int16_t s = k.in;
        applyMasterGain(&s, 1);
        EXPECT_EQ(s, k.out) << k.gain << " x " << k.in;
    }
    // The volume stays within 0..1.5; a value that is not a number keeps the last one.
    setOutputVolume(2.0);
    EXPECT_EQ(masterOutputGain(), 1.5);
    setOutputVolume(std::nan(""));
    EXPECT_EQ(masterOutputGain(), 1.5);
    // Without the engine the app scales its own samples.
    EXPECT_FALSE(engineAppliesMasterGain());
    setOutputVolume(0.5);
    auto out = openAudioOutput(16, platform::kWaveMapper, 128, 48000);
    // The callback's -3 leaves as -2, so the output applies the gain after the render and before
    // the bytes are packed.
    out->start([](std::int16_t* s, std::size_t n) { std::fill(s, s + n, std::int16_t{-3}); });
    EXPECT_EQ(sampleAt(wave.writtenBytes.at(0), 0), -2);
}

TEST_F(WaveOutput, BadDepthAndRefusedFormat)
{
    try {
        openAudioOutput(20, platform::kWaveMapper, 512, 48000);
        FAIL() << "20 bits opened";
    }
    catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Bit depth 20");
    }
    // The depth is checked before the device is touched, so no open was attempted.
    EXPECT_TRUE(wave.openedIds.empty());
    wave.refuseCode = 32;
    try {
        openAudioOutput(16, platform::kWaveMapper, 512, 44100);
        FAIL() << "a refused format opened";
    }
    catch (const AudioStateError& e) {
        EXPECT_STREQ(e.what(), "Karta e zërit nuk e pranoi këtë format (44100 Hz, 16 bit, kodi 32)");
    }
    setAudioEnvironment({&ui, nullptr, &clock, nullptr, nullptr});
    EXPECT_THROW(openAudioOutput(16, platform::kWaveMapper, 512, 48000), AudioUnsupportedError);
}

TEST_F(WaveOutput, ListPositionsMapToDeviceIdsPastUnreadableDevices)
{
    // The nameless device 1 drops out of the list, so list position 1 stands for device 2.
    // Position 2 is past the end of the two names and goes to the wave mapper, as does the
    // mapper's own value.
    wave.list = {std::string("Speakers"), std::nullopt, std::string("USB Audio")};
    EXPECT_EQ(listAudioOutputDevices(), (std::vector<std::string>{"Speakers", "USB Audio"}));
    struct Case {
        std::uint32_t position;
        std::uint32_t id;
    };
    for (const Case& k : std::vector<Case>{
             {0, 0}, {1, 2}, {2, platform::kWaveMapper}, {platform::kWaveMapper, platform::kWaveMapper}}) {
        wave.openedIds.clear();
        openAudioOutput(16, k.position, 512, 48000);
        ASSERT_EQ(wave.openedIds.size(), 1u);
        EXPECT_EQ(wave.openedIds[0], k.id) << "position " << k.position;
    }
}

TEST_F(WaveOutput, NothingRefillsAfterClose)
{
    auto out = openAudioOutput(16, platform::kWaveMapper, 512, 48000);
    int renders = 0;
    out->start([&](std::int16_t* s, std::size_t n) {
        ++renders;
        std::fill(s, s + n, std::int16_t{0});
    });
    EXPECT_EQ(ui.activeTimers(), 1u);
    out->close();
    out->close();
    EXPECT_EQ(ui.activeTimers(), 0u);
    EXPECT_EQ(wave.resets, 1);
    EXPECT_EQ(wave.closes, 1);
    const int before = renders;
    // With all buffers done, 50 ms is ten refill periods: an output still running would render
    // here.
    wave.playAll();
    ui.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(renders, before);
}

TEST_F(WaveOutput, AThrowingCallbackIsReportedAndTheOutputStaysOpen)
{
    auto out = openAudioOutput(16, platform::kWaveMapper, 512, 48000);
    bool fail = true;
    out->start([&](std::int16_t* s, std::size_t n) {
        if (fail)
            throw std::runtime_error("render failed");
        std::fill(s, s + n, std::int16_t{7});
    });
    // The refill gives up at the first exception: one error, although four buffers were free.
    ASSERT_EQ(errors, std::vector<std::string>{"render failed"});
    EXPECT_FALSE(out->closed());
    fail = false;
    ui.advance(std::chrono::milliseconds(5));
    // All four come from this tick, so the failed pass sent nothing to the device and left its
    // buffers free for the retry.
    EXPECT_EQ(wave.writtenBytes.size(), 4u);
    EXPECT_EQ(errors.size(), 1u);
}

// A failure that carries the program's source text reaches the receiver as that text, so an English page reads
// it in English; the system's own words for a file failure are the program's, with the path.
TEST_F(WaveOutput, ARenderFailureReachesTheReceiverAsASourceText)
{
    // The first failure carries its own source text, which the translator turns into English. The
    // second is a standard library exception, reported in the program's wording with its path and
    // without the text "cannot open".
    const std::vector<std::function<void()>> throws = {
        [] { throw shell::UserError("Karta e zërit nuk u hap."); },
        [] {
            throw std::filesystem::filesystem_error("cannot open", "/x/take.wav",
                                                    std::make_error_code(std::errc::no_such_file_or_directory));
        },
    };
    const std::vector<std::string> english = {"The sound card did not open.", "Does not exist: /x/take.wav"};
    for (std::size_t i = 0; i < throws.size(); ++i) {
        SCOPED_TRACE(english[i]);
        englishErrors.clear();
        auto out = openAudioOutput(16, platform::kWaveMapper, 512, 48000);
        out->start([&](std::int16_t*, std::size_t) { throws[i](); });
        ASSERT_EQ(englishErrors.size(), 1u);
        EXPECT_EQ(englishErrors.front(), english[i]);
        out->close();
    }
}

} // namespace
} // namespace brovane::devices

namespace brovane::devices {
namespace {

// The close happens while start is still inside its first refill. The refill has to notice it
// after the render: it asks for no second block and drops the one just rendered, so nothing is
// written to a closed device.
TEST_F(WaveOutput, ACallbackMayCloseItsOwnOutput)
{
    auto out = openAudioOutput(16, platform::kWaveMapper, 512, 48000);
    int renders = 0;
    out->start([&](std::int16_t* s, std::size_t n) {
        ++renders;
        std::fill(s, s + n, std::int16_t{0});
        out->close();
    });
    EXPECT_EQ(renders, 1);
    EXPECT_TRUE(out->closed());
    EXPECT_TRUE(wave.writtenBytes.empty());
    EXPECT_EQ(ui.activeTimers(), 0u);
}

} // namespace
} // namespace brovane::devices
