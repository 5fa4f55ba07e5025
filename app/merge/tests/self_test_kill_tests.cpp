// A self-test killed with SIGKILL while it saves leaves its temporary folders behind; the next start removes them
// once no instance holds them, and the user's sets are never touched.
#include "app/formats/safe_folder_save.h"
#include "app/shell/app_modes.h"
#include "app/shell/app_settings.h"
#include "app/shell/leftovers.h"
#include "app/shell/self_test.h"
#include "platform/temporary_folders.h"
#include "testing/merge_copy_fixtures.h"
#include "testing/scoped_environment.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace brovane::merge {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

// Sets the folder's own time back by two days, so that its age cannot be what keeps the start from
// removing it. Called right before each removal, since a change inside a folder can renew its
// time.
void makeOld(const fs::path& folder)
{
    fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::hours(48));
}

TEST(SelfTestKill, ALeftoverOfAKilledSaveIsRemovedAtTheNextStartAndTheSetsStayAsTheyWere)
{
    bt::ScratchFolder scratch;
    bt::writeCopyPair(scratch / "A.SET", scratch / "B.SET");
    const bt::FileTree setA = bt::readTree(scratch / "A.SET");
    const bt::FileTree setB = bt::readTree(scratch / "B.SET");
    const fs::path temporary = scratch / "tmp";
    fs::create_directories(temporary);
    // The value is copied into a string, because the pointer from getenv may no longer hold after
    // setenv. The new TMPDIR is set before the fork, so parent and child use the same folder.
    const std::optional<std::string> oldTmp =
        std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    ::setenv("TMPDIR", temporary.c_str(), 1);
    const bt::ScopedEnvironment data("BROVANE_DATA", (scratch / "data").string());
    shell::AppSettings::resetShared(scratch / "data" / "cilesimet.json");

    // The pipe carries one byte that tells the parent the child is inside its save; no waiting by
    // time is needed.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        const auto options = shell::parseArguments({"--selftest", (scratch / "A.SET").string(),
                                                    (scratch / "B.SET").string(), (scratch / "raporti.txt").string()});
        std::ostringstream out, err;
        shell::runSelfTest(
            options,
            [&](const shell::SelfTestSets& sets, shell::SelfTestRun&) {
                // The callback does not return, so the save stays unfinished and its temporary
                // folder remains beside the target.
                formats::saveFolderSafely(sets.workFolder / "SAVED.SET", std::nullopt, [&](formats::FolderWriter& w) {
                    w.copyFile("STYLE/USER01.STY", sets.setA / "STYLE" / "USER01.STY");
                    // In the middle of the save: tell the test, then wait for the kill.
                    const char byte = 's';
                    // The child leaves by _exit, which runs no destructors; the copy of the
                    // scratch folder object it got from the fork must not delete the parent's
                    // files.
                    if (::write(ready[1], &byte, 1) != 1)
                        ::_exit(3);
                    for (;;)
                        ::pause();
                });
            },
            out, err);
        ::_exit(2);
    }
    ::close(ready[1]);
    char byte = 0;
    // Waits for the child's byte. The parent has closed its own writing end, so a child that ends
    // early gives 0 here instead of a wait without end.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    std::vector<fs::path> own;
    for (const auto& entry : fs::directory_iterator(temporary))
        own.push_back(entry.path());
    ASSERT_EQ(own.size(), 1u);
    const fs::path root = own.front();
    fs::path saving;
    for (const auto& entry : fs::directory_iterator(root / "work"))
        if (platform::isTemporarySaveFolderName(entry.path().filename().string()))
            saving = entry.path();
    ASSERT_FALSE(saving.empty());
    // While the run lives, its folders are held: even old, a start leaves them alone.
    EXPECT_TRUE(platform::temporaryFolderIsHeld(root));
    EXPECT_TRUE(platform::temporaryFolderIsHeld(saving));
    makeOld(root);
    EXPECT_TRUE(shell::removeOwnLeftovers().empty());
    EXPECT_TRUE(fs::exists(root));

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    // Waiting for the child makes sure that it is gone, and with it its hold on the folders,
    // before they are looked at.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));

    EXPECT_TRUE(fs::exists(saving)); // what a kill leaves
    EXPECT_FALSE(platform::temporaryFolderIsHeld(root));
    EXPECT_FALSE(platform::temporaryFolderIsHeld(saving));
    makeOld(root);
    // The save folder lies inside the root, so the root alone is reported.
    EXPECT_EQ(shell::removeOwnLeftovers(), std::vector<fs::path>{root});
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(bt::readTree(scratch / "A.SET"), setA);
    EXPECT_EQ(bt::readTree(scratch / "B.SET"), setB);

    // Moves the shared settings off the scratch folder, which is deleted when the test ends.
    shell::AppSettings::resetShared(scratch / "none.json");
    if (oldTmp)
        ::setenv("TMPDIR", oldTmp->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

} // namespace
} // namespace brovane::merge
