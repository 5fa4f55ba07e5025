// What a user meets first on the Merge pages, through the keys: a set with a bank cut short, a folder that is no
// set, and Ctrl+Z / Ctrl+Y after a copy with the status line naming the step.
#include "app/merge/style_bank_ops.h"
#include "app/merge_screens/ui/merge_screen.h"
#include "app/merge_screens/ui/tests/screen_fixture.h"

#include "testing/merge_fixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

struct UsabilityScreen : test::ScreenFixture {
    explicit UsabilityScreen(MergePageKind kind) : ScreenFixture(kind, {1500, 900}, "merge-usability") {}
    std::string status() { return find<QLabel>("studioMessage")->toolTip().toStdString(); }
    std::vector<std::string> toldKeys() const
    {
        std::vector<std::string> keys;
        for (const shell::Message& message : context.interaction.told())
            keys.push_back(message.key);
        return keys;
    }
};

TEST(MergeUsability, ABankCutShortAndAFolderThatIsNoSetAreSaidAloud)
{
    UsabilityScreen f(MergePageKind::pa4x);
    const fs::path set = f.context.folder / "Cut.SET";
    bt::writeMergeFixtureSet(set, 2, 3);
    const fs::path bank = set / "STYLE" / "USER02.STY";
    fs::resize_file(bank, fs::file_size(bank) / 2);
    f.open("dstOpen", set);
    EXPECT_EQ(f.status().rfind("U ngarkua Cut.SET: 3 stile në 1 banka. 1 skedarë nuk u lexuan: STYLE/USER02.STY "
                               "(skedari mbaron para kohe (i cunguar ose i dëmtuar), te bajti ",
                               0),
              0U)
        << f.status();
    EXPECT_EQ(f.toldKeys(), std::vector<std::string>{"unreadFiles"});
    f.shoot("pa4x-bank-cut-short");

    const fs::path notes = f.context.folder / "notaset";
    fs::create_directories(notes);
    std::ofstream(notes / "readme.txt") << "notes";
    const auto setA = f.workspace->setA().document;
    f.open("dstOpen", notes);
    EXPECT_EQ(f.workspace->setA().document, setA) << "the set stays open";
    EXPECT_EQ(f.toldKeys(), (std::vector<std::string>{"unreadFiles", "notASet"}));
    EXPECT_EQ(f.status().rfind("Kjo dosje s'është set Korg PA4X", 0), 0U) << f.status();
    f.shoot("pa4x-folder-no-set");
}

TEST(MergeUsability, CtrlZAndCtrlYUndoAndRedoACopyAndTheStatusNamesTheStep)
{
    UsabilityScreen f(MergePageKind::pa4x);
    bt::writeMergeFixtureSet(f.context.folder / "B.SET", 3, 4);
    bt::writeMergeFixtureSet(f.context.folder / "A.SET", 1, 2);
    f.open("srcOpen", f.context.folder / "B.SET");
    f.open("dstOpen", f.context.folder / "A.SET");
    f.click("srcBank_USER03.STY");
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->findChild<QAbstractButton*>("mergeOk"), Qt::LeftButton);
    });
    f.click("srcCopyBank");
    const auto items = [&] {
        const auto* bank = merge::findBank(*f.workspace->setA().document, "USER03.STY");
        return bank ? static_cast<int>(bank->file.items.size()) : -1;
    };
    ASSERT_EQ(items(), 4);
    const std::string copyStep = *f.workspace->undoJournal()->undoLabel();

    QTest::keyClick(&f.screen, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(items(), 0);
    EXPECT_EQ(f.status(), "U zhbë: " + copyStep);
    f.shoot("pa4x-undo-status");
    QTest::keyClick(&f.screen, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(items(), 4);
    EXPECT_EQ(f.status(), "U ribë: " + copyStep);
    QTest::keyClick(&f.screen, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(items(), 4) << "nothing left to redo: the key does nothing";
}

} // namespace
} // namespace brovane::merge_screens
