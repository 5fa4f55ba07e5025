// The Vex Studio page from the home screen: the memory figures of a set and its saved report, the owner trace of two
// sets with its cards and list, failures in the tab's status, cancelled pickers, and a page closed mid-scan.
#include "app/analysis/ui/studio_tools_page.h"

#include "app/shell/text_helpers.h"
#include "app/shell/ui/home_screen.h"

#include "testing/qt/screenshots.h"
#include "testing/screens/held_task_runner.h"
#include "testing/screens/page_context_fixture.h"
#include "testing/sound_usage_fixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest/QTest>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace brovane::analysis {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

void settle()
{
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool shoot(QWidget& widget, const char* state)
{
    settle();
    const auto image = bt::saveScreenshot(widget, "studio", state);
    return image && bt::distinctColours(*image) > 2;
}

template <class T = QWidget> T* child(QWidget& parent, const QString& name)
{
    auto* widget = parent.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
}

void click(QWidget& parent, const QString& name)
{
    if (auto* button = child<QAbstractButton>(parent, name))
        QTest::mouseClick(button, Qt::LeftButton);
    settle();
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the event loop until done, for at most 20 s.
bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    settle();
    return done();
}

struct StudioFixture {
    StudioFixture()
    {
        registerStudioToolsPage(home, CATALOGUE_JOB_RUNNER);
        home.resize(1100, 720);
        home.show();
    }
    StudioToolsPage* open()
    {
        click(home, "page:vexStudio");
        return dynamic_cast<StudioToolsPage*>(home.pageWidget("vexStudio"));
    }
    fs::path writeSet(const std::string& name, const bt::FileTree& files)
    {
        const fs::path folder = fx.folder.path() / name;
        bt::writeTree(folder, files);
        return folder;
    }
    bt::PageContextFixture fx;
    shell::HomeScreen home{fx.context};
};

TEST(StudioToolsPage, MemoryTabScansASetShowsItsFiguresAndSavesTheReport)
{
    StudioFixture s;
    const fs::path set = s.writeSet("Usage.SET", bt::usageSetWithStraySamples());
    StudioToolsPage* page = s.open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->state().tab, StudioTab::catalogue);
    click(*page, "studioTabMem");
    EXPECT_EQ(child<QLabel>(*page, "studioToolTitle")->text(), "Optimizues memorie");
    EXPECT_EQ(page->findChild<QWidget*>("memSave"), nullptr);

    s.fx.fileDialogs.answerNext(set.string());
    click(*page, "memOpen");
    ASSERT_TRUE(page->state().memoryResult);
    EXPECT_EQ(s.fx.fileDialogs.requests().back().title, "Zgjidh setin (.SET ose .KST)");
    EXPECT_EQ(child<QLabel>(*page, "memSet")->text(), "Usage.SET · Pa4X");
    const MemoryScanResult& result = *page->state().memoryResult;
    EXPECT_EQ(child<QLabel>(*page, "memFreeValue")->text().toStdString(),
              shell::formatMemorySize(result.freeableBytes()));
    EXPECT_EQ(page->findChild<QLabel*>("memNoSoundValue")->parentWidget()->findChildren<QLabel*>().at(1)->text(),
              "2 samples pa asnjë Sound");
    EXPECT_EQ(child<QListWidget>(*page, "memList")->count(), 2);
    EXPECT_TRUE(shoot(s.home, "memory-figures"));

    // A cancelled picker keeps the result.
    s.fx.fileDialogs.answerNext(std::nullopt);
    click(*page, "memOpen");
    EXPECT_TRUE(page->state().memoryResult);

    const fs::path report = s.fx.folder.path() / "raport.txt";
    s.fx.fileDialogs.answerNext(report.string());
    click(*page, "memSave");
    EXPECT_EQ(s.fx.fileDialogs.requests().back().suggestedName, "Memoria e setit.txt");
    EXPECT_EQ(readText(report), memoryReportText(result));
    EXPECT_EQ(child<QLabel>(*page, "memStatus")->text().toStdString(), "U ruajt " + report.string() + ".");

    // A report into a folder that does not exist says so.
    s.fx.fileDialogs.answerNext((s.fx.folder.path() / "missing" / "r.txt").string());
    click(*page, "memSave");
    EXPECT_TRUE(child<QLabel>(*page, "memStatus")->text().startsWith("Gabim: "));

    // A folder that is no set: the error, and no result.
    s.fx.fileDialogs.answerNext((s.fx.folder.path() / "nowhere").string());
    click(*page, "memOpen");
    EXPECT_FALSE(page->state().memoryResult);
    EXPECT_TRUE(child<QLabel>(*page, "memStatus")->text().startsWith("Gabim: "));
    EXPECT_EQ(page->findChild<QWidget*>("memFree"), nullptr);
    EXPECT_TRUE(child<QPushButton>(*page, "memOpen")->isEnabled());
}

TEST(StudioToolsPage, TheMemoryListStopsAt300GroupsWhileTheReportHoldsThemAll)
{
    StudioFixture s;
    StudioToolsPage* page = s.open();
    ASSERT_NE(page, nullptr);
    MemoryScanResult result;
    result.setPath = "/sets/Big.SET";
    result.kind = "Pa4X";
    for (int i = 0; i < 301; ++i)
        result.duplicateGroups.push_back({{"S" + std::to_string(i), "RAM01.PCM", 1048576},
                                          {"S" + std::to_string(i), "RAM02.PCM", 1048576},
                                          {"T" + std::to_string(i), "RAM02.PCM", 1048576}});
    page->state().memoryResult = result;
    page->state().selectTab(StudioTab::memory);
    settle();
    auto* list = child<QListWidget>(*page, "memList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 300);
    const std::string report = memoryReportText(result);
    EXPECT_NE(report.find("= 1.0 MB: S300 (RAM01.PCM)  =  S300 (RAM02.PCM)  =  T300 (RAM02.PCM)\n"), std::string::npos);
    // A group's row: its excess, the distinct names, the copies' files.
    auto* first = list->itemWidget(list->item(0));
    ASSERT_NE(first, nullptr);
    QStringList texts;
    for (auto* label : first->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("2.0 MB")) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains("S0  =  T0")) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains("3 kopje: RAM01.PCM, RAM02.PCM, RAM02.PCM")) << texts.join("|").toStdString();
}

TEST(StudioToolsPage, OwnerTraceComparesTwoChosenSetsAndAFailureClearsTheResult)
{
    StudioFixture s;
    const fs::path mine = s.writeSet("Mine.SET", bt::usageSetFiles());
    const fs::path theirs = s.writeSet("Theirs.SET", bt::usageSetFiles());
    StudioToolsPage* page = s.open();
    ASSERT_NE(page, nullptr);
    click(*page, "studioTabOwn");
    EXPECT_FALSE(child<QPushButton>(*page, "ownRun")->isEnabled());
    s.fx.fileDialogs.answerNext(mine.string());
    click(*page, "ownMine");
    EXPECT_EQ(child<QPushButton>(*page, "ownMine")->text(), "Mine.SET");
    EXPECT_FALSE(child<QPushButton>(*page, "ownRun")->isEnabled());
    s.fx.fileDialogs.answerNext(std::nullopt);
    click(*page, "ownTheirs");
    EXPECT_EQ(child<QPushButton>(*page, "ownTheirs")->text(), "Seti tjetër");
    s.fx.fileDialogs.answerNext(theirs.string());
    click(*page, "ownTheirs");
    ASSERT_TRUE(child<QPushButton>(*page, "ownRun")->isEnabled());
    click(*page, "ownRun");
    ASSERT_TRUE(page->state().ownerTraceResult);
    const OwnerTraceResult& result = *page->state().ownerTraceResult;
    const std::string styles =
        std::to_string(result.styleMatches.size()) + " / " + std::to_string(result.mine.styles.size());
    EXPECT_EQ(child<QLabel>(*page, "ownStylesValue")->text().toStdString(), styles);
    EXPECT_EQ(child<QListWidget>(*page, "ownList")->count(),
              static_cast<int>(result.styleMatches.size() + result.soundMatches.size()));
    EXPECT_NE(page->findChild<QWidget*>("ownSave"), nullptr);
    EXPECT_NE(page->findChild<QWidget*>("ownHint"), nullptr);
    EXPECT_TRUE(shoot(s.home, "owner-trace-list"));

    const fs::path report = s.fx.folder.path() / "gjurme.txt";
    s.fx.fileDialogs.answerNext(report.string());
    click(*page, "ownSave");
    EXPECT_EQ(s.fx.fileDialogs.requests().back().suggestedName, "Gjurme pronari.txt");
    EXPECT_EQ(readText(report), ownerTraceReportText(result));

    fs::remove_all(theirs);
    click(*page, "ownRun");
    EXPECT_FALSE(page->state().ownerTraceResult);
    EXPECT_TRUE(child<QLabel>(*page, "ownStatus")->text().startsWith("Gabim: "));
    EXPECT_EQ(page->findChild<QWidget*>("ownStyles"), nullptr);
    EXPECT_EQ(page->findChild<QWidget*>("ownSave"), nullptr);
}

TEST(StudioToolsPage, CatalogueTabRendersDemosWithProgressStopsMidJobAndThenRunsToTheEnd)
{
    StudioFixture s;
    const fs::path set = s.writeSet("Usage.SET", bt::usageSetFiles());
    const fs::path out = s.fx.folder.path() / "out";
    StudioToolsPage* page = s.open();
    ASSERT_NE(page, nullptr);
    StudioToolsState& state = page->state();
    EXPECT_EQ(child<QLabel>(*page, "studioToolTitle")->text(), "Katalog shitjeje");
    EXPECT_EQ(page->findChild<QWidget*>("catList"), nullptr);

    s.fx.fileDialogs.answerNext(set.string());
    click(*page, "catSet");
    ASSERT_EQ(state.catalogueRows.size(), 3u);
    EXPECT_EQ(child<QLabel>(*page, "catStatus")->text(),
              "3 stile. Zgjidh cilat do në katalog dhe shtyp Krijo katalogun.");
    EXPECT_EQ(child<QLabel>(*page, "catSetName")->text(), "Usage.SET · Pa4X");
    EXPECT_EQ(child<QLabel>(*page, "catCountText")->text(), "3 të zgjedhura · rreth 8.2 MB");
    // Selecting with a filter touches only the rows shown.
    state.setCatalogueFilter("GAM");
    settle();
    EXPECT_EQ(child<QListWidget>(*page, "catList")->count(), 1);
    click(*page, "catNone");
    state.setCatalogueFilter("");
    settle();
    EXPECT_EQ(state.catalogueSelection, (std::set<int>{0, 1}));
    EXPECT_FALSE(child<QCheckBox>(*page, "catRow2")->isChecked());

    // Held after its first style: "Ndal" kills it there; the WAV stays, no page is written.
    const fs::path hold = s.fx.folder.path() / "go";
    qputenv("BROVANE_CATALOGUE_HOLD", QByteArray::fromStdString(hold.string()));
    s.fx.fileDialogs.answerNext(out.string());
    click(*page, "catCreate");
    EXPECT_EQ(s.fx.fileDialogs.requests().back().title, "Ku të ruhet katalogu?");
    EXPECT_TRUE(state.catalogueBusy);
    ASSERT_TRUE(waitUntil([&] { return state.catalogueStep >= 1 || !state.catalogueBusy; }));
    EXPECT_EQ(child<QLabel>(*page, "catStatus")->text(), "Demo 1 / 2: Alpha");
    EXPECT_EQ(child<QProgressBar>(*page, "catProgress")->value(), 1);
    EXPECT_TRUE(shoot(s.home, "catalogue-running"));
    click(*page, "catStop");
    qunsetenv("BROVANE_CATALOGUE_HOLD");
    EXPECT_FALSE(state.catalogueBusy);
    EXPECT_EQ(child<QLabel>(*page, "catStatus")->text(), "Krijimi i katalogut u ndal.");
    EXPECT_TRUE(fs::exists(out / "Usage Katalog" / "demo" / "001 Alpha.wav"));
    EXPECT_FALSE(fs::exists(out / "Usage Katalog" / "index.html"));
    EXPECT_EQ(page->findChild<QWidget*>("catOpen"), nullptr);
    std::ofstream(hold) << "go"; // nothing waits for it any more

    s.fx.fileDialogs.answerNext(out.string());
    click(*page, "catCreate");
    ASSERT_TRUE(waitUntil([&] { return !state.catalogueBusy; }));
    ASSERT_TRUE(state.catalogueHtmlPath);
    EXPECT_EQ(fs::path(*state.catalogueHtmlPath), out / "Usage Katalog 2" / "index.html");
    EXPECT_TRUE(child<QLabel>(*page, "catStatus")->text().startsWith("Katalogu u krijua me "));
    EXPECT_NE(page->findChild<QWidget*>("catOpen"), nullptr);
    click(*page, "catOpen"); // nothing is started in test mode
    EXPECT_TRUE(shoot(s.home, "catalogue-done"));
}

TEST(StudioToolsPage, LeavingThePageStopsARunningCatalogueJob)
{
    StudioFixture s;
    const fs::path set = s.writeSet("Usage.SET", bt::usageSetFiles());
    StudioToolsPage* page = s.open();
    ASSERT_NE(page, nullptr);
    s.fx.fileDialogs.answerNext(set.string());
    click(*page, "catSet");
    const fs::path hold = s.fx.folder.path() / "go";
    qputenv("BROVANE_CATALOGUE_HOLD", QByteArray::fromStdString(hold.string()));
    s.fx.fileDialogs.answerNext((s.fx.folder.path() / "out").string());
    click(*page, "catCreate");
    ASSERT_TRUE(waitUntil([&] { return page->state().catalogueStep >= 1 || !page->state().catalogueBusy; }));
    qunsetenv("BROVANE_CATALOGUE_HOLD");
    EXPECT_TRUE(page->state().catalogueJobRunning());
    click(s.home, "page:styles");
    EXPECT_FALSE(page->state().catalogueJobRunning());
    EXPECT_FALSE(page->state().catalogueBusy);
    EXPECT_EQ(page->state().catalogueStatus, "Krijimi i katalogut u ndal.");
    EXPECT_FALSE(fs::exists(s.fx.folder.path() / "out" / "Usage Katalog" / "index.html"));
    std::ofstream(hold) << "go";
}

TEST(StudioToolsPage, ACatalogueJobThatDiesEndsTheBusyStateWithItsError)
{
    bt::PageContextFixture fx;
    shell::HomeScreen home{fx.context};
    registerStudioToolsPage(home, (fx.folder.path() / "no-such-program").string().c_str());
    home.show();
    click(home, "page:vexStudio");
    auto* page = dynamic_cast<StudioToolsPage*>(home.pageWidget("vexStudio"));
    ASSERT_NE(page, nullptr);
    const fs::path set = fx.folder.path() / "Usage.SET";
    bt::writeTree(set, bt::usageSetFiles());
    fx.fileDialogs.answerNext(set.string());
    click(*page, "catSet");
    fx.fileDialogs.answerNext((fx.folder.path() / "out").string());
    click(*page, "catCreate");
    ASSERT_TRUE(waitUntil([&] { return !page->state().catalogueBusy; }));
    EXPECT_TRUE(child<QLabel>(*page, "catStatus")->text().startsWith("Gabim: "));
    EXPECT_FALSE(page->state().catalogueJobRunning());
}

TEST(StudioToolsState, ButtonsWaitForTheirOwnWorkAndAResultForAClosedPageIsDropped)
{
    bt::PageContextFixture fx;
    bt::HeldTaskRunner held;
    shell::PageContext context{fx.fileDialogs, fx.interaction,   held,          fx.uiThread, fx.settings,
                               fx.translator,  fx.context.modes, fx.context.log};
    const fs::path set = fx.folder.path() / "Usage.SET";
    bt::writeTree(set, bt::usageSetFiles());
    {
        StudioToolsState state(context);
        fx.fileDialogs.answerNext(set.string());
        state.runMemoryScan();
        EXPECT_TRUE(state.memoryBusy);
        EXPECT_EQ(state.memoryStatus, "Po analizohet memoria e setit...");
        state.runMemoryScan(); // no second picker while one scan runs
        EXPECT_EQ(fx.fileDialogs.requests().size(), 1u);
        // The owner trace is not held up by the memory scan.
        fx.fileDialogs.answerNext(set.string());
        state.pickMySet();
        fx.fileDialogs.answerNext(set.string());
        state.pickOtherSet();
        EXPECT_TRUE(state.canRunOwnerTrace());
        state.runOwnerTraceFromPage();
        EXPECT_FALSE(state.canRunOwnerTrace());
        held.runAll();
        EXPECT_FALSE(state.memoryBusy);
        EXPECT_TRUE(state.memoryResult);
        EXPECT_TRUE(state.ownerTraceResult);

        fx.fileDialogs.answerNext(set.string());
        state.runMemoryScan();
        EXPECT_FALSE(state.memoryResult);
    }
    held.runAll(); // the state has gone: nothing to show, nothing to crash on
}

} // namespace
} // namespace brovane::analysis
