// The Style Player between two JACK MIDI ports of the test: the accompaniment plays into one while the other plays
// a chord below C4 and a right-hand note into the player's input. The chord is followed and the note arrives on
// channel 16 after the right hand's program change.
#include "app/devices/ble_midi.h"
#include "app/devices/midi_in.h"
#include "app/devices/midi_log.h"
#include "app/devices/midi_outputs.h"
#include "app/players/style_player_state.h"
#include "app/players/tests/jack_midi_sink.h"
#include "app/players/tests/player_test_support.h"
#include "app/shell/translator.h"
#include "app/shell/ui/qt_ui_thread.h"
#include "platform/midi/midi_system.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace brovane::players {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

void runEventLoopFor(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(StylePlayerJack, ChordsAndTheRightHandFromAJackInputPlayWithTheStyleIntoAJackOutput)
{
    test::MidiSink sink("styleplayersink");
    test::MidiSource source("styleplayersource");
    if (!sink.running() || !source.running())
        GTEST_SKIP() << "no JACK server (scripts/test.sh starts one)";
    shell::QtUiThread ui;
    shell::Translator translate;
    devices::MidiOutputs outputs({&platform::midi::systemMidi(), &ui, {}, 0ms});
    devices::MidiLog log({std::filesystem::temp_directory_path() / "style-player-jack.log", false, {}});
    devices::BleMidi ble(ui, std::filesystem::path("/nonexistent/libbrovane_ble.so"));
    devices::MidiIn in(&platform::midi::systemMidi(), ui, log, ble);

    StylePlayerDevices d;
    d.listOutputs = [&] { return outputs.listMidiOutputs(); };
    d.openOutput = [&](std::size_t index) { return outputs.openMidiOutput(index); };
    d.listInputs = [&] { return in.devices(); };
    d.listen = [&](int position, devices::MidiListener listener) {
        auto subscription = std::make_shared<devices::MidiInputSubscription>(in.listen(position, std::move(listener)));
        return std::function<void()>([subscription] { subscription->close(); });
    };
    StylePlayerScreenState state(ui, translate, {"Jack", test::kickStyle(), nullptr, {}, {}}, std::move(d));
    const auto indexOf = [](const std::vector<std::string>& names, const std::string& name) {
        const auto at = std::find(names.begin(), names.end(), name);
        EXPECT_NE(at, names.end()) << name;
        return static_cast<int>(at - names.begin());
    };
    state.selectOutput(indexOf(state.outputNames(), sink.name()));
    state.selectInput(indexOf(state.inputNames(), source.name()));
    ASSERT_FALSE(state.errorText()) << *state.errorText();
    state.start();
    ASSERT_TRUE(state.hasPlayback()) << state.errorText().value_or("");
    runEventLoopFor(100ms); // the input's connection

    for (const std::uint8_t note : {52, 55, 59})
        source.send({0x90, note, 90});
    source.send({0x90, 72, 100});
    std::vector<Bytes> received;
    for (int wait = 0; wait < 300; ++wait) {
        runEventLoopFor(10ms);
        received = sink.received();
        if (std::find(received.begin(), received.end(), Bytes{0x9F, 72, 100}) != received.end())
            break;
    }
    EXPECT_EQ(std::pair(state.chordRoot(), state.chordType()), std::pair(4, 7)); // E minor
    const auto program = std::find(received.begin(), received.end(), Bytes{0xCF, 0});
    const auto note = std::find(received.begin(), received.end(), Bytes{0x9F, 72, 100});
    ASSERT_NE(note, received.end());
    EXPECT_LT(program, note);
    EXPECT_NE(std::find(received.begin(), received.end(), Bytes{0x99, 36, 100}), received.end());
    // Notes below C4 only made the chord.
    EXPECT_EQ(std::count_if(received.begin(), received.end(), [](const Bytes& m) { return m[0] == 0x9F && m[1] < 60; }),
              0);
    state.close();
    EXPECT_FALSE(state.hasPlayback());
}

} // namespace
} // namespace brovane::players
