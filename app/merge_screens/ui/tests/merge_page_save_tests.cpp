// The end of the Merge Pa4X page's road: styles of SET B copied into SET A on the page, then "Pamja e detajuar", "Ruaj
// SET A si..." into a chosen folder under a typed name through the real name dialog, the report beside the saved set,
// the saved set read back from disk, and "Raporti i SET A". A screenshot of every state.
#include "app/merge_screens/ui/tests/screen_fixture.h"

#include "app/formats/set_document.h"
#include "app/merge/style_bank_ops.h"

#include "testing/merge_fixtures.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

// Runs `answer` on the modal dialog once it is open; `opened` says it came.
void whenDialogOpens(bool& opened, std::function<void(QDialog&)> answer)
{
    QTimer::singleShot(0, [&opened, answer = std::move(answer)] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "no dialog opened";
        opened = true;
        answer(*dialog);
    });
}

std::vector<std::string> styleNames(const formats::SetDocument& document, const std::string& bank)
{
    std::vector<std::string> names;
    for (const formats::StyleBank& b : document.banks)
        if (b.key == bank)
            for (const formats::KorfItem& style : b.file.items)
                names.push_back(merge::styleName(style));
    return names;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(MergePageSave, CopiedStylesAreSavedThroughTheDetailedWindowAndReported)
{
    test::ScreenFixture f(MergePageKind::pa4x, {1500, 900}, "merge-save");
    test::writeSoundSet(f.context.folder / "B.SET");
    bt::writeMergeFixtureSet(f.context.folder / "A.SET", 1, 2);
    f.open("srcOpen", f.context.folder / "B.SET");
    f.open("dstOpen", f.context.folder / "A.SET");
    f.click("srcBank_USER02.STY");
    f.click("srcAll");
    bool previewed = false;
    whenDialogOpens(previewed, [](QDialog& preview) {
        auto* apply = preview.findChild<QAbstractButton*>("mergeOk");
        ASSERT_NE(apply, nullptr);
        QTest::mouseClick(apply, Qt::LeftButton);
    });
    f.click("srcCopy");
    ASSERT_TRUE(previewed);
    const std::vector<std::string> merged{"B1S1", "B1S2", "B2S3", "B2S4", "B2S5", "B2S1", "B2S2"};
    ASSERT_EQ(styleNames(*f.workspace->setA().document, "USER01.STY"), merged);

    // "Pamja e detajuar" covers the page with the window over the same two sets.
    f.click("detailedMerge");
    QWidget* window = f.screen.detailedMerge();
    ASSERT_NE(window, nullptr);
    auto* save = window->findChild<QAbstractButton*>("saveSetA");
    auto* report = window->findChild<QAbstractButton*>("setReport");
    ASSERT_TRUE(save && report);
    EXPECT_EQ(save->text(), "Ruaj SET A si...");
    EXPECT_EQ(report->text(), "Raporti i SET A");
    EXPECT_TRUE(save->isEnabled());
    f.shoot("detailed");

    // "Ruaj SET A si...": the folder from the picker, the name typed over the proposal in the name dialog.
    const fs::path out = f.context.folder / "Dalje";
    fs::create_directories(out);
    f.context.fileDialogs.answerNext(out.string());
    bool named = false;
    whenDialogOpens(named, [](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), "setNameDialog");
        auto* name = dialog.findChild<QLineEdit*>("setName");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), "A_Brovane");
        name->setText(" Bashkuar ");
        EXPECT_TRUE(bt::saveScreenshot(dialog, "merge-save", "set-name"));
        QTest::mouseClick(dialog.findChild<QAbstractButton*>("save"), Qt::LeftButton);
    });
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(named);
    const fs::path target = out / "Bashkuar.SET";
    const auto& lines = f.workspace->logLines();
    const auto logged = [&lines](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(logged("U ruajt: " + target.string()));
    EXPECT_TRUE(logged("Verifikimi OK: SET-i u rihap dhe çdo stil përputhet"));
    f.shoot("saved");

    // The report beside the saved set names it and the copy.
    const fs::path reportFile = out / "Bashkuar.SET.brovane-raport.txt";
    ASSERT_TRUE(fs::exists(reportFile));
    EXPECT_TRUE(logged("Raporti: " + reportFile.string()));
    std::ifstream in(reportFile, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(contains(written, "Brovane — raporti i operacionit\nSET A: Bashkuar.SET (" + target.string() +
                                      ")\nStile gjithsej: 7\n"))
        << written;
    EXPECT_TRUE(contains(written, "USER02.STY/1 \"B2S1\" → USER01.STY/6\n"));

    // Read back from disk: the copied styles where the page put them, and nothing left of the original's place.
    const formats::SetDocument reread = formats::readSetDocument(target);
    EXPECT_EQ(styleNames(reread, "USER01.STY"), merged);
    EXPECT_TRUE(reread.warnings.empty());
    EXPECT_EQ(styleNames(formats::readSetDocument(f.context.folder / "A.SET"), "USER01.STY"),
              (std::vector<std::string>{"B1S1", "B1S2"}))
        << "the original stays as it was";

    // "Raporti i SET A": the open SET A, now the saved set under its new name, with every copied style.
    bool reported = false;
    whenDialogOpens(reported, [&merged](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), "textReportDialog");
        EXPECT_EQ(dialog.windowTitle(), "Raporti");
        auto* text = dialog.findChild<QPlainTextEdit*>("reportText");
        ASSERT_NE(text, nullptr);
        const std::string shown = text->toPlainText().toStdString();
        EXPECT_TRUE(contains(shown, "Brovane — raporti i SET-it\nSET: Bashkuar.SET")) << shown;
        EXPECT_TRUE(contains(shown, "Banka stilesh: 1, stile: 7\n"));
        EXPECT_TRUE(contains(shown, "\n== USER01.STY\n"));
        for (const std::string& name : merged)
            EXPECT_TRUE(contains(shown, name)) << name;
        EXPECT_TRUE(bt::saveScreenshot(dialog, "merge-save", "set-report"));
        QTest::mouseClick(dialog.findChild<QAbstractButton*>("close"), Qt::LeftButton);
    });
    QTest::mouseClick(report, Qt::LeftButton);
    EXPECT_TRUE(reported);
}

} // namespace
} // namespace brovane::merge_screens
