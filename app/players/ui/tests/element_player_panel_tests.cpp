// The player card and the virtual organ page driven through their controls, with a recording MIDI port.
#include "app/players/ui/element_player_panel.h"

#include "app/devices/midi_errors.h"
#include "app/formats/set_style.h"
#include "app/shell/translate.h"

#include "testing/list_midi_port.h"
#include "testing/manual_ui_thread.h"
#include "testing/qt/screenshots.h"
#include "testing/style_fixtures.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::players {
namespace {

namespace bt = brovane::testing;
using devices::MidiMessage;

// Builds a style with one pattern of length 384, a single note 38 that starts at 0 and ends at 96,
// and passes it through the real decoder. Elements 1 and 2 both use that pattern.
std::shared_ptr<const formats::SetStyle> styleWithTwoElements()
{
    bt::StyleFixture style;
    style.name = "Pop Ballad";
    bt::FixturePattern pattern;
    pattern.length = 384;
    pattern.events = {bt::styleNoteOn(0, 38, 100), bt::styleNoteOff(96, 38)};
    style.patterns = {pattern};
    for (int element : {1, 2}) {
        bt::FixtureElement e;
        // Three chord variations per element, which is the count the variation list is checked
        // for.
        for (int cv = 0; cv < 3; ++cv)
            e.chordVariations.push_back({384, {bt::FixtureRef{0, 0, 1, 0}}});
        style.elements[element] = e;
    }
    return std::make_shared<formats::SetStyle>(formats::decodeSetStyle(style.item()));
}

// A panic is two messages on each of the 16 channels, controller 123 (all notes off) and then 120
// (all sound off), so 32 in all. Only the first message and the last two are compared. The size
// test comes first, as it keeps the index size() - 32 from wrapping round on a short list.
bool endsWithPanic(const std::vector<MidiMessage>& messages)
{
    return messages.size() >= 32 && messages[messages.size() - 2] == MidiMessage{0xBF, 123, 0} &&
           messages.back() == MidiMessage{0xBF, 120, 0} && messages[messages.size() - 32] == MidiMessage{0xB0, 123, 0};
}

// The callbacks in params() capture the fixture, and the ports write into its `sent` list, so it
// must outlive the panel; the tests declare it first for that reason.
struct PanelFixture {
    ElementPlayerParams params()
    {
        return {"Pop Ballad",
                styleWithTwoElements(),
                [this](const std::string& line) { log.push_back(line); },
                {"121,64,0  Piano (Sound USER)", "121,64,1  Pad (Sound USER)"},
                [this] { return std::make_unique<bt::ListMidiPort>(sent); }};
    }
    bt::ManualUiThread ui;
    shell::Translator translate;
    std::vector<MidiMessage> sent;
    std::vector<std::string> log;
};

TEST(ElementPlayerPanel, PlaysTheChosenElementAndSilencesOnStopAndClose)
{
    PanelFixture f;
    auto panel = std::make_unique<ElementPlayerPanel>(f.params(), f.ui, f.translate);
    EXPECT_EQ(panel->findChild<QLabel*>("playerTitle")->text(), "Pop Ballad");
    EXPECT_EQ(panel->findChild<QLabel*>("soundLines")->text(),
              "121,64,0  Piano (Sound USER)\n121,64,1  Pad (Sound USER)");
    auto* elements = panel->findChild<QComboBox*>("playerElement");
    ASSERT_EQ(elements->count(), 2);
    EXPECT_EQ(panel->findChild<QComboBox*>("playerVariation")->count(), 3);
    auto* stop = panel->findChild<QPushButton*>("playerStop");
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(bt::saveScreenshot(*panel, "player", "ready"));

    QTest::mouseClick(panel->findChild<QPushButton*>("playerPlay"), Qt::LeftButton);
    EXPECT_TRUE(panel->state().playing());
    // 0x99 is Note On on channel 10. The test makes no call on f.ui, so the note at position 0 has
    // to go out during the click itself.
    EXPECT_NE(std::find(f.sent.begin(), f.sent.end(), MidiMessage{0x99, 38, 100}), f.sent.end());
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_TRUE(bt::saveScreenshot(*panel, "player", "playing"));
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_TRUE(endsWithPanic(f.sent));

    QTest::mouseClick(panel->findChild<QPushButton*>("playerPlay"), Qt::LeftButton);
    // Drops the panic of the earlier stop, so the check below can only be met by messages sent
    // after this point.
    f.sent.clear();
    panel.reset(); // the dialog closes while it plays
    // `sent` belongs to the fixture, so it can still be read after the panel is gone.
    EXPECT_TRUE(endsWithPanic(f.sent));
    EXPECT_TRUE(f.log.empty());
}

// The opener throws when Play is clicked. The panel must catch that, stay stopped, show a
// translated hint and pass the exception's own text to the log only.
TEST(ElementPlayerPanel, WithNoOutputItSaysWhereToChooseOneAndKeepsTheDevicesTextForTheLog)
{
    PanelFixture f;
    f.translate.setLanguage("en");
    ElementPlayerParams params = f.params();
    params.openPort = []() -> std::unique_ptr<devices::MidiOutPort> {
        throw devices::MidiStateError("midiOutOpen dështoi (2)");
    };
    ElementPlayerPanel panel(std::move(params), f.ui, f.translate);
    panel.resize(480, 220);
    // isVisible() is false for any child of a window that is not shown, so without this the later
    // check for a visible message could not pass.
    panel.show();
    auto* problem = panel.findChild<QLabel*>("playerProblem");
    ASSERT_TRUE(problem);
    EXPECT_FALSE(problem->isVisible());
    QTest::mouseClick(panel.findChild<QPushButton*>("playerPlay"), Qt::LeftButton);
    EXPECT_FALSE(panel.state().playing());
    EXPECT_FALSE(panel.findChild<QPushButton*>("playerStop")->isEnabled());
    // Play stays enabled after the failure, so the user can try again once an output is chosen.
    EXPECT_TRUE(panel.findChild<QPushButton*>("playerPlay")->isEnabled());
    EXPECT_TRUE(problem->isVisible());
    EXPECT_EQ(problem->text().toStdString(), f.translate(noMidiOutputText));
    // The comparison above would also hold for an untranslated text; this one proves that the
    // English wording is shown.
    EXPECT_TRUE(problem->text().startsWith("No MIDI output is open"));
    ASSERT_EQ(f.log.size(), 1U);
    // Searches for the device's text inside the line, leaving the panel free to put words of its
    // own around it.
    EXPECT_NE(f.log[0].find("midiOutOpen dështoi (2)"), std::string::npos);
    EXPECT_TRUE(bt::saveScreenshot(panel, "player", "no-output"));
}

} // namespace
} // namespace brovane::players
