// The converter page driven through its keys, with screenshots of its states.
#include "app/convert/ui/converter_page.h"

#include "testing/merge_fixtures.h"
#include "testing/pa4x_to_pa5x_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

// The page's layouts settle before it is grabbed, as they do between two events on screen.
bool shoot(QWidget& page, const char* state)
{
    QApplication::processEvents();
    return bt::saveScreenshot(page, "converter", state).has_value();
}

template <class T = QWidget> T* child(QWidget& parent, const QString& name)
{
    auto* widget = parent.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
}

struct PageFixture {
    PageFixture() : workspace(std::make_shared<merge::MergeWorkspace>(context.folder / "sesioni.json", false))
    {
        page = std::make_unique<ConverterPage>(workspace, context.context);
        page->resize(900, 760);
    }
    bt::PageContextFixture context;
    std::shared_ptr<merge::MergeWorkspace> workspace;
    std::unique_ptr<ConverterPage> page;
};

TEST(ConverterPage, EmptyPageInEachDirection)
{
    PageFixture f;
    ConverterPage& page = *f.page;
    EXPECT_EQ(child<QLabel>(page, "convHeading")->text(), "Hap setin Korg PA4X që do të konvertosh");
    EXPECT_TRUE(child<QPushButton>(page, "convToPa5x")->isChecked());
    EXPECT_EQ(child<QLabel>(page, "convTemplateLine")->text(), "Shablloni: duhet një set Korg PA5X");
    EXPECT_EQ(child<QPushButton>(page, "convTemplate")->text(), "Zgjidh");
    EXPECT_TRUE(child<QPushButton>(page, "convOpen")->isEnabled());
    EXPECT_EQ(child<QLabel>(page, "convStyleChoice")->text(), "pa zgjedhur");
    EXPECT_EQ(child<QPushButton>(page, "convSingleRun")->text(), "Konverto në Pa5X");
    EXPECT_FALSE(child<QPushButton>(page, "convSingleRun")->isEnabled());
    EXPECT_TRUE(shoot(page, "empty-to-pa5x"));

    QTest::mouseClick(child<QPushButton>(page, "convToPa4x"), Qt::LeftButton);
    EXPECT_FALSE(page.state().toPa5x());
    EXPECT_EQ(child<QLabel>(page, "convHeading")->text(), "Hap setin Korg PA5X që do të konvertosh");
    EXPECT_TRUE(child<QCheckBox>(page, "convKeepNames")->isVisibleTo(&page));
    EXPECT_TRUE(shoot(page, "empty-to-pa4x"));
}

TEST(ConverterPage, APa4xSetConvertsAndSavesThroughTheKeys)
{
    PageFixture f;
    ConverterPage& page = *f.page;
    bt::writePa4xConversionSet(f.context.folder / "Live.SET");
    bt::writePa5xTemplateSet(f.context.folder / "Template.KST");
    EXPECT_FALSE(child<QPushButton>(page, "convStart")->isEnabled());
    f.context.fileDialogs.answerNext((f.context.folder / "Live.SET").string());
    QTest::mouseClick(child<QPushButton>(page, "convOpen"), Qt::LeftButton);
    ASSERT_TRUE(child<QPushButton>(page, "convStart")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(page, "convSave")->isEnabled());
    EXPECT_TRUE(shoot(page, "opened-pa4x"));

    // the set report comes up once the run is done; close it as the user would
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* close = w->findChild<QPushButton*>("reportClose");
                close && w->isVisible() && w->objectName() == "reportDialog") {
                bt::saveScreenshot(*w, "converter", "set-report");
                close->click();
            }
    });
    QTest::mouseClick(child<QPushButton>(page, "convStart"), Qt::LeftButton);
    EXPECT_EQ(child<QLabel>(page, "convMessage")->text(), "Konvertimi mbaroi. Shtyp SAVE për ta ruajtur.");
    ASSERT_TRUE(child<QPushButton>(page, "convSave")->isEnabled());
    EXPECT_TRUE(shoot(page, "converted"));

    const fs::path out = f.context.folder / "Out";
    fs::create_directories(out);
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* ok = w->findChild<QPushButton*>("convSaveOk");
            if (!ok || !w->isVisible() || w->objectName() != "convSaveDialog")
                continue;
            EXPECT_FALSE(ok->isEnabled()); // no folder yet
            f.context.fileDialogs.answerNext(out.string());
            QTest::mouseClick(w->findChild<QPushButton*>("convSaveFolder"), Qt::LeftButton);
            EXPECT_EQ(w->findChild<QLabel*>("convSaveTargets")->text().toStdString(),
                      "Do të ruhet te: " + (out / "Live_Brovane.KST").string());
            bt::saveScreenshot(*w, "converter", "save-dialog");
            ok->click();
        }
    });
    QTest::mouseClick(child<QPushButton>(page, "convSave"), Qt::LeftButton);
    EXPECT_TRUE(fs::is_directory(out / "Live_Brovane.KST"));
    EXPECT_FALSE(child<QPushButton>(page, "convSave")->isEnabled());
}

TEST(ConverterPage, OpeningAPa5xSetShowsTheFolderTableAndItsChoicesWork)
{
    PageFixture f;
    ConverterPage& page = *f.page;
    bt::KstFolderSpec spec;
    for (int i = 0; i < 6; ++i)
        spec.styles.push_back(bt::typicalKstStyle("Ballad " + std::to_string(i), i));
    spec.pads = {"Brass Hits", "Hit 2"};
    spec.keyboardSets = {"Piano"};
    const fs::path kst = f.context.folder / "Live.KST";
    bt::writeKstFolder(kst, spec);
    bt::writeMergeFixtureSet(f.context.folder / "Template.SET", 1, 2);

    QTest::mouseClick(child<QPushButton>(page, "convToPa4x"), Qt::LeftButton);
    f.context.fileDialogs.answerNext(kst.string());
    QTest::mouseClick(child<QPushButton>(page, "convOpen"), Qt::LeftButton);
    EXPECT_EQ(child<QLabel>(page, "convHeading")->text(), "Live.KST");
    EXPECT_EQ(child<QLabel>(page, "convMessage")->text(), "U hap Live.KST: 6 stile.");
    EXPECT_EQ(child<QLabel>(page, "convTemplateLine")->text(), "Seti shabllon (vetëm struktura): Template.SET");
    ASSERT_TRUE(child(page, "convFolderTable")->isVisibleTo(&page));
    ASSERT_TRUE(page.state().stats().has_value());
    EXPECT_TRUE(child<QCheckBox>(page, "convRow:STYLE/User 01")->isChecked());
    EXPECT_TRUE(child<QPushButton>(page, "convAutoSplit")->isEnabled());
    EXPECT_FALSE(child<QProgressBar>(page, "convProgress")->isVisibleTo(&page));
    EXPECT_TRUE(shoot(page, "opened-pa5x-folder-table"));

    auto* count = child<QComboBox>(page, "convSplitCount");
    count->setCurrentIndex(1);
    Q_EMIT count->activated(1);
    EXPECT_EQ(page.state().outputSetCount(), 2);
    auto* padSet = child<QComboBox>(page, "convRowSet:PAD/User 01");
    ASSERT_NE(padSet, nullptr);
    EXPECT_EQ(padSet->currentText(), "Në çdo set");
    EXPECT_EQ(page.findChildren<QLabel*>("convLoad").size(), 2);

    child<QCheckBox>(page, "convRow:STYLE/User 01")->setChecked(false);
    EXPECT_TRUE(page.state().noStyleFolderChosen());
    EXPECT_EQ(page.state().setOfFolder("STYLE", "User 01"), 0);

    auto* folders = child<QComboBox>(page, "convFolderList");
    ASSERT_EQ(folders->count(), 1);
    Q_EMIT folders->activated(0);
    EXPECT_EQ(page.state().singleFolder(), "User 01");
    EXPECT_TRUE(child<QPushButton>(page, "convFolderClear")->isEnabled());
    EXPECT_TRUE(shoot(page, "opened-pa5x-two-sets"));
}

} // namespace
} // namespace brovane::convert
