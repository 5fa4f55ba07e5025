// The quick play panel driven through its controls with a recording MIDI port, and its screenshot.
#include "app/players/ui/quick_play_panel.h"

#include "testing/list_midi_port.h"
#include "testing/manual_ui_thread.h"
#include "testing/qt/screenshots.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::players {
namespace {

namespace bt = brovane::testing;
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
        element.tracks = {{"DRUM", 9, 100}};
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

} // namespace
} // namespace brovane::players
