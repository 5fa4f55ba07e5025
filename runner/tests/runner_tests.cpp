#include "runner/app_window.h"

#include "app/app_api.h"
#include "platform/dynlib.h"

#include "testing/merge_copy_fixtures.h"
#include "testing/qt/screenshots.h"
#include "testing/scratch_folder.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace brovane::runner {
namespace {

namespace fs = std::filesystem;

TEST(Runner, WindowTitleFollowsTheSynthArgument)
{
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{}, "Brovane"},
        {{"--bridge"}, "Brovane"},
        {{"--bridge", "--synth"}, "Vex Synth"},
        {{"--synth", "--bridge"}, "Vex Synth"},
        // Only the exact argument sets synth mode in the app; the title follows the same rule.
        {{"--synthesis"}, "Brovane"},
    };
    for (const auto& [args, title] : cases)
        EXPECT_EQ(windowTitleFor(args).toStdString(), title);
}

TEST(Runner, WindowOpensWholeOnTheScreenWithItsFrame)
{
    const QMargins frame(4, 32, 4, 4);
    const struct {
        QRect available;
        QRect window;
    } cases[] = {
        // Room to spare: the design size near the corner.
        {{0, 0, 1920, 1080}, {14, 42, 1280, 720}},
        // A screen of the design size: the frame fits only when the window gives up its frame's room.
        {{0, 0, 1280, 720}, {4, 32, 1272, 684}},
        // A panel along the top and a second screen to the left.
        {{-1280, 28, 1280, 772}, {-1276, 70, 1272, 720}},
        // Smaller than the design size either way.
        {{0, 0, 1024, 600}, {4, 32, 1016, 564}},
        // Room for the width and a few pixels of the origin only.
        {{0, 0, 1291, 800}, {7, 42, 1280, 720}},
    };
    for (const auto& c : cases) {
        const QRect got = AppWindow::startGeometry(c.available, frame);
        EXPECT_EQ(got, c.window) << c.available.width() << "x" << c.available.height();
        EXPECT_TRUE(c.available.contains(got.marginsAdded(frame)));
    }

    AppWindow window("Brovane");
    EXPECT_EQ(window.windowTitle(), "Brovane");
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(available.contains(window.geometry().marginsAdded(frame))) << window.width() << "x" << window.height();
}

// The app library as the runner loads it, in test mode over a data folder of the test's own.
struct AppLibrary {
    platform::DynamicLibrary library;
    BrovaneAppCommandLineFn commandLine = nullptr;
    BrovaneAppStartFn start = nullptr;

    void open(const testing::ScratchFolder& data)
    {
        ::setenv("BROVANE_DATA", data.path().c_str(), 1);
        ::setenv("BROVANE_TEST_MODE", "1", 1);
        ASSERT_TRUE(library.open(BROVANE_APP_LIBRARY)) << library.lastError();
        commandLine = library.function<BrovaneAppCommandLineFn>(BROVANE_APP_COMMAND_LINE);
        start = library.function<BrovaneAppStartFn>(BROVANE_APP_START);
        ASSERT_TRUE(commandLine && start);
    }
};

// "--synth": the window the app library fills is titled "Vex Synth" and shows the synth page alone.
TEST(Runner, TheSynthWindowShowsTheSynthPageAlone)
{
    testing::ScratchFolder scratch;
    AppLibrary app;
    ASSERT_NO_FATAL_FAILURE(app.open(scratch));
    const char* const args[] = {"--synth"};
    ASSERT_EQ(app.commandLine(1, args), -1);
    {
        AppWindow window(windowTitleFor({"--synth"}));
        ASSERT_EQ(app.start(&window), 0);
        window.show();
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents();
        EXPECT_EQ(window.windowTitle(), "Vex Synth");
        auto* page = window.findChild<QWidget*>("synthPage");
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->isVisible());
        for (auto* button : window.findChildren<QAbstractButton*>()) {
            if (button->objectName().startsWith("page:")) {
                EXPECT_FALSE(button->isVisible()) << button->objectName().toStdString();
            }
        }
    }
    QApplication::processEvents();
}

// Content that scrolls may lie partly out of view: it is not what a bar has to show whole.
bool insideScrollArea(const QWidget* widget)
{
    for (const QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(up) != nullptr)
            return true;
    return false;
}

// What a new user sees first: the whole program in a fresh data folder, at the window's first size and at 1920 x
// 1080, in every language the language box offers. Every button of the page bar and the home screen's tool strip
// shows its text whole, lies inside the window and is covered neither by a scroll bar nor by another widget.
TEST(Runner, FirstStartBarsReadWholeAtBothSizesInEveryLanguage)
{
    testing::ScratchFolder scratch;
    AppLibrary app;
    ASSERT_NO_FATAL_FAILURE(app.open(scratch));
    ASSERT_EQ(app.commandLine(0, nullptr), -1);
    {
        AppWindow window(windowTitleFor({}));
        ASSERT_EQ(app.start(&window), 0);
        window.show();
        const auto settle = [] {
            for (int i = 0; i < 10; ++i)
                QApplication::processEvents();
        };
        settle();
        auto* language = window.findChild<QComboBox*>("language");
        ASSERT_NE(language, nullptr);
        auto* pageBar = window.findChild<QWidget*>("pageBar");
        ASSERT_NE(pageBar, nullptr);
        const auto checkBars = [&](const std::string& where) {
            int pageButtons = 0;
            for (auto* button : window.findChildren<QAbstractButton*>()) {
                if (!button->isVisibleTo(&window) || insideScrollArea(button))
                    continue;
                pageButtons += button->objectName().startsWith("page:") ? 1 : 0;
                const std::string name =
                    where + " " + button->objectName().toStdString() + " \"" + button->text().toStdString() + "\"";
                EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->contentsRect().width())
                    << name;
                const QRect inWindow(button->mapTo(&window, QPoint(0, 0)), button->size());
                EXPECT_TRUE(window.rect().contains(inWindow)) << name;
                // Clipped by no parent and overlapped by no sibling: the button's whole rectangle can be painted.
                const QRect shown = button->visibleRegion().boundingRect();
                EXPECT_EQ(button->visibleRegion(), QRegion(button->rect()))
                    << name << ": " << shown.width() << "x" << shown.height() << " of " << button->width() << "x"
                    << button->height() << " can be seen";
                for (auto* bar : window.findChildren<QScrollBar*>()) {
                    if (!bar->isVisibleTo(&window))
                        continue;
                    const QRect barInWindow(bar->mapTo(&window, QPoint(0, 0)), bar->size());
                    EXPECT_FALSE(barInWindow.intersects(inWindow)) << name << " under a scroll bar";
                }
            }
            EXPECT_GE(pageButtons, 13) << where;
            // Nothing of the first screen is wider than the window: a sideways scroll bar would hide what is under it.
            for (auto* bar : window.findChildren<QScrollBar*>())
                EXPECT_FALSE(bar->isVisibleTo(&window) && bar->orientation() == Qt::Horizontal)
                    << where << " " << bar->parentWidget()->objectName().toStdString();
        };
        const std::pair<QSize, const char*> sizes[] = {{{1280, 720}, "home-first-start-1280x720"},
                                                       {{1920, 1080}, "home-1920x1080"}};
        const QString first = language->currentData().toString();
        EXPECT_EQ(first, "sq"); // the program's first language
        for (const auto& [size, shot] : sizes) {
            window.resize(size);
            settle();
            for (int index = 0; index < language->count(); ++index) {
                language->setCurrentIndex(index);
                settle();
                const std::string code = language->itemData(index).toString().toStdString();
                checkBars(std::string(shot) + " " + code);
                if (code == "sq" || (code == "en" && size.width() == 1280)) {
                    EXPECT_TRUE(testing::saveScreenshot(window, shot, code));
                }
            }
            language->setCurrentIndex(language->findData(first));
        }
    }
    QApplication::processEvents();
}

// The whole road: runner -> app library -> self-test, without a display.
TEST(Runner, SelfTestExitCodesThroughTheAppLibrary)
{
    QProcess usage;
    usage.start(BROVANE_RUNNER, {"--selftest", "only-one"});
    ASSERT_TRUE(usage.waitForFinished(30000));
    EXPECT_EQ(usage.exitCode(), 2);
    EXPECT_TRUE(usage.readAllStandardError().contains("--selftest"));

    if (!fs::is_directory(BROVANE_CORPUS_DIR "/korg-pa"))
        FAIL() << "the keyboard-written sets are not at " << BROVANE_CORPUS_DIR;
    const fs::path folder = fs::temp_directory_path() / ("brovane-runner-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const QString report = QString::fromStdString((folder / "raporti.txt").string());
    const QString setA = BROVANE_CORPUS_DIR "/korg-pa/styles/pa600/simple_maqsum.SET";
    const QString setB = BROVANE_CORPUS_DIR "/korg-pa/styles/pa600/chordtable1.SET";
    QProcess run;
    run.start(BROVANE_RUNNER, {"--selftest", setA, setB, report});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    std::ifstream in(folder / "raporti.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* line : {"OK  open SET A\n", "OK  save SET A\n", "OK  verify SET A\n", "OK  verify SET B\n",
                             "OK  plan a style bank of SET B into SET A\n", "OK  reopen and verify the merged set\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;

    // A folder that is no set fails its checks and the run.
    fs::create_directories(folder / "empty");
    QProcess bad;
    bad.start(BROVANE_RUNNER, {"--selftest", QString::fromStdString((folder / "empty").string()), setB, report});
    ASSERT_TRUE(bad.waitForFinished(60000));
    EXPECT_EQ(bad.exitCode(), 1);
    fs::remove_all(folder);
}

std::string runSelfTest(const fs::path& setA, const fs::path& setB, const fs::path& report, int& exitCode)
{
    QProcess run;
    run.start(BROVANE_RUNNER, {"--selftest", QString::fromStdString(setA.string()),
                               QString::fromStdString(setB.string()), QString::fromStdString(report.string())});
    EXPECT_TRUE(run.waitForFinished(60000));
    exitCode = run.exitCode();
    std::ifstream in(report);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Styles that bring USER Sounds, multisamples and samples along: the merge road with resources, then the same pair
// with a damaged style bank in SET A.
TEST(Runner, SelfTestWalksTheMergeRoadWithResources)
{
    testing::ScratchFolder scratch;
    testing::writeCopyPair(scratch / "A.SET", scratch / "B.SET");
    int exitCode = -1;
    std::string text = runSelfTest(scratch / "A.SET", scratch / "B.SET", scratch / "raporti.txt", exitCode);
    EXPECT_EQ(exitCode, 0) << text;
    for (const char* check :
         {"plan a style bank of SET B into SET A", "apply the plan", "undo the copy", "redo the copy",
          "plan again: every style is in SET A", "save the merged set", "reopen and verify the merged set"})
        EXPECT_NE(text.find(std::string("OK  ") + check + "\n"), std::string::npos) << check << " in\n" << text;

    testing::writeCopyPair(scratch / "DA.SET", scratch / "DB.SET", {.damagedBankInA = true});
    text = runSelfTest(scratch / "DA.SET", scratch / "DB.SET", scratch / "raporti2.txt", exitCode);
    EXPECT_EQ(exitCode, 1) << text;
    EXPECT_NE(text.find("FAIL  structure SET A: "), std::string::npos) << text;
    EXPECT_NE(text.find("OK  structure SET B\n"), std::string::npos) << text;
}

} // namespace
} // namespace brovane::runner
