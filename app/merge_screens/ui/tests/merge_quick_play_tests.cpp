// The play button of a style row on the Merge page: the quick play panel under the panes, what it says without a
// MIDI output, and closed again.
#include "app/merge_screens/ui/tests/screen_fixture.h"
#include "app/players/ui/quick_play_panel.h"

#include "testing/merge_copy_fixtures.h"

#include <QApplication>
#include <QPushButton>

namespace brovane::merge_screens {
namespace {

QPushButton* playButtonOf(test::ScreenFixture& f, const QString& tile)
{
    auto* slot = f.find<QWidget>(tile);
    return slot ? slot->findChild<QPushButton*>("rowPlay") : nullptr;
}

TEST(MergeQuickPlay, WithNoOutputThePanelSaysWhereToChooseOneAndTheRowNeverLooksPlaying)
{
    // This test program starts no MIDI devices: the page's output does not open, as on a machine without one.
    test::ScreenFixture f(MergePageKind::pa4x, {1500, 900}, "merge-quick-play");
    f.context.translator.setLanguage("en");
    testing::writeCopyPair(f.context.folder / "A.SET", f.context.folder / "B.SET");
    f.open("srcOpen", f.context.folder / "B.SET");
    f.open("dstOpen", f.context.folder / "A.SET");
    QPushButton* play = playButtonOf(f, "dstSlot_0");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->text(), "▶");
    QTest::mouseClick(play, Qt::LeftButton);
    const auto first = f.screen.state().quickPlay();
    ASSERT_TRUE(first) << f.screen.state().status().value_or("");
    auto* panel = f.find<players::QuickPlayPanel>("quickPlayPanel");
    ASSERT_NE(panel, nullptr);
    // Shown with the next frame, then it tries to start.
    for (int i = 0; i < 10 && !panel->state().errorText(); ++i)
        QApplication::processEvents();
    EXPECT_FALSE(panel->state().playing());
    ASSERT_EQ(panel->state().errorText(), std::string(players::noMidiOutputText));
    auto* problem = panel->findChild<QLabel*>("fastProblem");
    EXPECT_TRUE(problem->isVisible());
    EXPECT_EQ(problem->text().toStdString(), f.context.translator(players::noMidiOutputText));
    EXPECT_TRUE(problem->text().contains("\"Audio / MIDI\""));
    EXPECT_FALSE(problem->text().contains("midiOut"));
    EXPECT_FALSE(panel->findChild<QPushButton*>("fastStop")->isEnabled());
    // The row does not show the stop sign while nothing sounds.
    play = playButtonOf(f, "dstSlot_0");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->text(), "▶");
    f.shoot("no-output");

    // ▶ on the row of the silent panel tries that style again in a new panel rather than closing it.
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_TRUE(f.screen.state().quickPlay());
    EXPECT_NE(f.screen.state().quickPlay(), first);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    panel = f.find<players::QuickPlayPanel>("quickPlayPanel");
    ASSERT_NE(panel, nullptr);
    for (int i = 0; i < 10 && !panel->state().errorText(); ++i)
        QApplication::processEvents();
    EXPECT_EQ(panel->state().errorText(), std::string(players::noMidiOutputText));

    // While the panel sounds the row shows ■, and pressing it closes the panel.
    f.screen.state().setQuickPlaySounding(true);
    play = playButtonOf(f, "dstSlot_0");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->text(), "■");
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_FALSE(f.screen.state().quickPlay());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f.screen.findChild<players::QuickPlayPanel*>("quickPlayPanel"), nullptr);
}

} // namespace
} // namespace brovane::merge_screens
