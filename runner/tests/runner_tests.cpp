#include "runner/app_window.h"

#include <QProcess>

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

TEST(Runner, WindowGeometryInLogicalPixels)
{
    AppWindow window("Brovane");
    EXPECT_EQ(window.geometry(), QRect(10, 10, 1280, 720));
    EXPECT_EQ(window.windowTitle(), "Brovane");
}

// The whole road: runner -> app library -> self-test, without a display.
TEST(Runner, SelfTestExitCodesThroughTheAppLibrary)
{
    QProcess usage;
    usage.start(BROVANE_RUNNER, {"--selftest", "only-one"});
    ASSERT_TRUE(usage.waitForFinished(30000));
    EXPECT_EQ(usage.exitCode(), 2);
    EXPECT_TRUE(usage.readAllStandardError().contains("--selftest"));

    const fs::path folder = fs::temp_directory_path() / ("brovane-runner-" + std::to_string(::getpid()));
    fs::create_directories(folder / "A.SET");
    QProcess run;
    const QString report = QString::fromStdString((folder / "raporti.txt").string());
    const QString set = QString::fromStdString((folder / "A.SET").string());
    run.start(BROVANE_RUNNER, {"--selftest", set, set, report});
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    EXPECT_TRUE(fs::exists(folder / "raporti.txt"));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace brovane::runner
