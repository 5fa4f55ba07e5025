// The converter page driven through its keys, with screenshots of its states.
#include "app/convert/ui/converter_page.h"

#include "testing/merge_fixtures.h"
#include "testing/pa4x_to_pa5x_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/held_task_runner.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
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
    explicit PageFixture(ConverterReaders readers = {})
        : workspace(std::make_shared<merge::MergeWorkspace>(context.folder / "sesioni.json", false))
    {
        page = std::make_unique<ConverterPage>(workspace, context.context, nullptr, std::move(readers));
        page->resize(900, 760);
    }
    bt::PageContextFixture context;
    std::shared_ptr<merge::MergeWorkspace> workspace;
    std::unique_ptr<ConverterPage> page;
};

// Closes every set report that comes up, grabbing the first, while it runs.
struct ReportCloser {
    explicit ReportCloser(const char* screenshot)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, screenshot] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* close = w->findChild<QPushButton*>("reportClose");
                    close && w->isVisible() && w->objectName() == "reportDialog") {
                    titles.push_back(w->windowTitle().toStdString());
                    if (titles.size() == 1)
                        bt::saveScreenshot(*w, "converter", screenshot);
                    close->click();
                }
        });
        timer.start(0);
    }
    QTimer timer;
    std::vector<std::string> titles;
};

// SAVE pressed, and in its dialog the folder chosen, the target line checked and grabbed, and "Ruaj" pressed.
void saveThroughTheDialog(ConverterPage& page, bt::PageContextFixture& context, const fs::path& out,
                          const std::string& targets, const char* screenshot)
{
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* ok = w->findChild<QPushButton*>("convSaveOk");
            if (!ok || !w->isVisible() || w->objectName() != "convSaveDialog")
                continue;
            EXPECT_FALSE(ok->isEnabled()); // no folder yet
            context.fileDialogs.answerNext(out.string());
            QTest::mouseClick(w->findChild<QPushButton*>("convSaveFolder"), Qt::LeftButton);
            EXPECT_EQ(w->findChild<QLabel*>("convSaveTargets")->text().toStdString(), "Do të ruhet te: " + targets);
            bt::saveScreenshot(*w, "converter", screenshot);
            ok->click();
        }
    });
    QTest::mouseClick(child<QPushButton>(page, "convSave"), Qt::LeftButton);
}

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
    {
        ReportCloser closer("set-report");
        QTest::mouseClick(child<QPushButton>(page, "convStart"), Qt::LeftButton);
        EXPECT_EQ(closer.titles.size(), 1u);
    }
    EXPECT_EQ(child<QLabel>(page, "convMessage")->text(), "Konvertimi mbaroi. Shtyp SAVE për ta ruajtur.");
    ASSERT_TRUE(child<QPushButton>(page, "convSave")->isEnabled());
    EXPECT_TRUE(shoot(page, "converted"));

    const fs::path out = f.context.folder / "Out";
    fs::create_directories(out);
    saveThroughTheDialog(page, f.context, out, (out / "Live_Brovane.KST").string(), "save-dialog");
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

namespace brovane::convert {
namespace {

// A Pa5X set of 14 style folders (Ballads of 49 styles, then 13 of 10) and one pad folder, read without disk, and a
// Pa4X writer that makes an empty set with one report line per style; work folders go below `work`.
ConverterReaders bigPa5xSetReaders(const fs::path& work)
{
    ConverterReaders readers;
    readers.readKst = [](const fs::path& path) {
        formats::KstDocument kst;
        kst.path = path;
        std::vector<std::pair<std::string, int>> folders{{"Ballads", 49}};
        for (char c = 'b'; c < 'b' + 13; ++c)
            folders.push_back({std::string("Folder ") + c, 10});
        for (const auto& [folder, count] : folders)
            for (int i = 0; i < count; ++i) {
                formats::KstStyle style;
                style.name = folder + " " + std::to_string(i);
                style.fileName = "STYLE/" + folder + "/" + std::to_string(i) + " s.stg";
                kst.styles.push_back(style);
            }
        kst.padFiles.push_back({"Hit", "PAD/Hits/Hit.pdc", std::nullopt});
        return kst;
    };
    readers.analyseUsage = [](const formats::KstDocument& kst) {
        KstResourceUsage usage;
        usage.rows = kstUsageRowsOf(kst);
        return usage;
    };
    readers.writePa4x = [](const formats::KstDocument& kst, const formats::KorfItem&, const fs::path& target, bool,
                           const formats::SetDocument&, bool) {
        fs::create_directories(target / "STYLE");
        SetConversionReport report;
        for (const formats::KstStyle& style : kst.styles)
            report.convertedStyles.push_back("\"" + style.name + "\" \u2192 STYLE/USER01.STY");
        report.summaryLines.push_back("Sounds: 0");
        report.closingNotes.push_back("Provoje në organo.");
        return report;
    };
    readers.workPlace = work;
    fs::create_directories(work);
    return readers;
}

TEST(ConverterPage, APa5xSetSplitOverTwoSetsConvertsAndSavesThroughTheKeys)
{
    bt::ScratchFolder work;
    PageFixture f(bigPa5xSetReaders(work / "tmp"));
    ConverterPage& page = *f.page;
    bt::writeMergeFixtureSet(f.context.folder / "Template.SET", 1, 2);
    fs::create_directories(f.context.folder / "Big.KST");

    QTest::mouseClick(child<QPushButton>(page, "convToPa4x"), Qt::LeftButton);
    f.context.fileDialogs.answerNext((f.context.folder / "Big.KST").string());
    QTest::mouseClick(child<QPushButton>(page, "convOpen"), Qt::LeftButton);
    ASSERT_TRUE(child<QPushButton>(page, "convStart")->isVisibleTo(&page));
    ASSERT_TRUE(child<QPushButton>(page, "convStart")->isEnabled());
    EXPECT_TRUE(shoot(page, "opened-pa5x-overfull-table"));

    QTest::mouseClick(child<QPushButton>(page, "convAutoSplit"), Qt::LeftButton);
    ASSERT_EQ(page.state().outputSetCount(), 2);
    {
        ReportCloser closer("set-report-pa4x");
        QTest::mouseClick(child<QPushButton>(page, "convStart"), Qt::LeftButton);
        EXPECT_EQ(closer.titles.size(), 2u);
    }
    EXPECT_EQ(child<QLabel>(page, "convMessage")->text(),
              "Konvertimi mbaroi: 2 sete. Shtyp SAVE për t'i ruajtur të gjitha.");
    ASSERT_TRUE(child<QPushButton>(page, "convSave")->isEnabled());
    EXPECT_TRUE(shoot(page, "converted-to-pa4x"));

    const fs::path out = f.context.folder / "Out";
    fs::create_directories(out);
    saveThroughTheDialog(page, f.context, out,
                         (out / "Big_Brovane_1.SET").string() + ", " + (out / "Big_Brovane_2.SET").string(),
                         "save-dialog-pa4x");
    EXPECT_TRUE(fs::is_directory(out / "Big_Brovane_1.SET"));
    EXPECT_TRUE(fs::is_directory(out / "Big_Brovane_2.SET"));
    EXPECT_FALSE(child<QPushButton>(page, "convSave")->isEnabled());
}

TEST(ConverterPage, WhileARunIsOnEveryActionControlIsDisabled)
{
    bt::PageContextFixture fx;
    bt::HeldTaskRunner tasks;
    shell::PageContext context{fx.fileDialogs, fx.interaction, tasks, fx.uiThread, fx.settings, fx.translator, {}, {}};
    auto workspace = std::make_shared<merge::MergeWorkspace>(fx.folder / "sesioni.json", false);
    ConverterPage page(workspace, context, nullptr, bigPa5xSetReaders(fx.folder / "tmp"));
    page.resize(900, 760);
    bt::writeMergeFixtureSet(fx.folder / "Template.SET", 1, 2);
    fs::create_directories(fx.folder / "Big.KST");

    QTest::mouseClick(child<QPushButton>(page, "convToPa4x"), Qt::LeftButton);
    fx.fileDialogs.answerNext((fx.folder / "Big.KST").string());
    QTest::mouseClick(child<QPushButton>(page, "convOpen"), Qt::LeftButton);
    tasks.runAll(); // the read
    tasks.runAll(); // the accounting
    Q_EMIT child<QComboBox>(page, "convFolderList")->activated(0);
    QTest::mouseClick(child<QPushButton>(page, "convStart"), Qt::LeftButton);
    ASSERT_EQ(tasks.held(), 1u);

    QApplication::processEvents();
    int controls = 0;
    for (QWidget* control : page.findChildren<QWidget*>()) {
        if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QComboBox*>(control))
            continue;
        if (!control->isVisibleTo(&page))
            continue;
        ++controls;
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    }
    EXPECT_GT(controls, 20); // the page's own and the folder table's
    EXPECT_TRUE(child<QProgressBar>(page, "convProgress")->isVisibleTo(&page));
    EXPECT_TRUE(shoot(page, "busy"));

    {
        ReportCloser closer("set-report-busy-run");
        tasks.runAll();
    }
    EXPECT_TRUE(child<QPushButton>(page, "convOpen")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(page, "convSave")->isEnabled());
}

} // namespace
} // namespace brovane::convert
