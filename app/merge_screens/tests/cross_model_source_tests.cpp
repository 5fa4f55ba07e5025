// The cross-model source of a Merge page on its own: what it holds while open, and the conversion folders it makes
// and takes away.
#include "app/merge_screens/cross_model_source.h"

#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::merge_screens {
namespace {

namespace fs = std::filesystem;

TEST(CrossModelSource, OpenHoldsTheSourceAndCloseForgetsIt)
{
    CrossModelSource source;
    EXPECT_FALSE(source.path());
    auto set = std::make_shared<const formats::SetDocument>(formats::newEmptySetDocument());
    source.open("/sets/Live.SET", nullptr, set, nullptr);
    ASSERT_TRUE(source.path());
    EXPECT_EQ(*source.path(), fs::path("/sets/Live.SET"));
    EXPECT_EQ(source.set(), set);
    EXPECT_EQ(source.kst(), nullptr);
    source.close();
    EXPECT_FALSE(source.path());
    EXPECT_EQ(source.set(), nullptr);
}

TEST(CrossModelSource, ConversionFoldersLieInTheWorkPlaceAndGoWithTheSourceButNotWhatTheyLinkTo)
{
    testing::ScratchFolder place;
    const fs::path outside = place.path() / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "keep.txt") << "kept";
    fs::path made;
    {
        CrossModelSource source;
        source.setWorkPlace(place.path());
        made = source.makeConversionFolder("brovane_cross_");
        EXPECT_EQ(made.parent_path(), place.path());
        EXPECT_TRUE(made.filename().string().starts_with("brovane_cross_"));
        EXPECT_EQ(source.conversionFolders(), std::vector<fs::path>{made});
        std::ofstream(made / "converted.bin") << "x";
        fs::create_directory_symlink(outside, made / "link");
        // Closing the source keeps the folders: a copy may still read from them.
        source.close();
        EXPECT_TRUE(fs::exists(made / "converted.bin"));
    }
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

} // namespace
} // namespace brovane::merge_screens
