// The MIDI analyser over recorded MIDI inputs: every input opened or its red row, messages decoded and counted,
// a flood of Clock hidden, 400 kept, the report, the inputs let go on close; reached from the home screen through the
// Audio / MIDI page. And the activity light.
#include "app/devices/tests/audio_midi_fixture.h"
#include "app/devices/ui/audio_midi_settings_page.h"
#include "app/players/ui/midi_analyzer_dialog.h"
#include "app/shell/translator.h"
#include "app/shell/ui/home_screen.h"

#include "testing/qt/screenshots.h"
#include "testing/qt/wait.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::players {
namespace {

namespace bt = brovane::testing;
using namespace std::chrono_literals;
namespace midi = platform::midi;

struct AnalyzerFixture : devices::test::AudioMidiFixture {
    AnalyzerFixture()
    {
        system.inputs = {{"Pa4X MIDI IN"}, {"USB Keys\x07 (busy)"}, {"Drum Pads"}};
        system.refuseOpen = {1};
    }
    MidiAnalyzerState::Devices analyzerDevices() { return {in, ble, log}; }
    // A short message from input `device`, as the MIDI service hands it over.
    void play(std::uint32_t device, std::uint32_t packed) { system.deliver(device, midi::in_message::data, packed, 0); }

    static std::vector<PnpDevice> twoDevices()
    {
        return {{"MEDIA", "Pa4X Musical Instrument", "OK"}, {"PORTS", "USB Serial", "Error"}};
    }
};

TEST(MidiAnalyzerDialog, ShowsEveryInputAndDecodesWhatArrivesNewestFirst)
{
    AnalyzerFixture f;
    MidiAnalyzerDialog dialog(f.page.context, f.analyzerDevices(), AnalyzerFixture::twoDevices);
    dialog.resize(980, 560);
    dialog.show();
    MidiAnalyzerState& s = dialog.state();
    ASSERT_EQ(s.inputs().size(), 3u);
    EXPECT_FALSE(s.inputError(0));
    ASSERT_TRUE(s.inputError(1));
    EXPECT_NE(dialog.findChild<QWidget*>("midiAnOk0"), nullptr);
    EXPECT_NE(dialog.findChild<QWidget*>("midiAnErr1"), nullptr);
    EXPECT_EQ(f.system.openInputs(), 2u);

    f.play(0, 0x00643C90); // Note On C4 100
    f.play(2, 0x007F40B9); // CC 64 on channel 10
    for (int i = 0; i < 50; ++i)
        f.play(0, 0xF8); // a flood of Clock, hidden
    f.play(0, 0xFE);
    f.page.uiThread.advance(60ms);
    EXPECT_EQ(s.messageCount(), 2);
    auto* table = dialog.findChild<QTableWidget*>("midiAnLog");
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), "B9 40 7F");
    EXPECT_EQ(table->item(0, 1)->text(), "Kanali 10 · CC 64 Sustain = 127");
    EXPECT_EQ(table->item(0, 2)->text(), "Drum Pads");
    EXPECT_EQ(table->item(1, 1)->text(), "Kanali 1 · Note On C4 (60) forca 100");
    EXPECT_EQ(dialog.findChild<QLabel*>("midiAnCount")->text(), "MESAZHET (2): luaj, fryj ose shtyp një buton");

    const auto shot = bt::saveScreenshot(dialog, "midi-analyser", "messages");
    ASSERT_TRUE(shot);
    EXPECT_GT(bt::distinctColours(*shot), 4);

    // Clock counted once shown; the list keeps 400, the count goes on.
    dialog.findChild<QCheckBox*>("midiAnClock")->setChecked(false);
    for (int i = 0; i < 399; ++i)
        f.play(0, 0xF8);
    f.page.uiThread.advance(60ms);
    EXPECT_EQ(s.messageCount(), 401);
    EXPECT_EQ(s.messages().size(), 400u);
    EXPECT_EQ(table->rowCount(), 120);
    EXPECT_EQ(s.messages().front().source, "Drum Pads"); // the oldest, the note, is gone

    QTest::mouseClick(dialog.findChild<QPushButton*>("midiAnCopy"), Qt::LeftButton);
    const std::string report = QApplication::clipboard()->text().toStdString();
    EXPECT_EQ(
        report.rfind("Brovane MIDI Analyzer (linux)\n\nHYRJET MIDI QË SHEH PROGRAMI: 3\n  Pa4X MIDI IN: u hap\n", 0),
        0u)
        << report;
    // The name of the busy input has its bell replaced; its row says why it did not open.
    EXPECT_NE(report.find("  USB Keys\xEF\xBF\xBD (busy): S'U HAP: "), std::string::npos);
    EXPECT_EQ(report.find('\x07'), std::string::npos);
    EXPECT_NE(report.find("PAJISJET USB / BLUETOOTH QË SHEH WINDOWS-I: 2\n  [MEDIA] Pa4X Musical Instrument (OK)\n"),
              std::string::npos);
    EXPECT_NE(report.find("MESAZHET (401):\n"), std::string::npos);
    EXPECT_NE(report.find("s  Drum Pads  B9 40 7F  Kanali 10 · CC 64 Sustain = 127\n"), std::string::npos);

    QTest::mouseClick(dialog.findChild<QPushButton*>("midiAnClear"), Qt::LeftButton);
    EXPECT_EQ(s.messageCount(), 0);
    EXPECT_TRUE(dialog.findChild<QLabel*>("midiAnEmpty")->isVisibleTo(&dialog));

    // Closing lets every input go: the input layer closes them after its delay.
    dialog.state().closeAnalyzerInputs();
    f.page.uiThread.advance(3s);
    EXPECT_EQ(f.system.openInputs(), 0u);
}

TEST(MidiAnalyzerDialog, NoInputsAndADeviceListThatFailsSayWhatToDo)
{
    AnalyzerFixture f;
    f.system.inputs.clear();
    MidiAnalyzerDialog dialog(f.page.context, f.analyzerDevices(), []() -> std::vector<PnpDevice> {
        throw std::filesystem::filesystem_error("no sysfs", std::make_error_code(std::errc::no_such_file_or_directory));
    });
    dialog.resize(980, 400);
    dialog.show();
    auto* none = dialog.findChild<QLabel*>("midiAnNone");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->text().contains("\"Rilexo\""));
    ASSERT_TRUE(dialog.state().pnpDevices());
    EXPECT_TRUE(dialog.state().pnpDevices()->empty());
    EXPECT_NE(dialog.findChild<QLabel*>("midiAnPnpNone"), nullptr);
    EXPECT_TRUE(bt::saveScreenshot(dialog, "midi-analyser", "no-inputs"));

    // A list that never comes counts as not read after 20 s; Rilexo reads again.
    bool answered = false;
    MidiAnalyzerDialog slow(f.page.context, f.analyzerDevices(), [&] {
        answered = true;
        return AnalyzerFixture::twoDevices();
    });
    EXPECT_TRUE(answered);
    EXPECT_EQ(slow.state().pnpDevices()->size(), 2u);
    f.page.uiThread.advance(21s); // the give-up timer of a list already read changes nothing
    EXPECT_EQ(slow.state().pnpDevices()->size(), 2u);
}

TEST(MidiAnalyzerDialog, FromTheHomeScreenTheAudioMidiPageOpensIt)
{
    AnalyzerFixture f;
    shell::HomeScreen home(f.page.context);
    devices::AudioMidiHooks hooks;
    bool shown = false;
    hooks.showMidiAnalyzer = [&] {
        // Answered once the analyser is up: a message, a look, then closed.
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<MidiAnalyzerDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            shown = true;
            f.play(0, 0x00403E90);
            f.page.uiThread.advance(60ms);
            EXPECT_EQ(dialog->state().messageCount(), 1);
            dialog->accept();
        });
        showMidiAnalyzerDialog(f.page.context, QApplication::activeModalWidget(), f.analyzerDevices(),
                               AnalyzerFixture::twoDevices);
    };
    devices::addAudioMidiEntry(home, &home, f.devices(), hooks);
    home.resize(1100, 700);
    home.show();
    QTimer::singleShot(0, [&] {
        auto* page = QApplication::activeModalWidget();
        ASSERT_NE(page, nullptr);
        auto* open = page->findChild<QPushButton*>("openMidiAnalyzer");
        ASSERT_NE(open, nullptr);
        EXPECT_TRUE(open->isEnabled());
        open->click();
        static_cast<QDialog*>(page)->reject();
    });
    home.findChild<QToolButton*>("audioMidi")->click();
    EXPECT_TRUE(shown);
    f.page.uiThread.advance(3s);
    EXPECT_EQ(f.system.openInputs(), 0u); // the analyser let its inputs go
}

TEST(MidiActivityLight, StaysLitWhileMessagesComeAndShowsTheBreathLevel)
{
    shell::Translator t;
    int taps = 0;
    MidiActivityLight light(t, [&] { ++taps; });
    light.show();
    EXPECT_NE(light.findChild<QWidget*>("midiLedOff"), nullptr);
    light.activity();
    EXPECT_TRUE(light.lit());
    EXPECT_NE(light.findChild<QWidget*>("midiLedOn"), nullptr);
    QTest::qWait(100);
    light.activity(); // still coming: lit, with one more hold
    EXPECT_TRUE(light.lit());
    BROVANE_WAIT_UNTIL(!light.lit(), 2000);
    EXPECT_FALSE(light.findChild<QWidget*>("breathLed")->isVisible());
    light.setBreathLevel(1.7);
    EXPECT_TRUE(light.findChild<QWidget*>("breathLed")->isVisible());
    QTest::mouseClick(&light, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

} // namespace
} // namespace brovane::players
