#include "platform/process.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace brovane::platform {
namespace {

namespace fs = std::filesystem;

TEST(Process, ArgumentsReachTheProgramAsTheyAreWithoutAShell)
{
    const fs::path folder = fs::temp_directory_path() / ("process-test-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // A shell would run the second command and create "pwned" instead of the one file named by the whole text.
    const std::string name = "a; touch pwned $(id) `id` > out";
    const auto touch = firstExecutable({"/usr/bin/touch", "/bin/touch"});
    ASSERT_TRUE(touch.has_value());
    const auto pid = spawnProgram(*touch, {(folder / name).string()});
    ASSERT_TRUE(pid.has_value());
    int status = 0;
    ASSERT_EQ(::waitpid(*pid, &status, 0), *pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::exists(folder / name));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    fs::remove_all(folder);
}

TEST(Process, OnlyAbsoluteExecutablePathsAndNothingInTestMode)
{
    EXPECT_FALSE(spawnProgram("touch", {"x"}).has_value()) << "a bare name is never looked up";
    const fs::path plain = fs::temp_directory_path() / ("process-plain-" + std::to_string(::getpid()));
    std::ofstream(plain) << "text\n";
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(firstExecutable({"touch", "/nonexistent/program", plain, "/bin/true"}), fs::path("/bin/true"));
    fs::remove(plain);
    EXPECT_FALSE(firstExecutable({"/nonexistent/a", "/tmp"}).has_value()) << "a folder is no program";

    const char* before = std::getenv("BROVANE_TEST_MODE");
    const std::string kept = before ? before : "";
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    EXPECT_FALSE(startProgram("/bin/true", {}));
    ::unsetenv("BROVANE_TEST_MODE");
    EXPECT_TRUE(startProgram("/bin/true", {}));
    if (before != nullptr)
        ::setenv("BROVANE_TEST_MODE", kept.c_str(), 1);
}

} // namespace
} // namespace brovane::platform
