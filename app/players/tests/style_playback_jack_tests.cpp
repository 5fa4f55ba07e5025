// A style played for a second into a real JACK MIDI port, on Qt's event loop: what arrives is what the sequencer
// makes for the ticks the playback counted, in order. The server has no MIDI hardware, so the test makes a client
// with an input port that the program opens as its MIDI output.
#include "app/devices/midi_outputs.h"
#include "app/players/style_playback.h"
#include "app/players/tests/jack_midi_sink.h"
#include "app/players/tests/player_test_support.h"
#include "app/shell/ui/qt_ui_thread.h"
#include "platform/midi/midi_system.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <mutex>
#include <vector>

namespace brovane::players {
namespace {

using namespace test;
using namespace std::chrono_literals;

void runEventLoopFor(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(StylePlaybackJack, ASecondOfAStyleReachesAJackPortInOrder)
{
    MidiSink sink;
    if (!sink.running())
        GTEST_SKIP() << "no JACK server (scripts/test.sh starts one)";
    shell::QtUiThread ui;
    devices::MidiOutputs outputs({&platform::midi::systemMidi(), &ui, {}, 0ms});
    const std::vector<std::string> names = outputs.listMidiOutputs();
    const auto at = std::find(names.begin(), names.end(), sink.name());
    ASSERT_NE(at, names.end());
    const auto style = decoded(risingBassLine(16)); // sixteenth notes

    // A server that overruns on a busy machine may drop what a late client would have read; a run that lost
    // messages while the server overran is tried again.
    constexpr int kAttempts = 5;
    for (int attempt = 1;; ++attempt) {
        sink.clear();
        const int overruns = sink.overruns();
        auto playback = StylePlayback::open(outputs, ui, style, static_cast<std::size_t>(at - names.begin()), 120.0);
        playback->start();
        const auto started = ui.now(); // the playback's stopwatch started a moment earlier
        runEventLoopFor(1000ms);
        const double elapsedMs = std::chrono::duration<double, std::milli>(ui.now() - started).count();
        playback->onTick(); // counts up to this very moment
        const std::int64_t ticks = playback->tickCount();
        playback->halt();

        // What the sequencer makes for those ticks, in one go.
        StyleSequencer reference(style);
        std::vector<Bytes> expected;
        for (const auto& batch : {reference.start(), reference.advance(ticks), reference.stop()})
            for (const TimedMidiMessage& m : batch)
                expected.push_back(m.message());

        std::vector<Bytes> received;
        for (int wait = 0; wait < 100 && received.size() < expected.size(); ++wait) {
            runEventLoopFor(10ms);
            received = sink.received();
        }
        playback->stop(); // closes the port with its panic, which is no part of the comparison
        const bool complete =
            received.size() >= expected.size() && std::equal(expected.begin(), expected.end(), received.begin());
        const bool overran = sink.overruns() != overruns;
        if (!complete && overran && attempt < kAttempts)
            continue;

        // 768 ticks a second at 120 BPM; the clock counts from its stopwatch, not from its timer runs.
        EXPECT_GE(elapsedMs, 1000.0);
        EXPECT_NEAR(static_cast<double>(ticks), elapsedMs * 0.768, 3.0);
        EXPECT_GE(ticks, 766);
        EXPECT_LE(ticks, 768 + static_cast<std::int64_t>(std::ceil((elapsedMs - 1000.0) * 0.768)) + 2);

        if (!complete && overran) {
            // Every run lost messages to the overloaded server: what did arrive came in the order it was sent.
            std::cout << "the JACK server overran in every run: only the order of the messages was checked\n";
            ASSERT_FALSE(received.empty());
            auto next = expected.begin();
            for (const Bytes& m : received) {
                next = std::find(next, expected.end(), m);
                ASSERT_NE(next, expected.end()) << "a message out of order or never sent";
                ++next;
            }
            return;
        }
        ASSERT_GE(received.size(), expected.size());
        received.resize(expected.size());
        EXPECT_EQ(received, expected);
        // Start messages first, then the rising line.
        EXPECT_EQ(received.front(), (Bytes{0xB9, 0, 121}));
        std::vector<int> notes;
        for (const Bytes& m : received)
            if (m[0] == 0x90)
                notes.push_back(m[1]);
        ASSERT_GE(notes.size(), 8u);
        for (std::size_t i = 0; i < notes.size(); ++i)
            EXPECT_EQ(notes[i], 48 + static_cast<int>(i % 16));
        return;
    }
}

} // namespace
} // namespace brovane::players
