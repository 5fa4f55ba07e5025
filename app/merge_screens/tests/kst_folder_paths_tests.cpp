// The joins below a KST folder refuse a path that leaves it, in the words the page has always shown, with the path
// as the value of the refusal's source text (a path with braces in it stays as it is).
#include "app/merge_screens/kst_folder_paths.h"

#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace brovane::merge_screens {
namespace {

namespace fs = std::filesystem;

TEST(KstFolderPaths, APathThatLeavesTheFolderIsRefusedByEveryJoin)
{
    brovane::testing::ScratchFolder scratch;
    const fs::path folder = scratch.path();
    const std::pair<const char*, std::function<void(std::string_view)>> joins[] = {
        {"confinedJoin", [&](std::string_view p) { (void)confinedJoin(folder, p); }},
        {"findIgnoringCase", [&](std::string_view p) { (void)findIgnoringCase(folder, p); }},
        {"spellingOnDisk", [&](std::string_view p) { (void)spellingOnDisk(folder, p); }},
    };
    for (const auto& [name, join] : joins) {
        for (const std::string path : {"../x.stg", "STYLE/../../x", "/etc/passwd", "../{p}/x"}) {
            SCOPED_TRACE(std::string(name) + " " + path);
            try {
                join(path);
                ADD_FAILURE() << "not refused";
            }
            catch (const shell::UserError& error) {
                EXPECT_EQ(std::string(error.what()), "Rruga del jashtë dosjes: " + path);
                EXPECT_EQ(error.source(), "Rruga del jashtë dosjes: {p}");
                EXPECT_EQ(error.params(), (shell::TextParams{{"p", path}}));
                EXPECT_EQ(shell::userErrorText(error), error.what());
            }
        }
    }
    // A path inside the folder joins.
    EXPECT_EQ(confinedJoin(folder, "STYLE/User 01/000 A.stg"), folder / "STYLE/User 01/000 A.stg");
}

} // namespace
} // namespace brovane::merge_screens
