// The quick play panel driven through its controls with a recording MIDI port, and its screenshot.
#include "app/players/ui/quick_play_panel.h"
#include "app/shell/translate.h"

#include "testing/list_midi_port.h"
#include "testing/manual_ui_thread.h"
#include "testing/qt/screenshots.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::players {
namespace {

namespace bt = brovane::testing;
using namespace std::chrono_literals;
using devices::MidiMessage;

QuickPlayStyle balladStyle()
{
    QuickPlayStyle style;
    style.title = "Pop Ballad 8 Beat me një titull të gjatë";
    style.tempo = 96;
    const char* names[] = {"Intro1", "Var1", "Var2", "Fill1", "Ending1"};
    for (const char* name : names) {
        QuickPlayElement element;
        element.name = name;
        element.meterNumerator = std::string(name) == "Var2" ? 3 : 4;
        element.meterDenominator = 4;
        element.length = 1536;
        element.midi = [] {
            formats::MidiFile file;
            file.division = 384;
            file.tracks.push_back({{{0, 0x99, {36, 100}}, {96, 0x89, {36, 0}}}});
            return file;
        };
        element.tracks = {{"DRUM", 9, 100}, {"BASS", 8, 90}, {"ACC1 Pianoforte i ndritshëm", 10, 110}};
        style.elements.push_back(element);
    }
    return style;
}

TEST(QuickPlayPanel, StartsOnTheFirstVariationAndItsChipsStopCloseAndSwitch)
{
    bt::ManualUiThread ui;
    shell::Translator translate;
    std::vector<MidiMessage> sent;
    int closed = 0;
    QuickPlayPanel panel(
        balladStyle(), ui, translate, [&] { ++closed; }, [&] { return std::make_unique<bt::ListMidiPort>(sent); });
    panel.resize(640, 140);
    panel.show();
    QApplication::processEvents(); // the first frame, then the start
    ASSERT_EQ(panel.state().playingIndex(), 1);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), (MidiMessage{0xB9, 7, 100}));
    auto* chip = panel.findChild<QPushButton*>("fastEl1");
    ASSERT_TRUE(chip);
    EXPECT_TRUE(chip->isChecked());
    EXPECT_EQ(panel.findChild<QLabel*>("fastTempo")->text(), "96 BPM");
    EXPECT_EQ(panel.findChild<QLabel*>("fastMeter")->text(), "4/4");
    const auto shot = bt::saveScreenshot(panel, "quick-play", "playing-var1");
    ASSERT_TRUE(shot);
    EXPECT_GT(bt::distinctColours(*shot), 2);

    QTest::mouseClick(panel.findChild<QPushButton*>("fastEl2"), Qt::LeftButton);
    EXPECT_EQ(panel.state().playingIndex(), 2);
    EXPECT_EQ(panel.findChild<QLabel*>("fastMeter")->text(), "3/4");
    EXPECT_FALSE(chip->isChecked());
    QTest::mouseClick(panel.findChild<QPushButton*>("fastStop"), Qt::LeftButton);
    EXPECT_FALSE(panel.state().playing());
    EXPECT_FALSE(panel.findChild<QLabel*>("fastMeter")->isVisible());
    QTest::mouseClick(panel.findChild<QPushButton*>("fastClose"), Qt::LeftButton);
    EXPECT_EQ(closed, 1);
}

TEST(QuickPlayPanel, ANoOutputErrorShowsInTheProblemLine)
{
    for (const char* language : {"sq", "en"}) {
        bt::ManualUiThread ui;
        shell::Translator translate(language);
        QuickPlayPanel panel(balladStyle(), ui, translate, {}, []() -> std::unique_ptr<devices::MidiOutPort> {
            throw std::runtime_error("midiOutOpen dështoi (2)");
        });
        panel.resize(640, 160);
        panel.show();
        QApplication::processEvents();
        EXPECT_FALSE(panel.state().playing());
        EXPECT_FALSE(panel.findChild<QPushButton*>("fastStop")->isEnabled());
        auto* problem = panel.findChild<QLabel*>("fastProblem");
        ASSERT_TRUE(problem);
        EXPECT_TRUE(problem->isVisible());
        EXPECT_EQ(problem->text().toStdString(), translate(noMidiOutputText)) << language;
        EXPECT_TRUE(problem->text().contains("\"Audio / MIDI\""));
        EXPECT_FALSE(problem->text().contains("midiOutOpen"));
        EXPECT_FALSE(panel.findChild<QPushButton*>("fastClose")); // nothing to close it with
        EXPECT_TRUE(bt::saveScreenshot(panel, "quick-play", std::string("no-output-") + language));
    }
}

TEST(QuickPlayPanel, TheMixerTempoAndLoopButtonsDriveThePlayingElement)
{
    bt::ManualUiThread ui;
    shell::Translator translate("en");
    std::vector<MidiMessage> sent;
    QuickPlayPanel panel(
        balladStyle(), ui, translate, [] {}, [&] { return std::make_unique<bt::ListMidiPort>(sent); });
    panel.resize(640, 330);
    panel.show();
    QApplication::processEvents();
    ASSERT_TRUE(panel.state().playing());
    EXPECT_FALSE(panel.findChild<QWidget*>("fastMixerRow")->isVisible());
    EXPECT_EQ(panel.findChild<QPushButton*>("fastMixer")->text(), "Mixer");

    QTest::mouseClick(panel.findChild<QPushButton*>("fastMixer"), Qt::LeftButton);
    ASSERT_TRUE(panel.findChild<QWidget*>("fastMixerRow")->isVisible());
    auto* bass = panel.findChild<QSlider*>("fastFader8");
    ASSERT_TRUE(bass);
    EXPECT_EQ(bass->value(), 90);
    sent.clear();
    bass->setValue(80);
    EXPECT_EQ(sent, (std::vector<MidiMessage>{{0xB8, 7, 80}}));
    panel.findChild<QSlider*>("fastMaster")->setValue(50);
    EXPECT_EQ(panel.state().trackVolume(8, 100), 40);
    sent.clear();
    QTest::mouseClick(panel.findChild<QPushButton*>("fastMute9"), Qt::LeftButton);
    EXPECT_EQ(sent, (std::vector<MidiMessage>{{0xB9, 123, 0}}));
    EXPECT_TRUE(panel.findChild<QPushButton*>("fastMute9")->styleSheet().contains("#c62828"));

    QTest::mouseClick(panel.findChild<QPushButton*>("fastTempoUp"), Qt::LeftButton);
    EXPECT_EQ(panel.findChild<QLabel*>("fastTempo")->text(), "97 BPM");
    EXPECT_EQ(panel.state().player()->tempo(), 97);
    QTest::mouseClick(panel.findChild<QPushButton*>("fastTempoDown"), Qt::LeftButton);
    QTest::mouseClick(panel.findChild<QPushButton*>("fastTempoDown"), Qt::LeftButton);
    EXPECT_EQ(panel.state().tempo(), 95);
    QTest::mouseClick(panel.findChild<QPushButton*>("fastLoop"), Qt::LeftButton);
    EXPECT_FALSE(panel.state().loop());
    EXPECT_TRUE(panel.state().playing());

    ui.advance(1200ms); // the refresh moves the position bar
    QApplication::processEvents();
    EXPECT_GT(panel.findChild<QProgressBar*>("fastPos")->value(), 300);
    const auto shot = bt::saveScreenshot(panel, "quick-play", "mixer");
    ASSERT_TRUE(shot);
    EXPECT_GT(bt::distinctColours(*shot), 3);
}

} // namespace
} // namespace brovane::players
