// Audio input in wave-in buffers: opening by position, the rate check, blocks of 2048 frames in the order they
// filled, and stopping once.
#include "app/devices/tests/capture_fakes.h"
#include "app/devices/wave_in.h"
#include "testing/manual_ui_thread.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brovane::devices {
namespace {

// Each test gets its own fake inputs and clock. The callback holds a pointer to the fixture and
// moves every delivered block into blocks, so a capture must not deliver after the fixture is
// gone.
struct WaveIn : ::testing::Test {
    testing::ManualUiThread ui;
    test::FakeCaptureSystem system;
    std::vector<std::vector<std::int16_t>> blocks;
    WaveInCapture::DataCallback collect = [this](std::vector<std::int16_t> block) {
        blocks.push_back(std::move(block));
    };
    WaveIn() { system.inputs = {{"Mic", "mic-id"}, {"Line", "line-id"}}; }
};

TEST_F(WaveIn, ListsAndOpensInputsByPosition)
{
    EXPECT_EQ(listWaveInDevices(system), (std::vector<std::string>{"Mic", "Line"}));
    ASSERT_NE(openWaveInCapture(1, collect, 48000, ui, system), nullptr);
    ASSERT_NE(openWaveInCapture(platform::kWaveMapper, collect, 48000, ui, system), nullptr);
    ASSERT_NE(openWaveInCapture(7, collect, 48000, ui, system), nullptr);
    EXPECT_EQ(system.openedIds, (std::vector<std::string>{"line-id", "", ""})) << "past the list: the default";

    system.listable = false;
    EXPECT_TRUE(listWaveInDevices(system).empty());
}

TEST_F(WaveIn, OpensNothingItCannotRecordAsAsked)
{
    // One cause of refusal at a time: the rate is put right before the start is refused, so the
    // second null cannot come from the rate. The timer count at the end shows that a failed open
    // leaves no poll running.
    system.stream->rate = 44100;
    EXPECT_EQ(openWaveInCapture(0, collect, 48000, ui, system), nullptr) << "another rate";
    system.stream->rate = 48000;
    system.stream->refuseStart = true;
    EXPECT_EQ(openWaveInCapture(0, collect, 48000, ui, system), nullptr);
    system.refuseOpen = true;
    EXPECT_EQ(openWaveInCapture(0, collect, 48000, ui, system), nullptr);
    EXPECT_EQ(ui.activeTimers(), 0u);
}

TEST_F(WaveIn, FullBuffersComeInTheOrderTheyFilled)
{
    auto capture = openWaveInCapture(0, collect, 48000, ui, system);
    ASSERT_NE(capture, nullptr);
    // Each frame holds its own number, so order and loss show in the blocks.
    int next = 0;
    auto feed = [&](int frames) {
        // The left channel carries the frame number over 32767 and the right its negative, so
        // conversion to 16 bits gives the number back. Wrapping at 20000 keeps it in range: frame
        // 20001 reads 1.
        system.feed(frames, [&next](int f, int c) { return ((next + f) % 20000) / 32767.0 * (c == 0 ? 1 : -1); });
        next += frames;
    };
    feed(3 * 2048 + 100);
    ui.advance(std::chrono::milliseconds(14));
    EXPECT_TRUE(blocks.empty()) << "the poll runs every 15 ms";
    ui.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(blocks.size(), 3u);
    // The 100 frames left over from the first feed stay in front, so 6 more blocks fill and 100
    // frames remain again.
    feed(6 * 2048);
    ui.advance(std::chrono::milliseconds(15));
    ASSERT_EQ(blocks.size(), 9u);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        ASSERT_EQ(blocks[b].size(), 4096u);
        // Samples frames 0, 511, 1022, 1533 and 2044 of each block; left sits at 2f and right at
        // 2f + 1.
        for (std::size_t f = 0; f < 2048; f += 511) {
            const int frame = static_cast<int>(b * 2048 + f) % 20000;
            EXPECT_EQ(blocks[b][2 * f], frame) << "block " << b << " frame " << f;
            EXPECT_EQ(blocks[b][2 * f + 1], -frame);
        }
    }

    // The partly filled buffer at the stop is dropped; a second stop does nothing.
    feed(2048 + 5);
    // With the 100 waiting frames this makes 2153: stop() itself delivers one full block of 2048,
    // without a poll, and 105 frames go.
    capture->stop();
    EXPECT_EQ(blocks.size(), 10u);
    EXPECT_TRUE(system.stream->stopped);
    EXPECT_EQ(ui.activeTimers(), 0u);
    capture->stop();
    capture->poll();
    EXPECT_EQ(blocks.size(), 10u);
}

TEST_F(WaveIn, InputThatFindsNoBufferIsLost)
{
    auto capture = openWaveInCapture(0, collect, 48000, ui, system);
    ASSERT_NE(capture, nullptr);
    // Ten blocks arrive with no poll between them and eight are kept. The sign flips after the
    // eighth, so a positive last sample, 8191.75 rounded to 8192, shows that the newest input was
    // lost and not the oldest.
    system.feed(10 * 2048, [](int f, int) { return f < 8 * 2048 ? 0.25 : -0.25; });
    ui.advance(std::chrono::milliseconds(15));
    ASSERT_EQ(blocks.size(), 8u);
    EXPECT_EQ(blocks.back().back(), static_cast<std::int16_t>(std::round(0.25 * 32767)));
    capture.reset(); // the destructor stops it
    EXPECT_TRUE(system.stream->stopped);
}

} // namespace
} // namespace brovane::devices
