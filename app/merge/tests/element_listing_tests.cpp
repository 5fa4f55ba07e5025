// The Merge lists of a Pa5X set and of a set's USER resources: slots from leading numbers with gaps kept, damaged
// files still listed, group order by code units, the slot counts and the pending rows.
#include "app/merge/element_listing.h"

#include "app/formats/kst_document.h"
#include "app/merge/resource_index.h"

#include "testing/merge_resource_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace brovane::merge {
namespace {

namespace bt = brovane::testing;

std::vector<std::string> labels(const std::vector<SoundListItem>& groups)
{
    std::vector<std::string> out;
    for (const auto& group : groups)
        out.push_back(group.label);
    return out;
}

// "slot:name" of every row of a group, pending rows marked with a star.
std::vector<std::string> rows(const SoundListItem& group)
{
    std::vector<std::string> out;
    for (const auto& row : group.items)
        out.push_back(std::to_string(row.slot) + ":" + row.name + (row.pending ? "*" : ""));
    return out;
}

// The row has no style or sound object behind it, so its kind is stated in explicitKind. The
// listings rely on that to pick their own rows out of a mixed list.
ElementListItem pendingRow(const std::string& group, int slot, const std::string& name, SetElementKind kind)
{
    ElementListItem row;
    row.group = group;
    row.slot = slot;
    row.name = name;
    row.pending = true;
    row.explicitKind = kind;
    return row;
}

TEST(ElementListing, KindsHaveTheirFoldersAndFolderKindsAreTheFileKinds)
{
    // A new kind changes this count and, if it is a folder kind, the list below as well.
    ASSERT_EQ(allSetElementKinds().size(), 15u);
    EXPECT_EQ(setElementFolder(SetElementKind::keyboardSet), "KEYBOARDSET");
    EXPECT_EQ(setElementFolder(SetElementKind::multisample), "MULTISMP");
    EXPECT_EQ(setElementFolder(SetElementKind::maxxAudioPreset), "MAXXAUDIOPRESET");
    std::vector<std::string> folderKinds;
    for (SetElementKind kind : allSetElementKinds()) {
        // Going from kind to name and back must end at the same kind, so no two kinds can share a
        // name.
        EXPECT_EQ(setElementKindFromName(setElementKindName(kind)), kind);
        if (isFolderKind(kind))
            folderKinds.emplace_back(setElementFolder(kind));
    }
    // The nine folder kinds are expected in the order allSetElementKinds gives them, so reordering
    // the kinds breaks this check too.
    EXPECT_EQ(folderKinds,
              (std::vector<std::string>{"CHORDSEQUENCE", "SONGBOOK", "GUITARPRESET", "VOICEPRESET", "MATRIXPRESET",
                                        "MAXXAUDIOPRESET", "MIDIPRESET", "QTPRESET", "GLOBAL"}));
}

TEST(ElementListing, LeadingSlotNumbers)
{
    // The number is the part of the file name before the first blank, and it counts only when it
    // is made of digits. Both kinds of slash end a folder. A sign, an empty part before a leading
    // blank and a number too large for an int all give -1, meaning no slot.
    const std::vector<std::pair<std::string, int>> cases = {
        {"05 Ballad.stg", 5}, {"Ballad.stg", -1},  {"STYLE/User 01/003 X.stg", 3}, {"STYLE\\User 01\\120 Y.stg", 120},
        {"007.stg", -1}, // the first piece is the whole name with its extension
        {"-3 Minus.stg", -1}, {"+3 Plus.stg", -1}, {"99999999999 Huge.stg", -1},   {" Blank.stg", -1},
    };
    for (const auto& [path, slot] : cases)
        EXPECT_EQ(leadingSlotNumber(path), slot) << path;
}

TEST(ElementListing, FileRowsTakeTheirNumberOrTheFirstGap)
{
    // Rows keep the order in which they were added, while slots are given out as each row arrives.
    // With 3 and 0 taken, C gets 1. D asks for 1, finds it used and gets 2.
    ElementGroups groups;
    groups.addFileRow("STYLE/User 01/03 A.stg", "A");
    groups.addFileRow("STYLE/User 01/03 B.stg", "B"); // repeats 3: the lowest free slot
    groups.addFileRow("STYLE/User 01/C.stg", "C");    // no number: the next gap
    groups.addFileRow("STYLE/User 01/01 D.stg", "D"); // already taken by C
    groups.addFileRow("STYLE/User 02/E.stg", "E");
    groups.addFileRow("STYLE/User 02/F.stg", "F");
    groups.addFileRow("Top.stg", "Top");
    // The arguments are the slot count a group has at least and the flag its groups carry.
    const auto result = groups.finish(300, true);
    // Groups are sorted by label, not by arrival, and a file outside any folder forms a group
    // under its own name.
    EXPECT_EQ(labels(result), (std::vector<std::string>{"Top.stg", "User 01", "User 02"}));
    EXPECT_EQ(rows(result[1]), (std::vector<std::string>{"3:A", "0:B", "1:C", "2:D"}));
    // Gaps are counted for each group separately, so E starts at 0 again.
    EXPECT_EQ(rows(result[2]), (std::vector<std::string>{"0:E", "1:F"}));
}

TEST(ElementListing, FolderFileRowsGroupBySubFolderOncePerPath)
{
    // Files lying directly in this folder form a group named after it. Those deeper down are
    // grouped by their path below it, so Live/Deep is a group beside Live and not inside it.
    ElementGroups groups("SONGBOOK");
    groups.addFolderFileRow("SONGBOOK/a.sbk");
    groups.addFolderFileRow("songbook/A.SBK"); // the same path in other letter case
    groups.addFolderFileRow("SONGBOOK/Live/b.sbl");
    groups.addFolderFileRow("SONGBOOK/Live/Deep/c.sbl");
    groups.addFolderFileRow("SONGBOOK/d.sbk");
    const auto result = groups.finish(128, false);
    EXPECT_EQ(labels(result), (std::vector<std::string>{"Live", "Live/Deep", "SONGBOOK"}));
    // The repeated path is dropped before it gets a slot: d.sbk has 1, not 2, and the row keeps
    // the spelling seen first.
    EXPECT_EQ(rows(result[2]), (std::vector<std::string>{"0:a.sbk", "1:d.sbk"}));
    EXPECT_EQ(result[0].items[0].file, "SONGBOOK/Live/b.sbl");
}

// A Pa5X folder on disk with regular content plus the odd files a listing has to cope with. It is
// read once for each test.
class KstListing : public ::testing::Test {
  protected:
    void SetUp() override
    {
        folder = scratch / "Fixture.KST";
        bt::KstFolderSpec spec;
        for (const char* name : {"Alpha", "Beta"})
            spec.styles.push_back(bt::typicalKstStyle(name));
        spec.pads = {"Hit"};
        spec.keyboardSets = {"Piano", "Strings"};
        bt::writeKstFolder(folder, spec);
        // A gap, a repeated number, a damaged archive, a folder in lower case and one beyond slot 300.
        bt::writeTree(folder, {
                                  {"STYLE/User 01/005 Gamma.stg", bt::kstStyleArchive(bt::typicalKstStyle("Gamma"))},
                                  {"STYLE/User 01/005 Delta.stg", bt::kstStyleArchive(bt::typicalKstStyle("Delta"))},
                                  {"STYLE/User 01/007 Broken.stg", bt::bytesOf("not an archive")},
                                  {"STYLE/user 01/Lower.stg", bt::kstStyleArchive(bt::typicalKstStyle("Lower"))},
                                  {"STYLE/User 02/350 Far.stg", bt::kstStyleArchive(bt::typicalKstStyle("Far"))},
                                  {"PAD/User 01/Damaged.pdc", bt::bytesOf("junk")},
                              });
        // The folder is read last, after all extra files are written, because the document holds
        // what was there at that moment.
        kst = std::make_shared<formats::KstDocument>(formats::readKstDocument(folder));
    }
    bt::ScratchFolder scratch;
    std::filesystem::path folder;
    std::shared_ptr<const formats::KstDocument> kst;
};

TEST_F(KstListing, StylesKeepGapsDamagedFilesAndCodeUnitOrder)
{
    const auto groups = listSetElements(SetElementKind::style, kst, nullptr, {});
    // Sorting goes by code units: 'U' (0x55) comes before 'u' (0x75), so the folder in lower case
    // is last and stays a group of its own.
    EXPECT_EQ(labels(groups), (std::vector<std::string>{"User 01", "User 02", "user 01"}));
    const auto& user01 = groups[0];
    // Delta and Gamma both ask for slot 5. Delta comes first and gets it; Gamma takes the lowest
    // free slot, which is 2 after Alpha and Beta. Broken keeps its 7, and 3, 4 and 6 stay empty.
    EXPECT_EQ(rows(user01), (std::vector<std::string>{"0:Alpha", "1:Beta", "5:Delta", "2:Gamma", "7:Broken"}));
    EXPECT_EQ(user01.slotCount, 300);
    EXPECT_TRUE(user01.flag);
    // A group made from a folder has no file of its own; each row names its archive instead.
    EXPECT_FALSE(user01.file);
    for (const auto& row : user01.items) {
        ASSERT_TRUE(row.kstStyle);
        EXPECT_EQ(row.kind(), SetElementKind::style);
        EXPECT_EQ(row.file, row.kstStyle->fileName);
    }
    EXPECT_TRUE(user01.items[4].kstStyle->error) << "the damaged style is listed with its error";
    // A group has at least 300 slots and grows when a row lies beyond them: slot 350 needs 351.
    EXPECT_EQ(groups[1].slotCount, 351);
    EXPECT_EQ(rows(groups[1]), (std::vector<std::string>{"350:Far"}));
    EXPECT_EQ(rows(groups[2]), (std::vector<std::string>{"0:Lower"}));
}

TEST_F(KstListing, PadsAndKeyboardSetsWithPendingRowsAndExtraFolders)
{
    // All three kinds stand in one list on purpose. Each listing must take only the rows of its
    // kind, so the queued style appears in neither result below.
    std::vector<ElementListItem> pending = {
        pendingRow("User 01", 9, "Queued pad", SetElementKind::pad),
        pendingRow("User 05", 0, "Queued set", SetElementKind::keyboardSet),
        pendingRow("User 01", 4, "Queued style", SetElementKind::style),
    };
    // The last argument names folders that are shown even when empty, such as one just created.
    const auto pads = listSetElements(SetElementKind::pad, kst, nullptr, {}, pending, {}, {"User 03"});
    EXPECT_EQ(labels(pads), (std::vector<std::string>{"User 01", "User 03"}));
    // Damaged.pdc has no number and gets slot 0. The pending row keeps the slot it was queued for
    // and comes after the files.
    EXPECT_EQ(rows(pads[0]), (std::vector<std::string>{"0:Damaged", "1:Hit", "9:Queued pad*"}));
    EXPECT_EQ(pads[0].slotCount, 128);
    EXPECT_TRUE(pads[1].items.empty());
    EXPECT_EQ(pads[0].items[1].kind(), SetElementKind::pad);

    const auto sets = listSetElements(SetElementKind::keyboardSet, kst, nullptr, {}, pending);
    // No folder called User 05 exists on disk; the pending row alone is enough to make the group.
    EXPECT_EQ(labels(sets), (std::vector<std::string>{"User 01", "User 05"}));
    // Keyboard set rows keep the number in front of the name, and here the slot equals that
    // number.
    EXPECT_EQ(rows(sets[0]), (std::vector<std::string>{"1:1 Piano", "2:2 Strings"}));
    EXPECT_EQ(rows(sets[1]), (std::vector<std::string>{"0:Queued set*"}));
}

TEST_F(KstListing, FolderKindsGoToTheFolderListerWithTheirPendingRows)
{
    // These rows have no explicit kind and are told apart by the first folder of their file. The
    // lower case "songbook" still belongs to SONGBOOK; the GLOBAL row must be left out.
    std::vector<ElementListItem> pending(2);
    pending[0].file = "songbook/x.sbk";
    pending[0].pending = true;
    pending[1].file = "GLOBAL/y.glb";
    std::optional<std::filesystem::path> askedFolder;
    std::string askedName;
    std::size_t askedPending = 0;
    const FolderElementLister lister = [&](const std::optional<std::filesystem::path>& f, const std::string& name,
                                           const std::vector<ElementListItem>& rowsIn) {
        askedFolder = f;
        askedName = name;
        askedPending = rowsIn.size();
        return std::vector<SoundListItem>{};
    };
    listSetElements(SetElementKind::songBook, kst, nullptr, lister, pending);
    EXPECT_EQ(askedFolder, folder);
    EXPECT_EQ(askedName, "SONGBOOK");
    // Of the two pending rows just the song book one is passed on.
    EXPECT_EQ(askedPending, 1u);
}

TEST(ElementListing, NoSetYieldsOnlyTheExtraGroups)
{
    // With no Pa5X set and no index there is nothing to read, but the extra folder still gives an
    // empty group with the full 300 slots.
    const auto styles = listSetElements(SetElementKind::style, nullptr, nullptr, {}, {}, {}, {"User 01"});
    ASSERT_EQ(labels(styles), (std::vector<std::string>{"User 01"}));
    EXPECT_TRUE(styles[0].items.empty());
    EXPECT_EQ(styles[0].slotCount, 300);
    EXPECT_TRUE(listSetElements(SetElementKind::multisample, nullptr, nullptr, {}).empty());
    // Extra sound banks have an argument of their own, ahead of the extra folders used for the
    // styles above.
    const auto sounds = listSetElements(SetElementKind::sound, nullptr, nullptr, {}, {}, {"USER03.PCG"});
    EXPECT_EQ(labels(sounds), (std::vector<std::string>{"USER03.PCG"}));
}

class ResourceListing : public ::testing::Test {
  protected:
    // The index is built straight from bytes in memory, so these tests need no set on disk.
    static ResourceIndexPtr indexOf(const bt::FileTree& files)
    {
        ResourceIndexBuilder builder;
        for (const auto& [path, bytes] : files)
            builder.addFile(path, formats::SharedBytes(formats::ByteVector(bytes.begin(), bytes.end())));
        return builder.build();
    }
};

TEST_F(ResourceListing, SoundsByBankWithExtraBanksAndSlotCounts)
{
    bt::ResourceSetSpec spec;
    // The numbers are bank and slot. Bank 9 is listed as USER01.PCG and bank 11 as USERDK01.PCG,
    // the Kit being at slot 200.
    spec.sounds = {{"Piano", 9, 5, {}}, {"Organ", 9, 0, {}}, {"Kit", 11, 200, {}}};
    const auto index = indexOf(bt::resourceSetFiles(spec));
    std::vector<ElementListItem> pending = {pendingRow("USER03.PCG", 2, "New", SetElementKind::sound)};
    // USER01.PCG already has Sounds and USER03.PCG has a pending row, so naming them again must
    // not add a second group. USER02.PCG appears only because it is named here.
    const auto groups = listSounds(index, pending, {"USER01.PCG", "USER03.PCG", "USER02.PCG"});
    EXPECT_EQ(labels(groups), (std::vector<std::string>{"USER01.PCG", "USER02.PCG", "USER03.PCG", "USERDK01.PCG"}));
    // Rows follow the order of the bank file, not the slots, so Piano at 5 comes before Organ at
    // 0.
    EXPECT_EQ(rows(groups[0]), (std::vector<std::string>{"5:Piano", "0:Organ"}));
    EXPECT_EQ(groups[0].slotCount, 128);
    EXPECT_FALSE(groups[0].flag);
    ASSERT_TRUE(groups[0].items[0].sound);
    EXPECT_EQ(groups[0].items[0].sound->name(), "Piano");
    EXPECT_EQ(groups[0].items[0].kind(), SetElementKind::sound);
    EXPECT_TRUE(groups[1].items.empty());
    EXPECT_EQ(rows(groups[2]), (std::vector<std::string>{"2:New*"}));
    // The count grows past 128 in the same way as for styles: slot 200 needs 201.
    EXPECT_EQ(groups[3].slotCount, 201);
}

TEST_F(ResourceListing, MultisamplesAndSamples)
{
    bt::ResourceSetSpec spec;
    spec.resources = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
    const auto index = indexOf(bt::resourceSetFiles(spec));
    ASSERT_TRUE(index->kmpFile);
    ASSERT_EQ(index->kmpFile->multisamples.size(), 2u);

    // The queued row names group X and slot 7, but neither is used. It goes into the one RAM.KMP
    // group right after the two existing multisamples, at slot 2, which makes three slots.
    const auto multisamples = listResourceElements(SetElementKind::multisample, index,
                                                   {pendingRow("X", 7, "Queued", SetElementKind::multisample)});
    ASSERT_EQ(labels(multisamples), (std::vector<std::string>{"RAM.KMP"}));
    EXPECT_EQ(multisamples[0].slotCount, 3);
    EXPECT_EQ(multisamples[0].items[2].slot, 2);
    EXPECT_TRUE(multisamples[0].items[2].pending);
    EXPECT_EQ(multisamples[0].items[2].kind(), SetElementKind::multisample);
    EXPECT_EQ(multisamples[0].items[0].name, index->kmpFile->multisamples[0].name());
    EXPECT_FALSE(multisamples[0].items[0].file);

    const auto samples = listResourceElements(SetElementKind::pcm, index);
    ASSERT_FALSE(samples.empty());
    std::size_t count = 0;
    // Samples are grouped by the file that holds them, so the base name of each row's file must be
    // the label of its group.
    for (const auto& group : samples) {
        EXPECT_GE(group.slotCount, 16);
        for (const auto& row : group.items) {
            EXPECT_EQ(pathBaseName(*row.file), group.label);
            ++count;
        }
    }
    // Together the groups must hold as many rows as the index has samples, so a sample left out
    // would show here.
    EXPECT_EQ(count, index->samples.size());

    // A set with Sounds but no multisamples gives no group at all, not an empty RAM.KMP.
    bt::ResourceSetSpec soundsOnly;
    soundsOnly.sounds = {{"Piano", 9, 0, {}}};
    EXPECT_TRUE(listResourceElements(SetElementKind::multisample, indexOf(bt::resourceSetFiles(soundsOnly))).empty());
}

} // namespace
} // namespace brovane::merge
