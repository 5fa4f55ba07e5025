// The play button of a style row on the Merge page: the quick play panel under the panes, what it says without a
// MIDI output, and closed again.
#include "app/merge_screens/ui/tests/screen_fixture.h"
#include "app/players/ui/quick_play_panel.h"
#include "app/shell/ui/home_screen.h"

#include "testing/merge_copy_fixtures.h"

#include <QApplication>
#include <QPushButton>
#include <QSlider>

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
    const auto first = f.screen.state().quickPlay().style();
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
    ASSERT_TRUE(f.screen.state().quickPlay().style());
    EXPECT_NE(f.screen.state().quickPlay().style(), first);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    panel = f.find<players::QuickPlayPanel>("quickPlayPanel");
    ASSERT_NE(panel, nullptr);
    for (int i = 0; i < 10 && !panel->state().errorText(); ++i)
        QApplication::processEvents();
    EXPECT_EQ(panel->state().errorText(), std::string(players::noMidiOutputText));

    // While the panel sounds the row shows ■, and pressing it closes the panel.
    f.screen.state().quickPlay().setSounding(true);
    play = playButtonOf(f, "dstSlot_0");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->text(), "■");
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_FALSE(f.screen.state().quickPlay().style());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f.screen.findChild<players::QuickPlayPanel*>("quickPlayPanel"), nullptr);
}

TEST(MergeQuickPlay, FromTheHomeScreenARowsPanelShowsItsMixer)
{
    testing::PageContextFixture fx;
    shell::HomeScreen home(fx.context);
    home.resize(1500, 900);
    home.show();
    registerMergePages(home, std::make_shared<merge::MergeWorkspace>(fx.folder / "sesioni.json", false));
    ASSERT_TRUE(home.state().showPage("mergePa4x").ok());
    auto* page = dynamic_cast<MergeScreen*>(home.pageWidget("mergePa4x"));
    ASSERT_NE(page, nullptr);
    testing::writeCopyPair(fx.folder / "A.SET", fx.folder / "B.SET");
    for (const auto& [button, folder] : {std::pair{"srcOpen", "B.SET"}, std::pair{"dstOpen", "A.SET"}}) {
        fx.fileDialogs.answerNext((fx.folder / folder).string());
        QTest::mouseClick(page->findChild<QAbstractButton*>(button), Qt::LeftButton);
    }
    auto* slot = page->findChild<QWidget*>("dstSlot_0");
    ASSERT_NE(slot, nullptr);
    QTest::mouseClick(slot->findChild<QPushButton*>("rowPlay"), Qt::LeftButton);
    auto* panel = page->findChild<players::QuickPlayPanel*>("quickPlayPanel");
    ASSERT_NE(panel, nullptr);
    QApplication::processEvents();
    QTest::mouseClick(panel->findChild<QPushButton*>("fastMixer"), Qt::LeftButton);
    EXPECT_TRUE(panel->state().mixerShown());
    ASSERT_TRUE(panel->findChild<QWidget*>("fastMixerRow")->isVisible());
    EXPECT_TRUE(panel->findChild<QSlider*>("fastMaster")->isVisible());
    EXPECT_TRUE(testing::saveScreenshot(home, "merge-quick-play", "mixer"));
}

} // namespace
} // namespace brovane::merge_screens
