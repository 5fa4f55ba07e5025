#include "runner/app_window.h"

#include "app/app_api.h"
#include "platform/dynlib.h"
#include "platform/file_io.h"
#include "platform/instance_lock.h"

#include "testing/merge_copy_fixtures.h"
#include "testing/pa4x_pad_fixtures.h"
#include "testing/qt/screenshots.h"
#include "testing/scratch_folder.h"
#include "testing/sparse_banks.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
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
// with a damaged style bank in SET A, which the report names as SET A's fault.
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
    // The damage is SET A's own: named under its structure check, and no fault of the merge.
    EXPECT_EQ(exitCode, 0) << text;
    EXPECT_NE(text.find("WARN  structure SET A: a fault of the input, before the merge: "), std::string::npos) << text;
    EXPECT_EQ(text.find("FAIL"), std::string::npos) << text;
    EXPECT_NE(text.find("OK  structure SET B\n"), std::string::npos) << text;
}

std::string fileText(const fs::path& file);

// The self-test as its own process, and the most memory that process held (its peak resident size).
std::int64_t selfTestPeakBytes(const fs::path& setA, const fs::path& setB, const fs::path& report)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(BROVANE_RUNNER, BROVANE_RUNNER, "--selftest", setA.c_str(), setB.c_str(), report.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return -1;
    return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

// The self-test over a pair whose sets also hold a Keyboard Set bank of 3 GiB and a damaged Pad bank of 1 GiB, a few
// kilobytes each on the disk: it refuses them unread and takes no more memory than over the same pair without them,
// give or take 64 MiB (the files' lengths would be gigabytes).
TEST(Runner, SelfTestOverBanksOfGigabytesTakesNoMoreMemoryThanWithoutThem)
{
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    testing::ScratchFolder scratch;
    testing::writeCopyPair(scratch / "A.SET", scratch / "B.SET");
    testing::writeCopyPair(scratch / "HA.SET", scratch / "HB.SET");
    for (const char* set : {"HA.SET", "HB.SET"}) {
        fs::create_directories(scratch / set / "KEYBOARDSET");
        fs::create_directories(scratch / set / "PAD");
        testing::writeCutBank(scratch / set / "KEYBOARDSET/USER02.PRF", testing::pa4xPadBank({{"Organ", 2}}, 12),
                              3072 * MiB);
        testing::writeCutBank(scratch / set / "PAD/USER09.PAD", testing::pa4xPadBank({{"Roll", 0}}), 1024 * MiB);
    }
    if (platform::allocatedBytes(scratch / "HA.SET/KEYBOARDSET/USER02.PRF") > MiB)
        GTEST_SKIP() << "the scratch folder's file system keeps no holes";
    const std::int64_t plain = selfTestPeakBytes(scratch / "A.SET", scratch / "B.SET", scratch / "plain.txt");
    const std::int64_t heavy = selfTestPeakBytes(scratch / "HA.SET", scratch / "HB.SET", scratch / "heavy.txt");
    ASSERT_GT(plain, 0);
    ASSERT_GT(heavy, 0) << fileText(scratch / "heavy.txt");
    EXPECT_LT(heavy - plain, static_cast<std::int64_t>(64 * MiB)) << fileText(scratch / "heavy.txt");
}

std::string fileText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The built program as a user starts it, over the given data folder, without a display.
void startProgram(QProcess& program, const fs::path& data)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("BROVANE_DATA", QString::fromStdString(data.string()));
    environment.insert("BROVANE_TEST_MODE", "1");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.start(BROVANE_RUNNER, {});
    program.waitForStarted(30000);
}

// Waits, a bounded number of rounds, until another process holds the folder's lock or the program ended.
bool waitForTheLock(QProcess& program, const fs::path& data)
{
    for (int round = 0; round < 1200; ++round) {
        if (platform::instanceLockHeldElsewhere(data))
            return true;
        if (program.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(50);
    }
    return false;
}

// Two programs on one data folder: the first sits at its offer to replay an interrupted session; the second says,
// in the user's language, that the folder is in use, and touches neither the journal nor the settings. Once the
// first is gone, even killed, the next start takes the folder and may offer the session again.
TEST(Runner, ASecondProgramOnOneDataFolderIsRefusedAndLeavesTheFirstsJournalAlone)
{
    testing::ScratchFolder scratch;
    const fs::path data = scratch / "data";
    fs::create_directories(data);
    {
        std::ofstream journal(data / "sesioni.json", std::ios::binary);
        journal << R"({"clean": false, "ops": [{"op": "newA"}, {"op": "rename", "bank": "USER01.STY", "slot": 0,)"
                   R"( "name": "Live"}]})";
        std::ofstream settings(data / "cilesimet.json", std::ios::binary);
        settings << R"({"language": "en"})";
    }
    const std::string journalBefore = fileText(data / "sesioni.json");
    const std::string settingsBefore = fileText(data / "cilesimet.json");

    QProcess first;
    startProgram(first, data);
    ASSERT_TRUE(waitForTheLock(first, data)) << first.readAllStandardError().toStdString();

    QProcess second;
    startProgram(second, data);
    std::string said;
    for (int round = 0; round < 1200 && said.find("already open") == std::string::npos; ++round) {
        if (!second.waitForReadyRead(50) && second.state() == QProcess::NotRunning)
            break;
        said += second.readAllStandardError().toStdString();
    }
    EXPECT_NE(said.find("Brovane is already open with this data folder: " + data.string()), std::string::npos) << said;
    // Its message box waits for a click nobody gives here.
    second.kill();
    second.waitForFinished(30000);
    EXPECT_EQ(fileText(data / "sesioni.json"), journalBefore);
    EXPECT_EQ(fileText(data / "cilesimet.json"), settingsBefore);
    EXPECT_EQ(first.state(), QProcess::Running);

    // A crash of the first leaves the folder free for the next start.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(30000));
    QProcess third;
    startProgram(third, data);
    EXPECT_TRUE(waitForTheLock(third, data)) << third.readAllStandardError().toStdString();
    EXPECT_EQ(third.readAllStandardError().toStdString().find("already open"), std::string::npos);
    third.kill();
    third.waitForFinished(30000);
    EXPECT_EQ(fileText(data / "sesioni.json"), journalBefore);
}

} // namespace
} // namespace brovane::runner
