// Pads taken out of Pa5X styles into the work folder: each distinct name once, the set's own pads first, branches
// without MIDI and styles that do not read left out, every file a pad archive of the branch's children.
#include "app/convert/style_pads_link.h"

#include "app/formats/kst_archive.h"
#include "platform/temporary_folders.h"

#include "testing/pa5x_style_pad_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

namespace fs = std::filesystem;
namespace bt = brovane::testing;

formats::KstStyle styleAt(const std::string& fileName, std::optional<std::string> error = std::nullopt)
{
    formats::KstStyle style;
    style.name = fileName;
    style.fileName = fileName;
    style.error = std::move(error);
    return style;
}

TEST(StylePadsOut, EachDistinctPadIsWrittenOnceAsAPadArchiveInTheWorkFolder)
{
    bt::ScratchFolder scratch;
    const fs::path kst = scratch / "A.KST";
    bt::FileTree files{
        {"STYLE/User 01/000 A.stg", bt::kstStyleWithPads({{"Brass Hits"}, {"Strings"}, {"No Midi", false}})},
        {"STYLE/User 01/001 B.stg", bt::kstStyleWithPads({{" brass HITS "}, {"Choir"}})},
        {"STYLE/User 01/002 D.stg", bt::kstStyleWithPads({{"Lost"}}, "Other.scn")},
        {"STYLE/User 01/003 E.stg", bt::kstStyleWithPads({{"Broken"}})},
    };
    formats::ByteVector trailing = bt::kstStyleWithPads({{"Trailing"}});
    trailing.push_back(0);
    files["STYLE/User 02/000 C.stg"] = trailing;
    bt::writeTree(kst, files);

    formats::KstDocument document;
    document.path = kst;
    document.styles = {styleAt("STYLE/User 01/000 A.stg"),
                       styleAt("STYLE/User 01/001 B.stg"),
                       styleAt("STYLE/User 02/000 C.stg"),
                       styleAt("STYLE/User 01/002 D.stg"),
                       styleAt("STYLE/User 01/003 E.stg", "read earlier as broken"),
                       styleAt("STYLE/missing.stg")};

    struct Case {
        const char* name;
        std::vector<formats::KstFileRef> setPads;
        std::vector<std::string> taken;
    };
    const std::vector<Case> cases{
        {"no pads in the set", {}, {"Brass Hits", "Strings", "Choir"}},
        {"the set's own pad of that name", {{"BRASS hits", "PAD/User 01/BRASS hits.pdc"}}, {"Strings", "Choir"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::OwnTemporaryFolder work(kStylePadsWorkFolderPrefix, fs::temp_directory_path());
        document.padFiles = c.setPads;
        const formats::KstDocument result = withStylePads(document, work.path());
        ASSERT_EQ(result.padFiles.size(), c.setPads.size() + c.taken.size());
        for (std::size_t i = 0; i < c.setPads.size(); ++i)
            EXPECT_FALSE(result.padFiles[i].inWorkFolder);
        for (std::size_t i = 0; i < c.taken.size(); ++i) {
            const formats::KstFileRef& pad = result.padFiles[c.setPads.size() + i];
            EXPECT_EQ(pad.name, c.taken[i]);
            EXPECT_TRUE(pad.inWorkFolder);
            EXPECT_FALSE(pad.error);
            const fs::path expected = work.path() / "PAD" / "Style Pads" / ("000" + std::to_string(i) + ".pdc");
            EXPECT_EQ(fs::path(pad.relativePath), expected);
            const formats::KstNode root = formats::parseKstArchive(formats::readFileBytes(expected));
            EXPECT_EQ(root, formats::KstNode::root(bt::stylePadBranch({c.taken[i]}).children, 0x100));
        }
        EXPECT_EQ(bt::entryNames(work.path() / "PAD" / "Style Pads").size(), c.taken.size());
        EXPECT_EQ(result.styles.size(), document.styles.size());
    }
}

TEST(StylePadsOut, WithoutAnyPadToTakeTheDocumentStaysAsItIs)
{
    bt::ScratchFolder scratch;
    bt::writeTree(scratch / "A.KST", {{"STYLE/a.stg", bt::kstStyleWithPads({{"Kept"}})},
                                      {"STYLE/b.stg", bt::kstStyleWithPads({{"Silent", false}})}});
    formats::KstDocument document;
    document.path = scratch / "A.KST";
    document.styles = {styleAt("STYLE/a.stg"), styleAt("STYLE/b.stg")};
    document.padFiles = {{"kept", "PAD/User 01/kept.pdc"}};
    platform::OwnTemporaryFolder work(kStylePadsWorkFolderPrefix, fs::temp_directory_path());
    const formats::KstDocument result = withStylePads(document, work.path());
    EXPECT_EQ(result.padFiles.size(), 1u);
    EXPECT_FALSE(result.padFiles[0].inWorkFolder);
    EXPECT_TRUE(bt::entryNames(work.path()).empty());
}

} // namespace
} // namespace brovane::convert
