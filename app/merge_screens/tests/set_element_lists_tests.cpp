// The page services of the Merge lists and the Pad copy: Pa4X groups by kind (staged files, damaged banks, mixed
// letter case), folder kinds of a KST folder on disk, and the Pad copy through the workspace with its journal op.
#include "app/merge_screens/pad_copy_action.h"
#include "app/merge_screens/set_element_lists.h"

#include "app/merge/pad_banks.h"
#include "app/merge/session_store.h"

#include "app/formats/bank_file_reads.h"
#include "app/formats/korf_container.h"
#include "platform/file_io.h"

#include "testing/merge_fixtures.h"
#include "testing/pa4x_pad_fixtures.h"
#include "testing/pa4x_set_fixture.h"
#include "testing/peak_memory.h"
#include "testing/scratch_folder.h"
#include "testing/sparse_banks.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

std::vector<std::string> summary(const std::vector<SoundListItem>& groups)
{
    std::vector<std::string> out;
    for (const auto& group : groups) {
        std::string text = group.label + "[" + std::to_string(group.slotCount) + (group.flag ? ",new name" : "") + "]";
        for (const auto& row : group.items)
            text += " " + std::to_string(row.slot) + ":" + row.name + (row.pending ? "*" : "");
        out.push_back(text);
    }
    return out;
}

TEST(Pa4xElementLists, EveryKindOfAFixtureSet)
{
    bt::ScratchFolder scratch;
    bt::Pa4xSetBuilder set;
    set.styleBank("USER01.STY", {{"Pop", 0}, {"Ballad", 5}})
        .styleBank("FAVORITE01.STY", {{"Fav", 47}})
        .damagedBank("USER02.STY")
        .file("pad/user01.pad", bt::pa4xPadBank({{"Hit", 3}, {"Roll", 0}}))
        .file("PAD/USER02.PAD", bt::bytesOf("not a bank"))
        .file("KEYBOARDSET/USER01.PRF", bt::pa4xPadBank({{"Piano", 1}}, 11))
        .file("PERFORM/PERF01.PRF", bt::pa4xPadBank({{"Perf", 0}}, 11))
        .file("GLOBAL/GLOBAL.GBL", bt::bytesOf("g"))
        .file("SONGBOOK/Live/list.sbl", bt::bytesOf("s"));
    set.writeTo(scratch / "A.SET");
    formats::SetDocument document = formats::readSetDocument(scratch / "A.SET");
    // A staged Pad bank replaces the one on disk in the lists.
    document.fileBytes["PAD/USER03.PAD"] = formats::SharedBytes(bt::pa4xPadBank({{"Staged", 9}}));

    const auto styles = listPa4xElements(SetElementKind::style, document, nullptr);
    EXPECT_EQ(summary(styles),
              (std::vector<std::string>{"FAVORITE01.STY[48,new name] 47:Fav", "USER01.STY[48] 0:Pop 5:Ballad"}));
    ASSERT_TRUE(styles[1].items[0].pa4xStyle);
    EXPECT_FALSE(styles[1].items[0].kind()) << "a Pa4X style row has no effective kind";

    // A Pad bank that cannot be read is left out.
    const auto pads = listPa4xElements(SetElementKind::pad, document, nullptr);
    EXPECT_EQ(summary(pads), (std::vector<std::string>{"USER03.PAD[128] 9:Staged", "user01.pad[128] 0:Roll 3:Hit"}));
    EXPECT_EQ(pads[1].file, "pad/user01.pad");
    EXPECT_EQ(pads[1].items[1].file, "pad/user01.pad");
    EXPECT_EQ(pads[1].items[1].kind(), SetElementKind::pad);

    EXPECT_EQ(summary(listPa4xElements(SetElementKind::keyboardSet, document, nullptr)),
              (std::vector<std::string>{"PERF01.PRF[128,new name] 0:Perf", "USER01.PRF[128,new name] 1:Piano"}));
    EXPECT_EQ(summary(listPa4xElements(SetElementKind::global, document, nullptr)),
              (std::vector<std::string>{"GLOBAL[128] 0:GLOBAL.GBL"}));
    EXPECT_EQ(summary(listPa4xElements(SetElementKind::songBook, document, nullptr)),
              (std::vector<std::string>{"Live[128] 0:list.sbl"}));
    EXPECT_EQ(summary(listPa4xElements(SetElementKind::sound, document, nullptr, {"USER01.PCG"})),
              (std::vector<std::string>{"USER01.PCG[128]"}));

    const merge::PadBankScan scan = merge::scanPadBanks(document);
    EXPECT_EQ(scan.banks.size(), 2u);
    EXPECT_EQ(scan.unreadable, (std::set<std::string>{"PAD/USER02.PAD"}));
}

TEST(Pa4xElementLists, BankCapacitiesNamesAndBanksThatAreLeftOut)
{
    bt::ScratchFolder scratch;
    bt::Pa4xSetBuilder set;
    set.styleBank("USER07.STY", {{"Pop", 0}})
        .styleBank("FAVORITE01.STY", {{"Fav", 0}})
        .file("KEYBOARDSET/USER01.PRF", bt::pa4xPadBank({{"Far", 200}, {"Near", 2}}, 11))
        .file("KEYBOARDSET/USER02.PRF", bt::pa4xPadBank({{"Low", 127}}, 12))
        .file("KEYBOARDSET/USER03.PRF", bt::bytesOf("no bank"))
        .file("PAD/USER01.PAD", bt::pa4xPadBank({{"Hit", 130}}));
    set.writeTo(scratch / "A.SET");
    formats::SetDocument document = formats::readSetDocument(scratch / "A.SET");
    // A staged bank that is no bank, outside the set's file list, is left out as well.
    document.fileBytes["PERFORM/NEW.PRF"] = formats::SharedBytes(bt::bytesOf("broken"));

    EXPECT_EQ(summary(listPa4xElements(SetElementKind::style, document, nullptr)),
              (std::vector<std::string>{"FAVORITE01.STY[48,new name] 0:Fav", "USER07.STY[48] 0:Pop"}));
    EXPECT_EQ(summary(listPa4xElements(SetElementKind::pad, document, nullptr)),
              (std::vector<std::string>{"USER01.PAD[131] 130:Hit"}));
    // Banks added on the page show empty until a move writes them; a listed one shows once.
    const auto banks = listPa4xElements(SetElementKind::keyboardSet, document, nullptr,
                                        {"KEYBOARDSET/USER04.PRF", "keyboardset/user02.prf"});
    EXPECT_EQ(summary(banks), (std::vector<std::string>{"USER01.PRF[201,new name] 2:Near 200:Far",
                                                        "USER02.PRF[128,new name] 127:Low", "USER04.PRF[128]"}));
    EXPECT_EQ(banks[2].file, "KEYBOARDSET/USER04.PRF");
}

// The lists leave out what did not read; each kind names its own unread files, and no other kind's.
TEST(Pa4xElementLists, EachKindNamesItsUnreadFilesWithTheReadersMessage)
{
    bt::ScratchFolder scratch;
    bt::Pa4xSetBuilder set;
    set.styleBank("USER01.STY", {{"Pop", 0}})
        .damagedBank("USER02.STY")
        .file("PAD/USER01.PAD", bt::pa4xPadBank({{"Hit", 3}}))
        .file("PAD/USER02.PAD", bt::bytesOf("not a bank"))
        .file("KEYBOARDSET/USER03.PRF", bt::bytesOf("no bank"))
        .file("GLOBAL/GLOBAL.GBL", bt::bytesOf("g"));
    set.writeTo(scratch / "A.SET");
    const formats::SetDocument document = formats::readSetDocument(scratch / "A.SET");
    merge::ResourceIndexBuilder builder;
    for (const char* path : {"SOUND/USER01.PCG", "MULTISMP/RAM.KMP", "PCM/RAM01.PCM"})
        builder.addFile(path, formats::SharedBytes(bt::bytesOf("not a bank")));
    const merge::ResourceIndexPtr index = builder.build();
    formats::KstDocument kst;
    kst.padFiles.push_back({"Broken", "PAD/User 01/Broken.pdc", std::string("Not a KST archive"), false});
    kst.padFiles.push_back({"Fine", "PAD/User 01/Fine.pdc", std::nullopt, false});
    kst.keyboardSetFiles.push_back({"Cut", "KEYBOARDSET/User 01/Cut.ksc", std::string("truncated"), false});

    const auto paths = [](const std::vector<formats::UnreadFile>& files) {
        std::vector<std::string> out;
        for (const formats::UnreadFile& file : files)
            out.push_back(file.relativePath + (file.message.empty() ? " (no message)" : ""));
        return out;
    };
    struct Case {
        SetElementKind kind;
        std::vector<std::string> pa4x;
        std::vector<std::string> kstFiles;
    };
    const std::vector<Case> cases{
        {SetElementKind::style, {"STYLE/USER02.STY"}, {}},
        {SetElementKind::pad, {"PAD/USER02.PAD"}, {"PAD/User 01/Broken.pdc"}},
        {SetElementKind::keyboardSet, {"KEYBOARDSET/USER03.PRF"}, {"KEYBOARDSET/User 01/Cut.ksc"}},
        {SetElementKind::sound, {"SOUND/USER01.PCG"}, {"SOUND/USER01.PCG"}},
        {SetElementKind::multisample, {"MULTISMP/RAM.KMP"}, {"MULTISMP/RAM.KMP"}},
        {SetElementKind::pcm, {"PCM/RAM01.PCM"}, {"PCM/RAM01.PCM"}},
        {SetElementKind::global, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(merge::setElementKindName(c.kind)));
        EXPECT_EQ(paths(unreadFilesOfKind(c.kind, &document, nullptr, index.get())), c.pa4x);
        EXPECT_EQ(paths(unreadFilesOfKind(c.kind, nullptr, &kst, index.get())), c.kstFiles);
    }
    // A file that is no bank at all says so; nothing open names nothing.
    const std::vector<formats::UnreadFile> pads = unreadFilesOfKind(SetElementKind::pad, &document, nullptr, nullptr);
    ASSERT_EQ(pads.size(), 1u);
    EXPECT_EQ(formats::unreadFileReason(pads.front()).text, "s'është skedar i tastierës që programi njeh");
    EXPECT_TRUE(unreadFilesOfKind(SetElementKind::sound, nullptr, nullptr, nullptr).empty());
}

// The bank grown to `length` bytes by a hole in its last chunk: valid to every reader, a few kilobytes on the disk.
void writeSparse(const fs::path& file, const bt::Bytes& bank, std::uint64_t length)
{
    const formats::SharedBytes bytes{bt::Bytes(bank)};
    const formats::SharedBytes last = formats::readKorfListing(bytes).entries.back().chunk;
    const auto at = static_cast<std::size_t>(last.data() - bytes.data());
    bt::writeSparseBank(file, bank, at, at + last.size(), length);
}

// Banks that weigh gigabytes on paper: a valid Keyboard Set bank grown by a hole to the most a bank may weigh lists
// from its directory alone; a Keyboard Set bank of 3 GiB and a damaged Pad bank of 1 GiB are refused unread, each
// named with its refusal. Opening the set and listing both kinds takes a few megabytes, not the files' lengths.
TEST(Pa4xElementLists, BanksOfGigabytesListFromTheirDirectoryOrAreRefusedUnread)
{
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    bt::ScratchFolder scratch;
    bt::Pa4xSetBuilder set;
    set.styleBank("USER01.STY", {{"Pop", 0}}).file("PAD/USER01.PAD", bt::pa4xPadBank({{"Hit", 3}}));
    set.writeTo(scratch / "A.SET");
    const fs::path folder = scratch / "A.SET";
    fs::create_directories(folder / "KEYBOARDSET");
    writeSparse(folder / "KEYBOARDSET/USER01.PRF", bt::pa4xPadBank({{"Piano", 1}}, 11), 64 * MiB);
    writeSparse(folder / "KEYBOARDSET/USER02.PRF", bt::pa4xPadBank({{"Organ", 2}}, 12), 3072 * MiB);
    bt::writeCutBank(folder / "PAD/USER02.PAD", bt::pa4xPadBank({{"Roll", 0}}), 1024 * MiB);
    if (platform::allocatedBytes(folder / "KEYBOARDSET/USER02.PRF") > MiB)
        GTEST_SKIP() << "the scratch folder's file system keeps no holes";

    std::vector<std::string> pads;
    std::vector<std::string> keyboardSets;
    std::vector<formats::UnreadFile> unread;
    const std::int64_t peak = bt::peakResidentGrowth([&] {
        const formats::SetDocument document = formats::readSetDocument(folder);
        pads = summary(listPa4xElements(SetElementKind::pad, document, nullptr));
        keyboardSets = summary(listPa4xElements(SetElementKind::keyboardSet, document, nullptr));
        for (const SetElementKind kind : {SetElementKind::pad, SetElementKind::keyboardSet})
            for (formats::UnreadFile& file : unreadFilesOfKind(kind, &document, nullptr, nullptr))
                unread.push_back(std::move(file));
    });
    EXPECT_EQ(pads, (std::vector<std::string>{"USER01.PAD[128] 3:Hit"}));
    EXPECT_EQ(keyboardSets, (std::vector<std::string>{"USER01.PRF[128,new name] 1:Piano"}));
    ASSERT_EQ(unread.size(), 2u);
    EXPECT_EQ(unread[0].relativePath, "PAD/USER02.PAD");
    EXPECT_EQ(formats::unreadFileReason(unread[0]).text, formats::padBankTooLargeText);
    EXPECT_EQ(unread[1].relativePath, "KEYBOARDSET/USER02.PRF");
    EXPECT_EQ(formats::unreadFileReason(unread[1]).text, formats::keyboardSetBankTooLargeText);
    ASSERT_GE(peak, 0) << "no peak memory to read here";
    EXPECT_LT(peak, static_cast<std::int64_t>(64 * MiB));
}

TEST(KstFolderLists, FilesBelowTheFolderWithExtraAndPendingRows)
{
    bt::ScratchFolder scratch;
    const fs::path kst = scratch / "Set.KST";
    bt::writeTree(kst, {{"SongBook/b.sbk", bt::bytesOf("b")},
                        {"SongBook/a.sbk", bt::bytesOf("a")},
                        {"SongBook/Live/c.sbl", bt::bytesOf("c")},
                        {"GLOBAL/g.glb", bt::bytesOf("g")}});
    fs::create_symlink(scratch / "Set.KST" / "GLOBAL", kst / "SongBook" / "Linked");
    fs::create_symlink(kst / "GLOBAL" / "g.glb", kst / "SongBook" / "link.sbk");

    ElementListItem queued;
    queued.name = "q.sbk";
    queued.file = "SONGBOOK/q.sbk";
    const auto groups =
        listFolderElements(kst, "SONGBOOK", {queued}, {"SONGBOOK/extra.sbk", "songbook/A.sbk", "GLOBAL/x"});
    EXPECT_EQ(summary(groups),
              (std::vector<std::string>{"Live[128] 0:c.sbl", "SONGBOOK[128] 0:extra.sbk 1:A.sbk 2:b.sbk 3:q.sbk*"}));
    EXPECT_EQ(groups[1].items[2].file, "SongBook/b.sbk");

    EXPECT_EQ(summary(listFolderElements(std::nullopt, "SONGBOOK", {queued})),
              (std::vector<std::string>{"SONGBOOK[128] 0:q.sbk*"}));
    EXPECT_TRUE(listFolderElements(kst, "QTPRESET").empty());

    // Through the KST lister, the pending rows reach the folder by their file's first component.
    const auto viaKst = merge::listSetElements(SetElementKind::global,
                                               std::make_shared<formats::KstDocument>(formats::KstDocument{kst}),
                                               nullptr, kstFolderLister(), {queued});
    EXPECT_EQ(summary(viaKst), (std::vector<std::string>{"GLOBAL[128] 0:g.glb"}));
}

class PadCopyThroughWorkspace : public ::testing::Test {
  protected:
    void SetUp() override
    {
        bt::writeMergeFixtureSet(scratch / "A.SET", 1, 1);
        bt::writeTree(scratch / "A.SET", {{"PAD/USER01.PAD", bt::pa4xPadBank({{"Old", 1}, {"Kept", 4}})},
                                          {"PAD/USER02.PAD", bt::bytesOf("damaged")}});
        bt::writeMergeFixtureSet(scratch / "B.SET", 1, 1);
        bt::writeTree(scratch / "B.SET", {{"pad/user01.pad", bt::pa4xPadBank({{"New", 1}, {"Extra", 2}})},
                                          {"PAD/USER02.PAD", bt::pa4xPadBank({{"Lost?", 0}})}});
        workspace.openSetA(formats::readSetDocument(scratch / "A.SET"));
        workspace.openSetB(formats::readSetDocument(scratch / "B.SET"));
    }
    std::vector<merge::Json> ops() const
    {
        const auto file = merge::readSessionFile(scratch / "data" / "sesioni.json");
        return file ? file->ops : std::vector<merge::Json>{};
    }
    bt::ScratchFolder scratch;
    merge::MergeWorkspace workspace{scratch / "data" / "sesioni.json"};
};

TEST_F(PadCopyThroughWorkspace, CopiesIntoSetAsFileAndJournalsThePicks)
{
    merge::copyPads(workspace, {{"pad/user01.pad", 1}, {"pad/user01.pad", 2}});
    const auto& staged = workspace.setA().document->fileBytes;
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged.begin()->first, "PAD/USER01.PAD");
    const auto listed = listPa4xElements(SetElementKind::pad, *workspace.setA().document, nullptr);
    EXPECT_EQ(summary(listed).front(), "USER01.PAD[128] 1:New 2:Extra 4:Kept");
    const merge::Json op = ops().back();
    EXPECT_EQ(op["op"], "pads");
    EXPECT_EQ(op["picks"].dump(), R"([{"file":"pad/user01.pad","slot":1},{"file":"pad/user01.pad","slot":2}])");
    EXPECT_EQ(workspace.revision(), 1);
    ASSERT_TRUE(workspace.undo());
    EXPECT_TRUE(workspace.setA().document->fileBytes.empty());
}

TEST_F(PadCopyThroughWorkspace, RefusalsLeaveSetAAndTheJournalAlone)
{
    const std::size_t before = ops().size();
    try {
        merge::copyPads(workspace, {{"PAD/USER02.PAD", 0}, {"pad/user01.pad", 7}});
        FAIL() << "the copy was not refused";
    }
    catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "USER02.PAD te A është në format që s'mund të shkruhet pa humbur Pads-et e tij; kopjimi u ndal; "
                  "B pad/user01.pad/8 nuk është pad");
    }
    // A staged Pad bank of A that no longer parses is not rebuilt from SET B's heads either.
    workspace.setA().document->fileBytes["PAD/USER01.PAD"] = formats::SharedBytes(bt::bytesOf("broken"));
    EXPECT_THROW(merge::copyPads(workspace, {{"pad/user01.pad", 1}}), std::logic_error);
    EXPECT_EQ(workspace.setA().document->fileBytes.at("PAD/USER01.PAD").toVector(), bt::bytesOf("broken"));
    EXPECT_EQ(ops().size(), before);
    EXPECT_EQ(workspace.revision(), 0);
}

} // namespace
} // namespace brovane::merge_screens
