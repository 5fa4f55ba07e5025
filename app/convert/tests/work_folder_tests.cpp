// Work folders: made fresh for this user alone, gone with their contents when their owner lets go, and removed
// without ever following a link out of them.
#include "app/convert/work_folder.h"

#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

namespace fs = std::filesystem;
namespace bt = brovane::testing;

TEST(WorkFolder, IsPrivateAndGoesWithItsOwnerUnlessHandedOn)
{
    fs::path dropped;
    {
        WorkFolder folder("brpads");
        dropped = folder.path();
        EXPECT_EQ(dropped.parent_path(), fs::temp_directory_path());
        EXPECT_EQ(dropped.filename().string().rfind("brpads", 0), 0u);
        EXPECT_EQ(fs::status(dropped).permissions() & fs::perms::all, fs::perms::owner_all);
        bt::writeTree(dropped, {{"PAD/Style Pads/0000.pdc", bt::bytesOf("pad")}});
        EXPECT_NE(WorkFolder("brpads").path(), dropped); // never the same name twice
    }
    EXPECT_FALSE(fs::exists(dropped));

    fs::path kept;
    {
        WorkFolder folder("brovane_pcm_");
        kept = folder.release();
    }
    EXPECT_TRUE(fs::is_directory(kept));
    removeWorkFolder(kept);
    EXPECT_FALSE(fs::exists(kept));
}

TEST(WorkFolder, RemovalLeavesWhatALinkPointsAt)
{
    bt::ScratchFolder outside;
    bt::writeTree(outside.path(), {{"keep/me.txt", bt::bytesOf("the user's file")}});
    fs::path path;
    {
        WorkFolder folder("brovane_pcm_");
        path = folder.path();
        fs::create_directory_symlink(outside / "keep", path / "link");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_EQ(bt::readTree(outside.path()), (bt::FileTree{{"keep/me.txt", bt::bytesOf("the user's file")}}));

    // A link standing where the folder was is removed as a link.
    WorkFolder other("brovane_pcm_");
    const fs::path at = other.release();
    fs::remove(at);
    fs::create_directory_symlink(outside / "keep", at);
    removeWorkFolder(at);
    EXPECT_FALSE(fs::exists(fs::symlink_status(at)));
    EXPECT_TRUE(fs::exists(outside / "keep" / "me.txt"));
}

} // namespace
} // namespace brovane::convert
