// Pads taken out of Pa5X styles into the work folder: each distinct name once, the set's own pads first, branches
// without MIDI and styles that do not read left out, every file a pad archive of the branch's children.
#include "app/convert/style_pads_link.h"

#include "app/convert/style_pads.h"
#include "app/formats/kst_archive.h"
#include "app/merge/style_bank_ops.h"
#include "platform/temporary_folders.h"

#include "testing/pa4x_pad_fixtures.h"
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

TEST(StylePadsLinked, ConvertedStylesPointAtTheirPadsInTheUserPadBanks)
{
    bt::ScratchFolder scratch;
    const fs::path kst = scratch / "A.KST";
    bt::writeTree(kst, {
                           {"STYLE/a.stg", bt::kstStyleWithPads({{"Brass Hits"}, {"Strings"}, {"Unknown"}})},
                           {"STYLE/b.stg", bt::kstStyleWithPads({{" brass hits"}, {"Choir"}, {"X"}, {"Y"}})},
                       });
    formats::SetDocument output = formats::newEmptySetDocument();
    formats::StyleBank& bank = output.banks.front();
    merge::putStyleAtSlot(bank.file, bt::pa4xStyleWithPadRecords(4), 0);
    merge::putStyleAtSlot(bank.file, bt::pa4xStyleWithPadRecords(2), 1);
    merge::putStyleAtSlot(bank.file, bt::pa4xStyleWithPadRecords(4), 2);
    const formats::KorfItem untouched = *bank.file.itemAtSlot(2);
    output.fileBytes["PAD/USER03.PAD"] =
        formats::SharedBytes(bt::pa4xPadBank({{"Other", 0}, {"Brass Hits", 2}, {"brass hits", 5}}, 22));
    output.fileBytes["PAD/FAVORITE01.PAD"] = formats::SharedBytes(bt::pa4xPadBank({{"Strings", 0}}, 30));

    SetConversionReport report;
    linkStylePads(formats::KstDocument{kst, {}, {}, {}, {}}, output,
                  {{"STYLE/a.stg", "USER01.STY", 0},
                   {"STYLE/b.stg", "USER01.STY", 1},
                   {"STYLE/missing.stg", "USER01.STY", 2},
                   {"STYLE/a.stg", "USER01.STY", 7},  // an empty slot: passed over
                   {"STYLE/a.stg", "USER09.STY", 0}}, // no such bank: none is made
                  report);

    const StylePadRef none{};
    const auto refs = [&](int slot) {
        std::vector<std::pair<int, int>> places;
        for (const StylePadRef& ref : stylePadRefs(*output.banks.front().file.itemAtSlot(slot)))
            places.emplace_back(ref.bank, ref.slot);
        return places;
    };
    // "Brass Hits" lies in USER03.PAD slot 2 (bank 22); the FAVORITE bank is never looked at.
    EXPECT_EQ(refs(0), (std::vector<std::pair<int, int>>{
                           {22, 2}, {none.bank, none.slot}, {none.bank, none.slot}, {none.bank, none.slot}}));
    EXPECT_EQ(refs(1), (std::vector<std::pair<int, int>>{{22, 2}, {none.bank, none.slot}}));
    const formats::KorfItem& kept = *output.banks.front().file.itemAtSlot(2);
    ASSERT_EQ(kept.entries.size(), untouched.entries.size());
    for (std::size_t i = 0; i < kept.entries.size(); ++i)
        EXPECT_TRUE(kept.entries[i].chunk == untouched.entries[i].chunk &&
                    kept.entries[i].record == untouched.entries[i].record);
    EXPECT_TRUE(output.banks.front().changed);
    EXPECT_EQ(output.banks.size(), 1u);
    ASSERT_EQ(report.details.size(), 2u);
    EXPECT_EQ(report.details[0].rfind("STYLE/missing.stg: Pads e stilit nuk u lidhën: ", 0), 0u) << report.details[0];
    // Linked: "Brass Hits" twice; not found: "Strings", "Unknown", "Choir" (the second style's 3rd and 4th names
    // have no assignment to go to and are not counted).
    EXPECT_EQ(report.details[1], "Pads të lidhura me stilet: 2. Pa gjetur te bankat: 3.");
}

TEST(StylePadsLinked, NoNamedPadWritesNoSummary)
{
    bt::ScratchFolder scratch;
    bt::writeTree(scratch / "A.KST", {{"STYLE/a.stg", bt::kstStyleWithPads({})}});
    formats::SetDocument output = formats::newEmptySetDocument();
    merge::putStyleAtSlot(output.banks.front().file, bt::pa4xStyleWithPadRecords(4), 0);
    SetConversionReport report;
    linkStylePads(formats::KstDocument{scratch / "A.KST", {}, {}, {}, {}}, output, {{"STYLE/a.stg", "USER01.STY", 0}},
                  report);
    EXPECT_TRUE(report.details.empty());
}

} // namespace
} // namespace brovane::convert
