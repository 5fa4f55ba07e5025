/*
 * Exercises the search for VST3 modules against real folder trees. The first two tests lay out
 * bundles under a scratch folder, run gatherVst3Candidates over one or more roots and compare the
 * paths relative to that folder, so order and duplicates count as well as presence. The last one
 * checks the list of search folders that comes from HOME.
 */
#include "app/devices/vst3_candidates.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace brovane::devices {
namespace {

namespace fs = std::filesystem;

// Makes only the folder skeleton, with no module file inside, so a bundle is expected in the
// results on the strength of its folder alone.
void bundle(const fs::path& path)
{
    fs::create_directories(path / "Contents" / "x86_64-linux");
}

std::vector<std::string> relative(const std::vector<std::string>& paths, const fs::path& root)
{
    std::vector<std::string> out;
    for (const auto& p : paths)
        out.push_back(fs::path(p).lexically_relative(root).generic_string());
    return out;
}

TEST(Vst3Candidates, WalkFourFoldersDeepWithoutLinksOrTheBridge)
{
    testing::ScratchFolder scratch;
    const fs::path user = scratch / "user", system = scratch / "system", local = scratch / "local";
    // Four folders, a to d, lie above this bundle and it is expected; the next one has five above
    // it and must be absent.
    bundle(user / "a/b/c/d/Deep Four.vst3");
    bundle(user / "a/b/c/d/e/Deep Five.vst3");
    bundle(user / "Shouting.VST3");
    std::ofstream(user / "Single.vst3") << "a module file";
    bundle(user / "Brovane Bridge.vst3");
    bundle(system / "brovane BRIDGE.Vst3");
    bundle(system / "Alpha.vst3/Contents/Nested.vst3"); // inside a bundle: never entered
    bundle(local / "Zeta.vst3");
    fs::create_directories(user / "loop");
    fs::create_directory_symlink(user, user / "loop" / "back"); // a link: never followed
    // If this link were followed, Zeta would turn up a second time as user/elsewhere/Zeta.vst3.
    fs::create_directory_symlink(local, user / "elsewhere");
    std::ofstream(user / "notes.txt") << "x";

    // The roots go in as user, system, local but the result starts with local, so the order comes
    // from the paths. The missing root adds nothing and stops nothing.
    const auto found = gatherVst3Candidates({user, scratch / "missing", system, local});
    EXPECT_EQ(relative(found, scratch.path()),
              (std::vector<std::string>{"local/Zeta.vst3", "system/Alpha.vst3", "user/Shouting.VST3",
                                        "user/Single.vst3", "user/a/b/c/d/Deep Four.vst3"}));
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
}

TEST(Vst3Candidates, AnUnreadableFolderIsSkippedAndTheOthersGoOn)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    testing::ScratchFolder scratch;
    bundle(scratch / "closed/Hidden.vst3");
    bundle(scratch / "open/Seen.vst3");
    fs::permissions(scratch / "closed", fs::perms::none);
    const auto found = gatherVst3Candidates({scratch.path()});
    // Access is given back before the check, so the tree can be entered again whatever the
    // outcome.
    fs::permissions(scratch / "closed", fs::perms::owner_all);
    EXPECT_EQ(relative(found, scratch.path()), std::vector<std::string>{"open/Seen.vst3"});
}

TEST(Vst3Candidates, SearchFoldersFollowHome)
{
    ::setenv("HOME", "/home/player", 1);
    EXPECT_EQ(vst3SearchFolders(),
              (std::vector<fs::path>{"/home/player/.vst3", "/usr/lib/vst3", "/usr/local/lib/vst3"}));
}

} // namespace
} // namespace brovane::devices
