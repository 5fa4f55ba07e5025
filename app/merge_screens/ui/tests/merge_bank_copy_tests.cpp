// "Copy Bank" on the Merge Pa4X page and "Copy Set i plotë" on the Merge Pa5X page, driven through their controls'
// keys, with a screenshot of each outcome.
#include "app/merge_screens/ui/tests/screen_fixture.h"

#include "app/merge/style_bank_ops.h"

#include "testing/merge_fixtures.h"
#include "testing/pa5x_kst_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;

struct BankScreen : test::ScreenFixture {
    explicit BankScreen(MergePageKind kind) : ScreenFixture(kind, {1500, 900}, "merge-actions") {}
    QString status() { return find<QLabel>("studioMessage")->text(); }
};

TEST(MergeBankCopy, Pa4xCopyBankMakesTheBankAndCopiesItsStyles)
{
    BankScreen f(MergePageKind::pa4x);
    bt::writeMergeFixtureSet(f.context.folder / "B.SET", 3, 4);
    bt::writeMergeFixtureSet(f.context.folder / "A.SET", 1, 2);
    f.open("srcOpen", f.context.folder / "B.SET");
    f.open("dstOpen", f.context.folder / "A.SET");
    f.click("srcBank_USER03.STY");
    ASSERT_TRUE(f.find<QAbstractButton>("srcCopyBank")->isEnabled());

    bool previewed = false;
    QTimer::singleShot(0, [&previewed] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* apply = dialog->findChild<QAbstractButton*>("mergeOk");
        ASSERT_NE(apply, nullptr);
        previewed = true;
        QTest::mouseClick(apply, Qt::LeftButton);
    });
    f.click("srcCopyBank");
    EXPECT_TRUE(previewed);
    EXPECT_EQ(f.status(), "Stile të kopjuara: 4. Kaluan edhe: 0 Sounds/Drum Kits, 0 drum samples, 0 multisamples, "
                          "0 samples.");
    const auto* bank = merge::findBank(*f.workspace->setA().document, "USER03.STY");
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->file.items.size(), 4u);
    EXPECT_EQ(f.workspace->undoJournal()->undoStack().front().label.text(), "Bankë e re USER03.STY");
    f.click("dstBank_USER03.STY");
    f.shoot("pa4x-copy-bank");

    // Two undos: the copy, then the bank.
    f.click("undo");
    EXPECT_TRUE(merge::findBank(*f.workspace->setA().document, "USER03.STY")->file.items.empty());
    f.click("undo");
    EXPECT_EQ(merge::findBank(*f.workspace->setA().document, "USER03.STY"), nullptr);
}

TEST(MergeBankCopy, Pa5xWholeSetIsQueuedAndOneUndoTakesItBack)
{
    BankScreen f(MergePageKind::pa5x);
    bt::KstFolderSpec source;
    for (int i = 0; i < 4; ++i)
        source.styles.push_back(bt::typicalKstStyle("Show " + std::to_string(i + 1), i));
    source.pads = {"Hit", "Fill"};
    source.keyboardSets = {"Live"};
    bt::writeKstFolder(f.context.folder / "Show.KST", source);
    bt::KstFolderSpec target;
    target.styles.push_back(bt::typicalKstStyle("Dance 1", 9));
    bt::writeKstFolder(f.context.folder / "Dance.KST", target);
    f.open("srcOpen", f.context.folder / "Show.KST");
    f.open("dstOpen", f.context.folder / "Dance.KST");

    ASSERT_TRUE(f.find<QAbstractButton>("srcCopySet")->isEnabled());
    f.click("srcCopySet");
    const int queued = static_cast<int>(f.screen.state().pendingEdits().pending().pendingCopies.size());
    EXPECT_GE(queued, 7);
    EXPECT_EQ(f.status(), QString::fromStdString(std::to_string(queued) + " elementë në pritje nga seti i plotë, me "
                                                                          "Sounds dhe samples që përdorin."));
    EXPECT_TRUE(f.find<QAbstractButton>("kstUndo")->isEnabled());
    f.shoot("pa5x-whole-set");

    f.click("kstUndo");
    EXPECT_TRUE(f.screen.state().pendingEdits().pending().pendingCopies.empty());
    EXPECT_FALSE(f.find<QAbstractButton>("kstUndo")->isEnabled());
}

} // namespace
} // namespace brovane::merge_screens
