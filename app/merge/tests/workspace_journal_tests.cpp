/*
 * Drives a workspace through openings, edits, saves and events and checks what this leaves in its
 * journal file, its log and its state. Each edit adds a journal entry with a digest of SET A after
 * it, which the tests compare with contentDigest worked out afresh, so an outdated cached hash
 * would show. A save reads the written set back and counts as saved only when nothing differs.
 * Index loading is tied to the ticket from openSetA, so a late result cannot replace that of a
 * newer opening.
 */
#include "app/merge/base64.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge/tests/workspace_test_support.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace brovane::merge {
namespace {

using test::bankLayout;
using test::journalOpNames;
using test::OpenedSet;
using test::stateBytes;
using Names = std::vector<std::string>;

TEST(WorkspaceJournal, EveryEditIsJournalledWithTheDigestOfTheStateItLeft)
{
    testing::ScratchFolder scratch;
    testing::writeMergeFixtureSet(scratch / "A.SET", 2, 4);
    testing::writeMergeFixtureSet(scratch / "B.SET", 1, 2);
    const auto journal = scratch / "sesioni.json";
    MergeWorkspace workspace(journal);

    // SET B before any SET A: the journal has not started.
    workspace.openSetB(formats::readSetDocument(scratch / "B.SET"));
    EXPECT_FALSE(std::filesystem::exists(journal));
    workspace.openSetA(formats::readSetDocument(scratch / "A.SET"));
    // Opening A starts the file and puts the earlier opening of B behind it, so the order here is
    // not the order of the calls.
    EXPECT_EQ(journalOpNames(journal), (Names{"openA", "openB"}));

    std::vector<std::int64_t> expected;
    // Runs one edit and keeps the digest of the whole document after it, so expected holds one
    // value per edit in call order. An edit without effect adds a value too, the same as the one
    // before it.
    const auto record = [&](const std::function<void()>& edit) {
        edit();
        expected.push_back(contentDigest(*workspace.setA().document)); // from scratch, nothing cached
    };
    // A copy taken before the rename, so the style added to USER02.STY further down still has its
    // first name.
    const auto style = *findBank(*workspace.setA().document, "USER01.STY")->file.itemAtSlot(0);
    record([&] { workspace.renameStyle("USER01.STY", 0, "Renamed"); });
    record([&] { workspace.moveStyle("USER01.STY", 1, "USER01.STY", 1); }); // no step, still journalled
    record([&] { workspace.removeStyle("USER01.STY", 30); });               // empty slot: likewise
    record([&] { workspace.renameStyle("USER01.STY", 0, "Renamed"); });     // same name: likewise
    record([&] { workspace.addStyle("USER02.STY", 9, style, "Shto"); });
    record([&] { workspace.commitFiles("Riemërto tingullin", {{"sound/user01.pcg", formats::SharedBytes{1, 2, 3}}}); });
    record([&] { workspace.addStyleBank("USER03.STY"); });
    record([&] { workspace.undo(); });
    record([&] { workspace.redo(); });
    record([&] { workspace.moveStyle("USER02.STY", 9, "USER03.STY", 0); });
    // Ten recorded edits give revision 10: the three without effect, the undo and the redo raise
    // it as well.
    EXPECT_EQ(workspace.revision(), 10);
    EXPECT_TRUE(workspace.hasUnsavedChanges());

    const auto read = readSessionFile(journal);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->clean);
    ASSERT_EQ(read->ops.size(), 12u);
    const Names names = journalOpNames(journal);
    EXPECT_EQ(names, (Names{"openA", "openB", "rename", "move", "remove", "rename", "add", "files", "newBank", "undo",
                            "redo", "move"}));
    EXPECT_EQ(read->ops[0]["path"], (scratch / "A.SET").string());
    // The two openings come first and have no expected digest, so entry i pairs with expected[i -
    // 2]: the first rename is entry 2 and takes expected[0].
    for (std::size_t i = 2; i < read->ops.size(); ++i) {
        EXPECT_NO_THROW(checkJournalOp(read->ops[i])) << i;
        EXPECT_EQ(editOpDigest(read->ops[i]), expected[i - 2]) << names[i];
    }
    // The added style travels whole; the written file keeps the set's own spelling and its bytes.
    const auto added = styleFromElementsJson(read->ops[6]["elements"]);
    ASSERT_EQ(added.entries.size(), style.entries.size());
    EXPECT_EQ(added.entries[1].chunk, style.entries[1].chunk);
    // The entry is compared as text, so the order of its keys counts too. expected[5] is the
    // digest after the sixth edit, commitFiles, which is entry 7 of the journal.
    EXPECT_EQ(read->ops[7].dump(),
              R"({"op":"files","label":"Riemërto tingullin","files":[["SOUND/USER01.PCG","AQID"]],)"
              R"("digest":)" +
                  std::to_string(expected[5]) + "}");
    // Slot 9 of USER02.STY held the copy taken before the rename, so the last move brings B1S1
    // here and not Renamed.
    EXPECT_EQ(bankLayout(*workspace.setA().document, "USER03.STY"), "0:B1S1");

    workspace.markSessionClean();
    EXPECT_TRUE(readSessionFile(journal)->clean);
}

TEST(WorkspaceJournal, DigestFollowsNamesPlacesAndFilesAndCachesUnchangedBytes)
{
    OpenedSet set;
    MergeWorkspace& workspace = set.workspace;
    const std::int64_t opened = workspace.digestOfA();
    EXPECT_EQ(opened, contentDigest(set.a()));

    formats::ByteVector big(8 << 20);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    workspace.commitFiles("Mostra", {{"PCM/RAM01.PCM", formats::SharedBytes(std::move(big))}});
    const std::int64_t withFile = workspace.digestOfA();
    EXPECT_NE(withFile, opened);

    // Editing styles re-hashes no file bytes: the sample's hash is kept with its buffer.
    workspace.renameStyle("USER01.STY", 0, "Other");
    const std::int64_t renamed = workspace.digestOfA();
    EXPECT_NE(renamed, withFile);
    // The workspace's digest uses cached hashes and must still equal the one worked out from
    // nothing, or the journal would record a state that SET A never had.
    EXPECT_EQ(renamed, contentDigest(set.a()));
    workspace.moveStyle("USER01.STY", 0, "USER01.STY", 5);
    EXPECT_NE(workspace.digestOfA(), renamed);
    EXPECT_EQ(workspace.digestOfA(), contentDigest(set.a()));
    // Two undos take back the move and the rename but not the commit, so the digest has to return
    // to the value with the file.
    workspace.undo();
    workspace.undo();
    EXPECT_EQ(workspace.digestOfA(), withFile);

    // Keys of the changed files count without regard to letter case.
    formats::SetDocument upper = set.a();
    formats::SetDocument lower = set.a();
    // Both maps are replaced whole, so the two documents differ in nothing but the spelling of one
    // key.
    upper.fileBytes = {{"SOUND/X.PCG", formats::SharedBytes{1}}};
    lower.fileBytes = {{"sound/x.pcg", formats::SharedBytes{1}}};
    EXPECT_EQ(contentDigest(upper), contentDigest(lower));
    lower.fileBytes = {{"sound/x.pcg", formats::SharedBytes{2}}};
    EXPECT_NE(contentDigest(upper), contentDigest(lower));
}

TEST(WorkspaceJournal, FileDigestCacheHashesEachBufferOnce)
{
    OpenedSet set(1, 2);
    StyleMarks marks;
    FileDigestCache cache;
    formats::SharedBytes sample(formats::ByteVector(1 << 20, 3));
    set.a().fileBytes["PCM/RAM01.PCM"] = sample;
    contentDigest(set.a(), marks, cache);
    EXPECT_EQ(cache.hashedBytes(), sample.size());
    set.a().fileBytes["PCM/RAM02.PCM"] = formats::SharedBytes{5, 6};
    const std::int64_t cached = contentDigest(set.a(), marks, cache);
    // Only the two new bytes are added, 1048576 + 2 = 1048578, because RAM01.PCM still has the
    // buffer that was hashed before.
    EXPECT_EQ(cache.hashedBytes(), sample.size() + 2);
    EXPECT_EQ(cached, contentDigest(set.a()));
    // Equal bytes in a new buffer are hashed again and give the same digest.
    set.a().fileBytes["PCM/RAM01.PCM"] = formats::SharedBytes::copyOf(sample.view());
    EXPECT_EQ(contentDigest(set.a(), marks, cache), cached);
    // The cache goes by buffer and not by content, so the copy costs another 1048576 bytes and the
    // count reaches 2097154.
    EXPECT_EQ(cache.hashedBytes(), 2 * sample.size() + 2);
}

TEST(WorkspaceSave, OnlyAVerifiedSaveMarksTheWorkSaved)
{
    OpenedSet set;
    set.workspace.renameStyle("USER01.STY", 0, "Saved");
    const auto target = set.scratch / "OUT.SET";
    // An empty list means the set read back from the disk matches the work; the revision then
    // returns to 0 and the journal gets its saved entry.
    EXPECT_TRUE(set.workspace.saveSetA(target).empty());
    EXPECT_EQ(set.workspace.revision(), 0);
    EXPECT_FALSE(set.workspace.hasUnsavedChanges());
    EXPECT_EQ(journalOpNames(set.journalFile).back(), "saved");
    EXPECT_EQ(formats::readSetDocument(target).banks.front().file.itemAtSlot(0)->entries.size(), 2u);

    // A file under a bank's name that no reader accepts comes back as a new reader warning: the save does not verify.
    set.workspace.commitFiles("Bankë e dëmtuar", {{"STYLE/USER09.STY", formats::SharedBytes{'K', 'O', 'R', 'F'}}});
    const auto differences = set.workspace.saveSetA(set.scratch / "OUT2.SET");
    EXPECT_FALSE(differences.empty());
    // This is the one commit since the good save. The failed save neither resets the count nor
    // journals a saved entry, so files stays the last one.
    EXPECT_EQ(set.workspace.revision(), 1);
    EXPECT_TRUE(set.workspace.hasUnsavedChanges());
    EXPECT_EQ(journalOpNames(set.journalFile).back(), "files");
    // The log has its newest line first, so the last difference is the one on top.
    EXPECT_EQ(set.workspace.logLines().front(), differences.back());
}

// A file changed after it was written and before the folder takes the target's name, as a fault on the way to the
// disk would leave it: both saves read the set back, name the file and keep the work unsaved.
TEST(WorkspaceSave, AFileChangedOnItsWayToTheDiskFailsTheVerifyOfEitherSave)
{
    // One file under SOUND and one that comes from the commit below, each with both ways of
    // saving: four cases, and each starts from a fresh set so that no earlier save can affect it.
    for (const std::string file : {"SOUND/USER01.PCG", "PAD/NEW.PAD"}) {
        for (const bool withReport : {false, true}) {
            SCOPED_TRACE(file + (withReport ? " saved with its report" : " saved"));
            OpenedSet set;
            set.workspace.commitFiles("Skedar i ri", {{"PAD/NEW.PAD", formats::SharedBytes{1, 2, 3, 4}}});
            const formats::SaveFaultHook corrupt = [&](formats::SaveStep step, const std::filesystem::path& path) {
                // Lets the other steps pass, and a rename of any other folder too. What remains is
                // the folder the set was written to, still under its temporary name, so the file
                // is found below this path.
                if (step != formats::SaveStep::rename || path.filename().string().find(".saving-") == std::string::npos)
                    return;
                // Opening for both reading and writing keeps the content, where writing alone
                // would empty the file. Only the second byte changes: 1, 2, 3, 4 becomes 1, 35, 3,
                // 4. The length stays the same, so a check of sizes would not notice it.
                std::fstream out(path / file, std::ios::in | std::ios::out | std::ios::binary);
                out.seekp(1);
                out.put('#');
            };
            const auto target = set.scratch / "OUT.SET";
            const std::vector<std::string> differences =
                withReport ? set.workspace.saveVerifyAndReport(target, corrupt).differences
                           : set.workspace.saveSetA(target, corrupt);
            EXPECT_EQ(differences, std::vector<std::string>{std::string(formats::kChangedFileText) + file});
            EXPECT_TRUE(set.workspace.hasUnsavedChanges());
            EXPECT_EQ(journalOpNames(set.journalFile).back(), "files");
        }
    }
}

TEST(WorkspaceOpening, OpeningsJournalIndexAndLog)
{
    testing::ScratchFolder scratch;
    const auto journal = scratch / "sesioni.json";
    MergeWorkspace workspace(journal);
    int notified = 0;
    shell::Subscription subscription = workspace.subscribe([&](WorkspaceEvent) { ++notified; });

    // The ticket is kept so that an index for this opening can be handed in after a second opening
    // has replaced it.
    const auto first = workspace.openSetA(formats::newEmptySetDocument());
    EXPECT_EQ(journalOpNames(journal), (Names{"newA"}));
    EXPECT_TRUE(workspace.setA().loading);
    EXPECT_EQ(workspace.setA().index, nullptr);
    // A folderless set gets an index once a resource file is written into it.
    workspace.commitFiles("x", {{"SOUND/USER01.PCG", formats::SharedBytes{1}}});
    EXPECT_NE(workspace.setA().index, nullptr);

    testing::writeMergeFixtureSet(scratch / "A.SET", 1, 1);
    const auto second = workspace.openSetA(formats::readSetDocument(scratch / "A.SET"));
    // Opening a set starts the count again, whatever the commit into the earlier set had added.
    EXPECT_EQ(workspace.revision(), 0);
    const auto late = std::make_shared<const ResourceIndex>();
    workspace.finishIndexA(first, late); // an older opening's index is ignored
    EXPECT_EQ(workspace.setA().index, nullptr);
    EXPECT_TRUE(workspace.setA().loading);
    // The ticket of the current opening is accepted: it sets the index and ends the loading state,
    // which the older ticket above left as it was.
    workspace.finishIndexA(second, workspace.loadResourceIndex(*workspace.setA().document));
    EXPECT_FALSE(workspace.setA().loading);
    ASSERT_NE(workspace.setA().index, nullptr);
    EXPECT_EQ(workspace.setA().index->folder, scratch / "A.SET");
    EXPECT_GE(notified, 4);
    subscription.reset();
    const int before = notified;
    workspace.log("x");
    EXPECT_EQ(notified, before);

    // A folder without styles logs the load line and the warning; a KST goes to the Pa5X page.
    std::filesystem::create_directories(scratch / "EMPTY.SET" / "STYLE");
    ASSERT_TRUE(workspace.loadSetFolder(scratch / "EMPTY.SET"));
    ASSERT_GE(workspace.logLines().size(), 2u);
    // The newest line is at 0, so the warning was logged after the load line.
    EXPECT_EQ(workspace.logLines()[1], "U ngarkua EMPTY.SET: 0 stile në 0 banka");
    EXPECT_TRUE(workspace.logLines()[0].starts_with("KUJDES: në këtë dosje s'u gjet asnjë stil Korg"));
    EXPECT_FALSE(workspace.loadSetFolder(scratch / "missing.SET"));
    EXPECT_TRUE(workspace.logLines()[0].starts_with("Gabim: "));
    // No such file was created, so the name alone marks it as a KST. The call returns false
    // because no set was loaded, and the path is kept for the Pa5X page.
    EXPECT_FALSE(workspace.loadSetFolder(scratch / "Song.kst"));
    EXPECT_EQ(workspace.kstPathToOpen(), scratch / "Song.kst");
    EXPECT_EQ(workspace.logLines()[0], "Song.kst është KST e Pa5X: u hap te faqja Pa5X.");
}

TEST(WorkspaceEvents, SubscribersHearChangesAKstPickOnceAndLeaving)
{
    OpenedSet set;
    MergeWorkspace& workspace = set.workspace;
    // Declared before the subscription, whose callback writes into it, so that it is destroyed
    // after it.
    std::vector<WorkspaceEvent> heard;
    shell::Subscription subscription = workspace.subscribe([&](WorkspaceEvent event) { heard.push_back(event); });
    // Counts from the start of the subscription, so a check further down expects either the same
    // number as before or one more.
    const auto count = [&](WorkspaceEvent kind) { return std::count(heard.begin(), heard.end(), kind); };

    workspace.renameStyle("USER01.STY", 0, "Named");
    EXPECT_EQ(count(WorkspaceEvent::changed), 1);

    EXPECT_FALSE(workspace.loadSetFolder(set.scratch / "Song.KST"));
    EXPECT_EQ(count(WorkspaceEvent::kstFolderChosen), 1);
    // Later changes are not a second pick of the folder.
    workspace.renameStyle("USER01.STY", 0, "Again");
    workspace.log("x");
    EXPECT_EQ(count(WorkspaceEvent::kstFolderChosen), 1);
    EXPECT_EQ(workspace.kstPathToOpen(), set.scratch / "Song.KST");

    EXPECT_EQ(count(WorkspaceEvent::leaving), 0);
    workspace.announceLeaving();
    EXPECT_EQ(count(WorkspaceEvent::leaving), 1);

    // A style left for the style editor is told as a change, so an editor already built takes it.
    const auto changes = count(WorkspaceEvent::changed);
    workspace.setPendingStyleSelection({"USER01.STY", "Gati.", 3});
    EXPECT_EQ(count(WorkspaceEvent::changed), changes + 1);
    ASSERT_TRUE(workspace.pendingStyleOpen);
    EXPECT_EQ(workspace.pendingStyleOpen->slot, 3);

    subscription.reset();
    const std::size_t before = heard.size();
    // Leaving was heard above and the undo has two renames to take back, so the silence here comes
    // from the reset alone.
    workspace.announceLeaving();
    workspace.undo();
    EXPECT_EQ(heard.size(), before);
}

} // namespace
} // namespace brovane::merge
