// Copies from a set of the other model on the Merge pages, driven through the controls' keys, with the notes dialog
// and the outcome grabbed to screenshots.
#include "app/merge_screens/ui/tests/screen_fixture.h"

#include "app/merge_screens/cross_copy.h"
#include "app/shell/ui/qt_ui_thread.h"

#include "testing/pa4x_to_pa5x_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/pa5x_whole_set_fixture.h"
#include "testing/qt/wait.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

struct CrossScreen : test::ScreenFixture {
    explicit CrossScreen(MergePageKind kind) : ScreenFixture(kind, {1500, 900}, "merge-actions")
    {
        screen.state().crossSource().setWorkPlace(context.folder.path());
    }
    QString status() { return find<QLabel>("studioMessage")->text(); }
};

// The lines of the notes dialog open now, then closed with "Mbyll"; empty when none is open.
QStringList closeNotes(const std::string& shot = {})
{
    QStringList lines;
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || dialog->objectName() != "conversionNotesDialog")
        return lines;
    auto* area = dialog->findChild<QScrollArea*>("crossReport");
    EXPECT_NE(area, nullptr);
    if (area != nullptr) {
        EXPECT_EQ(area->size(), QSize(640, 360));
        for (const QLabel* line : area->findChildren<QLabel*>())
            lines << line->text();
    }
    if (!shot.empty()) {
        EXPECT_TRUE(bt::saveScreenshot(*dialog, "merge-actions", shot));
    }
    auto* ok = dialog->findChild<QAbstractButton*>("crossReportOk");
    EXPECT_NE(ok, nullptr);
    if (ok != nullptr) {
        QTest::mouseClick(ok, Qt::LeftButton);
    }
    return lines;
}

TEST(MergeCrossCopy, Pa5xPageQueuesPa4xStylesConvertedOnTheRightKst)
{
    CrossScreen f(MergePageKind::pa5x);
    bt::writePa5xTemplateSet(f.context.folder / "Template.KST");
    bt::writePa4xConversionSet(f.context.folder / "Live.SET");
    f.open("dstOpen", f.context.folder / "Template.KST");
    f.open("srcOpen", f.context.folder / "Live.SET");
    f.click("srcBank_USER01.STY");
    f.click("srcAll");
    ASSERT_EQ(f.find<QAbstractButton>("srcCopy")->text(), "Copy (2)");

    QStringList notes;
    QTimer::singleShot(0, [&notes] { notes = closeNotes(); });
    f.click("srcCopy");
    EXPECT_TRUE(notes.contains("Pad-i USER06/8 nuk u gjet te seti.")) << notes.join("\n").toStdString();
    EXPECT_EQ(f.screen.state().pendingEdits().pending().pendingCopies.size(), 2u);
    EXPECT_EQ(f.status(), "2 elementë në pritje: shtohen me gjithë burimet kur shtyp Save Set As. Konvertuar nga "
                          "Pa4X: 3 elementë; 0 s'kaluan.");
    f.shoot("pa5x-cross-queued");
}

TEST(MergeCrossCopy, TheEventLoopRunsWhileAConversionWorks)
{
    bt::PageContextFixture fx;
    shell::QtUiThread ui;
    shell::ThreadTaskRunner tasks(ui);
    shell::PageContext context{fx.fileDialogs, fx.interaction, tasks, ui, fx.settings, fx.translator, {}, {}};
    auto workspace = std::make_shared<merge::MergeWorkspace>(fx.folder / "sesioni.json", false);
    bt::writePa5xTemplateSet(fx.folder / "Template.KST");
    bt::writePa4xConversionSet(fx.folder / "Live.SET");
    {
        MergeScreen screen(MergePageKind::pa5x, workspace, context);
        screen.state().crossSource().setWorkPlace(fx.folder.path());
        screen.resize(1500, 900);
        screen.show();
        auto* busy = screen.findChild<QProgressBar*>("busyBar");
        const auto open = [&](const char* key, const fs::path& folder) {
            fx.fileDialogs.answerNext(folder.string());
            QTest::mouseClick(screen.findChild<QAbstractButton*>(key), Qt::LeftButton);
            BROVANE_WAIT_UNTIL(!busy->isVisible(), 10000);
        };
        open("dstOpen", fx.folder / "Template.KST");
        open("srcOpen", fx.folder / "Live.SET");
        QTest::mouseClick(screen.findChild<QAbstractButton*>("srcBank_USER01.STY"), Qt::LeftButton);
        QTest::mouseClick(screen.findChild<QAbstractButton*>("srcAll"), Qt::LeftButton);

        // The notes dialog that ends the copy is closed whenever it comes up.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] { closeNotes(); });
        closer.start(20);
        bool busyWhenFired = false;
        bool fired = false;
        QTimer::singleShot(0, [&] {
            fired = true;
            busyWhenFired = screen.state().busy();
        });
        QTest::mouseClick(screen.findChild<QAbstractButton*>("srcCopy"), Qt::LeftButton);
        EXPECT_TRUE(busy->isVisible());
        EXPECT_NE(screen.state().status()->find("Po konvertohen 2 elementë nga Pa4X në Pa5X"), std::string::npos);
        BROVANE_WAIT_UNTIL(fired, 5000);
        EXPECT_TRUE(busyWhenFired);
        BROVANE_WAIT_UNTIL(!busy->isVisible(), 30000);
        EXPECT_EQ(screen.state().pendingEdits().pending().pendingCopies.size(), 2u);
        tasks.waitForAll();
    }
}

TEST(MergeCrossCopy, Pa4xPageCopiesPa5xStylesAndShowsWhatDidNotCross)
{
    CrossScreen f(MergePageKind::pa4x);
    const fs::path setA = f.context.folder / "A.SET";
    bt::writePa4xConversionSet(setA);
    fs::remove_all(setA / "SOUND");
    const fs::path kst = f.context.folder / "Whole.KST";
    bt::writeWholePa5xSet(kst);
    // A style file that does not read: it is listed, chosen, and does not cross.
    bt::writeTree(kst, {{"STYLE/Favorite 02/3 Broken.stg", formats::ByteVector{1, 2, 3, 4}}});
    f.open("dstOpen", setA);
    f.open("srcOpen", kst);
    f.click("srcBank_Favorite 02");
    f.click("srcAll");
    ASSERT_EQ(f.find<QAbstractButton>("srcCopy")->text(), "Copy (3)");

    bool previewed = false;
    QStringList notes;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* apply = dialog->findChild<QAbstractButton*>("mergeOk");
        ASSERT_NE(apply, nullptr);
        previewed = true;
        // The notes come up once the copy is made.
        QTimer::singleShot(0, [&notes] { notes = closeNotes("cross-notes"); });
        QTest::mouseClick(apply, Qt::LeftButton);
    });
    f.click("srcCopy");
    EXPECT_TRUE(previewed);
    const std::string joined = notes.join("\n").toStdString();
    EXPECT_NE(joined.find("Broken"), std::string::npos) << joined;
    EXPECT_NE(joined.find(" lidhje me Pads USER u hoqën nga stilet: Pads e stilit nuk kalojnë te Merge PA4X."),
              std::string::npos)
        << joined;
    EXPECT_TRUE(f.status().contains("Konvertuar nga Pa5X:")) << f.status().toStdString();
    EXPECT_TRUE(f.status().endsWith("1 s'kaluan.")) << f.status().toStdString();
    f.shoot("pa4x-cross-copied");
}

} // namespace
} // namespace brovane::merge_screens
