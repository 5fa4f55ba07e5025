// The work folders of a conversion ("brovane_pcm_", "brpads"): made fresh for this user alone, gone with their
// contents when their owner lets go unless handed on, and removed without ever following a link out of them.
#include "platform/temporary_folders.h"

#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

namespace fs = std::filesystem;
namespace bt = brovane::testing;
using platform::OwnTemporaryFolder;

TEST(ConversionTemporaryFolder, IsPrivateAndGoesWithItsOwnerUnlessHandedOn)
{
    fs::path dropped;
    {
        OwnTemporaryFolder folder("brpads", fs::temp_directory_path());
        dropped = folder.path();
        EXPECT_EQ(dropped.filename().string().rfind("brpads", 0), 0u);
        EXPECT_EQ(fs::status(dropped).permissions() & fs::perms::all, fs::perms::owner_all);
        bt::writeTree(dropped, {{"PAD/Style Pads/0000.pdc", bt::bytesOf("pad")}});
    }
    EXPECT_FALSE(fs::exists(dropped));

    fs::path kept;
    {
        OwnTemporaryFolder folder("brovane_pcm_", fs::temp_directory_path());
        kept = folder.release();
    }
    EXPECT_TRUE(fs::is_directory(kept));
    fs::remove_all(kept);
}

TEST(ConversionTemporaryFolder, RemovalLeavesWhatALinkInsidePointsAt)
{
    bt::ScratchFolder outside;
    bt::writeTree(outside.path(), {{"keep/me.txt", bt::bytesOf("the user's file")}});
    fs::path path;
    {
        OwnTemporaryFolder folder("brovane_pcm_", fs::temp_directory_path());
        path = folder.path();
        fs::create_directory_symlink(outside / "keep", path / "link");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_EQ(bt::readTree(outside.path()), (bt::FileTree{{"keep/me.txt", bt::bytesOf("the user's file")}}));
}

} // namespace
} // namespace brovane::convert
