// The editor through real JACK MIDI ports of the test on Qt's event loop: a bar of quarter notes at 120 BPM reaches
// the test's input port in order and half a second of server frames apart, and notes played into the editor's input
// from the test's output port land in the clip where the playhead stood.
#include "app/devices/midi_in.h"
#include "app/devices/midi_outputs.h"
#include "app/midi_editor/tests/midi_editor_fixture.h"
#include "app/players/midi_player.h"
#include "app/players/tests/jack_midi_sink.h"
#include "app/shell/ui/qt_ui_thread.h"
#include "platform/midi/midi_system.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

namespace brovane::midi_editor::test {
namespace {

using namespace std::chrono_literals;
using players::test::Bytes;

void runEventLoopFor(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// The dummy server's rate the test scripts start it with.
constexpr double kFramesPerSecond = 48000;

TEST(EditorMidiJack, ABarOfQuarterNotesArrivesInOrderHalfASecondApart)
{
    const std::string client = "editorsink" + std::to_string(::getpid());
    players::test::MidiSink sink(client.c_str());
    if (!sink.running())
        GTEST_SKIP() << "no JACK server (scripts/test.sh starts one)";
    shell::QtUiThread ui;
    const std::string sinkName = sink.name();
    devices::MidiOutputs outputs({&platform::midi::systemMidi(), &ui, [sinkName] { return sinkName; }, 0ms});
    Pa4xWorkspace set;
    MidiEditorServices services;
    services.uiThread = &ui;
    services.midiOutputs = &outputs;
    MidiEditorState state(set.page(0, 5), services); // an empty clip of two bars
    ASSERT_TRUE(state.document().clip());
    for (int beat = 0; beat < 4; ++beat)
        state.document().addNote(EditNote::from({beat * 384, 192, 60 + beat, 100, 64}));
    state.document().setTempoOverride(120);
    state.gestures().setLoopOn(false);
    state.transport().play(0);
    ASSERT_TRUE(state.transport().isPlaying()) << state.statusText().value_or("");
    for (int wait = 0; wait < 600 && state.transport().isPlaying(); ++wait)
        runEventLoopFor(10ms); // the clip ends by itself after 4 s
    runEventLoopFor(100ms);
    const std::vector<Bytes> received = sink.received();
    const std::vector<std::uint32_t> frames = sink.receivedFrames();
    std::vector<int> keys;
    std::vector<std::uint32_t> starts;
    for (std::size_t k = 0; k < received.size(); ++k)
        if (received[k].size() == 3 && received[k][0] == 0x90 && received[k][2] > 0) {
            keys.push_back(received[k][1]);
            starts.push_back(frames[k]);
        }
    ASSERT_EQ(keys, (std::vector<int>{60, 61, 62, 63}));
    // Each note a quarter (half a second) after the last: the player's timer and one server period of slack.
    const double slack = 0.004 * kFramesPerSecond + 2 * 256 + 96;
    for (std::size_t k = 1; k < starts.size(); ++k)
        EXPECT_NEAR(static_cast<double>(starts[k] - starts[k - 1]), 0.5 * kFramesPerSecond, slack) << k;
    // Every note-off came after its own note-on.
    for (int key = 60; key < 64; ++key) {
        const auto on = std::ranges::find(received, Bytes{0x90, static_cast<std::uint8_t>(key), 100});
        const auto off = std::ranges::find(received, Bytes{0x80, static_cast<std::uint8_t>(key), 64});
        ASSERT_NE(off, received.end()) << key;
        EXPECT_LT(on - received.begin(), off - received.begin()) << key;
    }
}

TEST(EditorMidiJack, ATakeFromATestPortLandsWhereThePlayheadStood)
{
    const std::string sinkClient = "editortake" + std::to_string(::getpid());
    const std::string sourceClient = "editorkeys" + std::to_string(::getpid());
    players::test::MidiSink sink(sinkClient.c_str());
    players::test::MidiSource source(sourceClient.c_str());
    if (!sink.running() || !source.running())
        GTEST_SKIP() << "no JACK server (scripts/test.sh starts one)";
    shell::QtUiThread ui;
    const std::string sinkName = sink.name();
    devices::MidiOutputs outputs({&platform::midi::systemMidi(), &ui, [sinkName] { return sinkName; }, 0ms});
    devices::MidiLog log(
        {std::filesystem::temp_directory_path() / ("editor-take-" + sourceClient + ".log"), false, {}});
    devices::BleMidi ble(ui, std::filesystem::path("/nonexistent/libbrovane_ble.so"));
    devices::MidiIn in(&platform::midi::systemMidi(), ui, log, ble);
    const std::vector<std::string> inputs = in.devices();
    const auto at = std::ranges::find(inputs, source.name());
    ASSERT_NE(at, inputs.end());
    const int position = static_cast<int>(at - inputs.begin());

    Pa4xWorkspace set;
    MidiEditorServices services;
    services.uiThread = &ui;
    services.midiOutputs = &outputs;
    // Only the test's port is offered, so the editor takes it as its keyboard.
    services.midiInputNames = [name = source.name()] { return std::vector<std::string>{name}; };
    services.listenMidiInput = [&in, position](int, devices::MidiListener listener) {
        return in.listen(position, std::move(listener));
    };
    MidiEditorState state(set.page(0, 5), services);
    state.document().setTempoOverride(120);
    state.transport().toggleRecording();
    ASSERT_TRUE(state.transport().isRecording()) << state.statusText().value_or("");
    runEventLoopFor(300ms);
    std::vector<std::int64_t> playedAt;
    for (int key : {60, 64}) {
        playedAt.push_back(state.transport().playheadTick());
        source.send({0x90, static_cast<std::uint8_t>(key), 90});
        runEventLoopFor(250ms);
        source.send({0x80, static_cast<std::uint8_t>(key), 64});
        runEventLoopFor(100ms);
    }
    state.transport().stop();
    ASSERT_EQ(state.document().clip()->notes.size(), 2u);
    // A note starts where the playhead was when it was sent, give or take the way through the server and the UI
    // thread (a period, the input's queue, a timer run: well under 40 ticks at 768 a second).
    for (std::size_t k = 0; k < 2; ++k) {
        const EditNote& note = state.document().clip()->notes[k];
        EXPECT_EQ(note.pitch, k == 0 ? 60 : 64);
        EXPECT_GE(note.start, playedAt[k]);
        EXPECT_LT(note.start, playedAt[k] + 40);
        EXPECT_GT(note.length, 150); // held a quarter of a second: 192 ticks
    }
    // Thru: the keyboard's notes reached the output on the track's channel too.
    const std::vector<Bytes> received = sink.received();
    const auto channel = static_cast<std::uint8_t>(0x90 | state.document().trackChannel());
    EXPECT_NE(std::ranges::find(received, Bytes{channel, 60, 90}), received.end());
}

} // namespace
} // namespace brovane::midi_editor::test
