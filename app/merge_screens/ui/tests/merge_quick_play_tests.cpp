// The play button of a style row on the Merge page: the quick play panel under the panes, and closed again.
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

TEST(MergeQuickPlay, ARowsPlayButtonOpensThePanelUnderThePanesAndASecondPressClosesIt)
{
    test::ScreenFixture f(MergePageKind::pa4x, {1500, 900}, "merge-quick-play");
    testing::writeCopyPair(f.context.folder / "A.SET", f.context.folder / "B.SET");
    f.open("srcOpen", f.context.folder / "B.SET");
    f.open("dstOpen", f.context.folder / "A.SET");
    QPushButton* play = playButtonOf(f, "dstSlot_0");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->text(), "▶");
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_TRUE(f.screen.state().quickPlay()) << f.screen.state().status().value_or("");
    auto* panel = f.find<players::QuickPlayPanel>("quickPlayPanel");
    ASSERT_NE(panel, nullptr);
    // Shown with the next frame, then it starts: it plays, or says in its problem line why it cannot.
    for (int i = 0; i < 10 && !panel->state().playing() && !panel->state().errorText(); ++i)
        QApplication::processEvents();
    EXPECT_FALSE(panel->state().style().elements.empty());
    ASSERT_TRUE(panel->state().playing() || panel->state().errorText());
    if (panel->state().errorText()) {
        EXPECT_TRUE(panel->findChild<QLabel*>("fastProblem")->isVisible());
    }
    f.shoot("panel-open");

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
