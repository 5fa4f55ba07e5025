// The quick play panel playing an element into a real JACK MIDI port through the shared MIDI output: every track's
// volume arrives before the first note, and stopping the panel gives the lease back with the panic.
#include "app/devices/midi_in.h"
#include "app/devices/midi_outputs.h"
#include "app/players/midi_analyzer.h"
#include "app/players/tests/jack_midi_sink.h"
#include "app/players/ui/quick_play_panel.h"
#include "app/players/virtual_arranger.h"
#include "app/shell/translator.h"
#include "app/shell/ui/qt_ui_thread.h"
#include "platform/midi/midi_system.h"
#include "testing/screens/inline_task_runner.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>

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

QuickPlayStyle drumAndBass()
{
    QuickPlayStyle style;
    style.title = "Jack";
    style.tempo = 120;
    QuickPlayElement var;
    var.name = "Var1";
    var.length = 768;
    var.midi = [] {
        formats::MidiFile file;
        file.division = 384;
        file.tracks.push_back(
            {{{0, 0x99, {36, 100}}, {96, 0x89, {36, 0}}, {384, 0x98, {40, 90}}, {480, 0x88, {40, 0}}}});
        return file;
    };
    var.tracks = {{"DRUM", 9, 101}, {"BASS", 8, 77}};
    style.elements.push_back(var);
    return style;
}

TEST(QuickPlayJack, AnElementReachesAJackPortWithItsVolumesFirstAndThePanicOnStop)
{
    test::MidiSink sink("quickplaysink");
    if (!sink.running())
        GTEST_SKIP() << "no JACK server (scripts/test.sh starts one)";
    shell::QtUiThread ui;
    shell::Translator translate;
    devices::MidiOutputs outputs({&platform::midi::systemMidi(), &ui, [&] { return std::optional(sink.name()); }, 0ms});
    QuickPlayPanel panel(drumAndBass(), ui, translate, {},
                         [&] { return std::unique_ptr<devices::MidiOutPort>(outputs.acquireSharedMidiOutput()); });
    panel.show();
    std::vector<Bytes> received;
    for (int wait = 0; wait < 200; ++wait) {
        runEventLoopFor(10ms);
        received = sink.received();
        if (std::count_if(received.begin(), received.end(), [](const Bytes& m) { return m[0] == 0x98; }) > 0)
            break;
    }
    ASSERT_TRUE(panel.state().playing()) << panel.state().errorText().value_or("");
    const auto firstNote =
        std::find_if(received.begin(), received.end(), [](const Bytes& m) { return (m[0] & 0xF0) == 0x90; });
    ASSERT_NE(firstNote, received.end());
    const auto drumVolume = std::find(received.begin(), received.end(), Bytes{0xB9, 7, 101});
    const auto bassVolume = std::find(received.begin(), received.end(), Bytes{0xB8, 7, 77});
    EXPECT_LT(drumVolume, firstNote);
    EXPECT_LT(bassVolume, firstNote);
    EXPECT_EQ(*firstNote, (Bytes{0x99, 36, 100}));

    sink.clear();
    QTest::mouseClick(panel.findChild<QPushButton*>("fastStop"), Qt::LeftButton);
    EXPECT_FALSE(panel.state().playing());
    for (int wait = 0; wait < 100; ++wait) {
        runEventLoopFor(10ms);
        received = sink.received();
        if (std::find(received.begin(), received.end(), Bytes{0xBF, 120, 0}) != received.end())
            break;
    }
    // All notes off and all sound off on every channel.
    for (int channel = 0; channel < 16; ++channel) {
        EXPECT_NE(std::find(received.begin(), received.end(), Bytes{static_cast<std::uint8_t>(0xB0 | channel), 123, 0}),
                  received.end());
        EXPECT_NE(std::find(received.begin(), received.end(), Bytes{static_cast<std::uint8_t>(0xB0 | channel), 120, 0}),
                  received.end());
    }
    EXPECT_EQ(std::count_if(received.begin(), received.end(),
                            [](const Bytes& m) { return (m[0] & 0xF0) == 0x90 && m[2] > 0; }),
              0);
}

// The virtual arranger's right hand on channel 16 into the same kind of port: the program change when the output
// opens, then the note.
TEST(ArrangerJack, TheRightHandReachesAJackPortOnChannel16)
{
    test::MidiSink sink("arrangersink");
    if (!sink.running())
        GTEST_SKIP() << "no JACK server (scripts/test.sh starts one)";
    shell::QtUiThread ui;
    shell::Translator translate;
    devices::MidiOutputs outputs({&platform::midi::systemMidi(), &ui, [&] { return std::optional(sink.name()); }, 0ms});
    VirtualArrangerState arranger(
        ui, translate, nullptr,
        {[&] { return outputs.listMidiOutputs(); },
         [&] { return std::unique_ptr<devices::MidiOutPort>(outputs.acquireSharedMidiOutput()); }});
    arranger.onKey('S', true, false);
    ASSERT_FALSE(arranger.errorText()) << *arranger.errorText();
    std::vector<Bytes> received;
    for (int wait = 0; wait < 200 && received.size() < 2; ++wait) {
        runEventLoopFor(10ms);
        received = sink.received();
    }
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0], (Bytes{0xCF, 0}));
    EXPECT_EQ(received[1], (Bytes{0x9F, 62, 100}));
    arranger.onKey('S', false, false);
    for (int wait = 0; wait < 200 && received.size() < 3; ++wait) {
        runEventLoopFor(10ms);
        received = sink.received();
    }
    ASSERT_GE(received.size(), 3u);
    EXPECT_EQ(received[2], (Bytes{0x8F, 62, 0}));
}

// The analyser listens on every input, a JACK port of the test's among them, and decodes what arrives there.
TEST(AnalyzerJack, MessagesOfAJackPortAreCountedAndDecoded)
{
    test::MidiSource source("analysersource");
    if (!source.running())
        GTEST_SKIP() << "no JACK server (scripts/test.sh starts one)";
    shell::QtUiThread ui;
    shell::Translator translate;
    testing::InlineTaskRunner tasks;
    devices::MidiLog log({std::filesystem::temp_directory_path() / "analyser-jack.log", false, {}});
    devices::BleMidi ble(ui, std::filesystem::path("/nonexistent/libbrovane_ble.so"));
    devices::MidiIn in(&platform::midi::systemMidi(), ui, log, ble);
    MidiAnalyzerState analyzer(ui, tasks, translate, {in, ble, log}, [] { return std::vector<PnpDevice>{}; });
    analyzer.scan();
    const auto& inputs = analyzer.inputs();
    const auto at = std::find(inputs.begin(), inputs.end(), source.name());
    ASSERT_NE(at, inputs.end()) << "the source is not among the inputs";
    ASSERT_FALSE(analyzer.inputError(static_cast<int>(at - inputs.begin())));
    runEventLoopFor(100ms); // the input's connection
    source.send({0xF8});
    source.send({0x90, 60, 100});
    source.send({0xB3, 64, 127});
    for (int wait = 0; wait < 200 && analyzer.messageCount() < 2; ++wait)
        runEventLoopFor(10ms);
    ASSERT_EQ(analyzer.messageCount(), 2); // Clock hidden
    EXPECT_EQ(analyzer.messages()[0].source, source.name());
    EXPECT_EQ(describeMidiMessage(analyzer.messages()[0].bytes, translate), "Kanali 1 · Note On C4 (60) forca 100");
    EXPECT_EQ(describeMidiMessage(analyzer.messages()[1].bytes, translate), "Kanali 4 · CC 64 Sustain = 127");
    analyzer.closeAnalyzerInputs();
}

} // namespace
} // namespace brovane::players
