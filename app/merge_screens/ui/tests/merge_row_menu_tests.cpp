// A row's context menu on the Merge pages: its entries per row kind with the hooks of screens still to come disabled,
// the where-used dialog, the move dialog's slot checks and a move through the menu. A screenshot of each.
#include "app/merge_screens/ui/tests/screen_fixture.h"

#include "app/merge/set_sound_index.h"
#include "app/players/ui/element_player_panel.h"

#include "testing/pa5x_kst_fixture.h"
#include "testing/qt/next_popup.h"
#include "testing/sound_usage_fixtures.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

using bt::onNextDialog;
using bt::onNextPopup;

struct Entry {
    std::string value;
    bool enabled = false;
    friend bool operator==(const Entry&, const Entry&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Entry& e)
    {
        return out << e.value << (e.enabled ? "" : " (off)");
    }
};

struct MenuScreen : test::ScreenFixture {
    explicit MenuScreen(MergePageKind kind = MergePageKind::pa4x) : ScreenFixture(kind, {1500, 900}, "merge-menu") {}

    // Right-clicks the tile of that slot and hands the menu that comes up to `act`.
    void openMenu(bool leftSide, int slot, std::function<void(QMenu&)> act)
    {
        const QString name = QString(leftSide ? "src" : "dst") + "Slot_" + QString::number(slot);
        auto* tile = find<QWidget>(name);
        ASSERT_NE(tile, nullptr);
        bool shown = false;
        onNextPopup([&shown, act = std::move(act)](QMenu& menu) {
            shown = true;
            act(menu);
        });
        const QPoint at = tile->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tile->mapToGlobal(at));
        QApplication::sendEvent(tile, &event);
        EXPECT_TRUE(shown) << name.toStdString();
    }
    // The entries of the menu of that slot, then the menu closed without a choice; its look as `shot`.
    std::vector<Entry> entriesOf(bool leftSide, int slot, const std::string& shot = {})
    {
        std::vector<Entry> entries;
        openMenu(leftSide, slot, [&](QMenu& menu) {
            for (const QAction* action : menu.actions())
                entries.push_back({action->objectName().toStdString(), action->isEnabled()});
            if (!shot.empty()) {
                EXPECT_TRUE(testing::saveScreenshot(menu, shotPage, shot));
            }
            menu.close();
        });
        return entries;
    }
    void choose(QMenu& menu, const QString& value)
    {
        auto* action = menu.findChild<QAction*>(value);
        ASSERT_NE(action, nullptr) << value.toStdString();
        ASSERT_TRUE(action->isEnabled()) << value.toStdString();
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
    }
    QString status() { return find<QLabel>("studioMessage")->text(); }
    // Chooses rows of the right side's shown bank by their slots.
    void chooseRight(const std::vector<int>& slots)
    {
        MergeScreenState& state = screen.state();
        const SoundListItem* group = state.buildPane(false).selectedGroup();
        ASSERT_NE(group, nullptr);
        state.panes().pane(false).selection.clear();
        for (const ElementListItem& row : group->items)
            if (std::find(slots.begin(), slots.end(), row.slot) != slots.end())
                state.panes().pane(false).selection.insert(merge::entryRefKey(row));
        state.refresh();
    }
};

TEST(MergeRowMenu, OffersEachRowItsEntriesInOrderWithLaterScreensDisabled)
{
    MenuScreen f;
    test::writeSoundSet(f.context.folder / "B.SET");
    test::writeSoundSet(f.context.folder / "A.SET");
    f.open("srcOpen", f.context.folder / "B.SET");
    f.open("dstOpen", f.context.folder / "A.SET");

    // A style of SET A.
    EXPECT_EQ(
        f.entriesOf(false, 0, "menu-right-pa4x-style"),
        (std::vector<Entry>{{"play", true}, {"rename", true}, {"delete", true}, {"purge", true}, {"move", true}}));
    EXPECT_EQ(f.entriesOf(true, 0), (std::vector<Entry>{{"play", true}, {"copy", true}}));
    // A style that does not decode says so instead of playing.
    f.openMenu(true, 0, [&f](QMenu& menu) { f.choose(menu, "play"); });
    EXPECT_EQ(f.status(), "\"B1S1\" nuk lexohet: Chunk overrun at 0");

    f.click("cat_sound");
    // A Sound of SET B: where-used is the page's; the Sound viewer and the synth library come later.
    EXPECT_EQ(f.entriesOf(true, 0, "menu-left-sound"),
              (std::vector<Entry>{{"info", true}, {"edit", false}, {"copy", true}}));
    // An empty slot has no menu.
    auto* empty = f.find<QWidget>("srcSlot_7");
    EXPECT_EQ(empty->contextMenuPolicy(), Qt::DefaultContextMenu);
}

TEST(MergeRowMenu, StylePlayOpensThePlayerCardAndTheSynthPlaysSetAAfterwards)
{
    MenuScreen f;
    for (const char* name : {"A.SET", "B.SET"})
        bt::writeTree(f.context.folder / name, bt::usageSetFiles());
    f.open("srcOpen", f.context.folder / "B.SET");
    f.open("dstOpen", f.context.folder / "A.SET");
    // "Style Play" of a style of SET B opens its player card; the synth plays SET B's Sounds meanwhile, SET A's after.
    bool played = false;
    onNextDialog("playerDialog", [&](QDialog& dialog) {
        played = true;
        EXPECT_EQ(dialog.windowTitle(), "Alpha");
        EXPECT_EQ(merge::currentSetSoundIndex(), f.workspace->setB().index);
        EXPECT_NE(dialog.findChild<players::ElementPlayerPanel*>(), nullptr);
        QTest::mouseClick(dialog.findChild<QAbstractButton*>("playerClose"), Qt::LeftButton);
    });
    f.openMenu(true, 0, [&f](QMenu& menu) { f.choose(menu, "play"); });
    EXPECT_TRUE(played) << f.status().toStdString();
    EXPECT_EQ(merge::currentSetSoundIndex(), f.workspace->setA().index);
}

TEST(MergeRowMenu, AQueuedRowOnThePa5xPageOffersOnlyToLeaveTheQueue)
{
    MenuScreen f(MergePageKind::pa5x);
    for (const char* name : {"Source.KST", "Show.KST"}) {
        bt::KstFolderSpec spec;
        spec.styles = {bt::typicalKstStyle(std::string(name).substr(0, 4) + " 1")};
        bt::writeKstFolder(f.context.folder / name, spec);
    }
    f.open("srcOpen", f.context.folder / "Source.KST");
    f.open("dstOpen", f.context.folder / "Show.KST");
    f.openMenu(true, 0, [&f](QMenu& menu) { f.choose(menu, "copy"); });
    ASSERT_EQ(f.screen.state().pendingEdits().pending().pendingCopies.size(), 1u) << f.status().toStdString();
    const int slot = f.screen.state().pendingEdits().pending().pendingCopies[0].slot;
    EXPECT_EQ(f.entriesOf(false, slot, "menu-pa5x-pending"), (std::vector<Entry>{{"play", false}, {"unpend", true}}));
    f.openMenu(false, slot, [&f](QMenu& menu) { f.choose(menu, "unpend"); });
    EXPECT_TRUE(f.screen.state().pendingEdits().pending().pendingCopies.empty());
    EXPECT_TRUE(f.find<QAbstractButton>("kstUndo")->isEnabled());

    // The move dialog of the Merge Pa5X page offers a new folder.
    f.chooseRight({0});
    bool asked = false;
    onNextDialog("moveDialog", [&](QDialog& dialog) {
        asked = true;
        EXPECT_NE(dialog.findChild<QLineEdit*>("moveNewBank"), nullptr);
        EXPECT_EQ(dialog.findChild<QLineEdit*>("moveSlot")->text(), "1");
        EXPECT_TRUE(testing::saveScreenshot(dialog, f.shotPage, "move-dialog-pa5x"));
        QTest::mouseClick(dialog.findChild<QAbstractButton*>("moveCancel"), Qt::LeftButton);
    });
    f.click("dstMove");
    EXPECT_TRUE(asked);
}

TEST(MergeRowMenu, WhereUsedListsThePlacesOfASound)
{
    MenuScreen f;
    bt::writeTree(f.context.folder / "A.SET", bt::usageSetFiles());
    f.open("dstOpen", f.context.folder / "A.SET");
    f.click("cat_sound");
    // USER01.PCG: Piano, Pad, Lead, Spare.
    bool shown = false;
    onNextDialog("usageDialog", [&](QDialog& dialog) {
        shown = true;
        EXPECT_EQ(dialog.windowTitle(), "Ku përdoret \"Lead\"");
        auto* list = dialog.findChild<QListWidget*>("usageList");
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 3);
        EXPECT_EQ(list->item(0)->text(), "Style USER01/2 \"Beta\"");
        EXPECT_EQ(list->size(), QSize(620, 420));
        EXPECT_TRUE(testing::saveScreenshot(dialog, f.shotPage, "where-used"));
        QTest::mouseClick(dialog.findChild<QAbstractButton*>("usageClose"), Qt::LeftButton);
    });
    f.openMenu(false, 2, [&f](QMenu& menu) { f.choose(menu, "info"); });
    EXPECT_TRUE(shown);

    onNextDialog("usageDialog", [&](QDialog& dialog) {
        EXPECT_EQ(dialog.findChild<QListWidget*>("usageList"), nullptr);
        EXPECT_EQ(dialog.findChild<QLabel*>("usageNone")->text(), "Nuk përdoret askund në këtë set.");
        dialog.reject();
    });
    f.openMenu(false, 3, [&f](QMenu& menu) { f.choose(menu, "info"); });
}

TEST(MergeRowMenu, MovesStylesThroughTheMenuAndTheDialogChecksTheSlot)
{
    MenuScreen f;
    bt::writeMergeFixtureSet(f.context.folder / "A.SET", 3, 5);
    f.open("dstOpen", f.context.folder / "A.SET");
    f.chooseRight({0, 1});
    ASSERT_EQ(f.screen.state().panes().pane(false).selection.size(), 2u);

    bool checked = false;
    onNextDialog("moveDialog", [&](QDialog& dialog) {
        auto* slot = dialog.findChild<QLineEdit*>("moveSlot");
        auto* bank = dialog.findChild<QComboBox*>("moveBank");
        EXPECT_EQ(dialog.findChild<QLineEdit*>("moveNewBank"), nullptr);
        EXPECT_EQ(bank->currentData().toString(), "USER01.STY");
        for (const char* bad : {"0", "-3", "49", "", "x"}) {
            slot->setText(bad);
            QTest::mouseClick(dialog.findChild<QAbstractButton*>("moveOk"), Qt::LeftButton);
            EXPECT_TRUE(dialog.isVisible()) << bad;
            EXPECT_EQ(dialog.findChild<QLabel*>("moveError")->text(), "Vendi duhet nga 1 deri 48.") << bad;
        }
        EXPECT_TRUE(testing::saveScreenshot(dialog, f.shotPage, "move-dialog-error"));
        bank->setCurrentIndex(bank->findData(QByteArray("USER02.STY")));
        slot->setText(" 17 ");
        checked = true;
        QTest::mouseClick(dialog.findChild<QAbstractButton*>("moveOk"), Qt::LeftButton);
    });
    f.openMenu(false, 1, [&f](QMenu& menu) { f.choose(menu, "move"); });
    EXPECT_TRUE(checked);

    const MergePaneState& pane = f.screen.state().panes().pane(false);
    const auto& groups = f.screen.state().elementsOfKind(false);
    ASSERT_GT(groups.size(), static_cast<std::size_t>(pane.bankIndex));
    EXPECT_EQ(groups[static_cast<std::size_t>(pane.bankIndex)].label, "USER02.STY");
    EXPECT_EQ(pane.slotPage, 2);
    EXPECT_TRUE(pane.selection.empty());
    EXPECT_EQ(f.status(), "U zhvendosën 2 elementë te USER02.STY. Kalon te seti kur shtyp Save Set As; Zhbëj e kthen.");
    EXPECT_NE(f.find<QWidget>("dstSlot_16")->findChild<QLabel*>("slotName")->text(), "— bosh —");
    f.shoot("moved-to-slot-17");
}

} // namespace
} // namespace brovane::merge_screens
