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
    fs::create_directories(folder);
    const QString report = QString::fromStdString((folder / "raporti.txt").string());
    const QString setA = BROVANE_CORPUS_DIR "/korg-pa/styles/pa600/simple_maqsum.SET";
    const QString setB = BROVANE_CORPUS_DIR "/korg-pa/sounds/pa600/dk_with9samples.SET";
    QProcess run;
    run.start(BROVANE_RUNNER, {"--selftest", setA, setB, report});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    std::ifstream in(folder / "raporti.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* line : {"OK  open SET A\n", "OK  save SET A\n", "OK  verify SET A\n", "OK  verify SET B\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;

    // A folder that is no set fails its checks and the run.
    fs::create_directories(folder / "empty");
    QProcess bad;
    bad.start(BROVANE_RUNNER, {"--selftest", QString::fromStdString((folder / "empty").string()), setB, report});
    ASSERT_TRUE(bad.waitForFinished(60000));
    EXPECT_EQ(bad.exitCode(), 1);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace brovane::runner
