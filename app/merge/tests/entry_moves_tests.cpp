/*
 * Moves of Keyboard Set entries and styles run through a whole workspace here, from the edit down
 * to the journal file and back through undo and redo. The tests write a small set into a scratch
 * folder, open it as set A, take a snapshot of its state, move something and compare. A move that
 * succeeds has to be one undo step and one journalled op carrying the digest of the result; a
 * refused one has to leave document and journal as they were. The path checks on journalled ops
 * and the undo journal's file changes are called directly.
 */
#include "app/formats/korf_container.h"
#include "app/merge/keyboard_set_move.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge/tests/workspace_test_support.h"

#include "testing/korf_builder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace brovane::merge {
namespace {

using test::bankLayout;
using test::journalOpNames;
using test::stateBytes;
using Names = std::vector<std::string>;
using Items = std::vector<std::pair<std::string, int>>;

// What undo must give back: every bank, every changed file and the list of files.
std::map<std::string, formats::ByteVector> fullState(const formats::SetDocument& document)
{
    auto state = stateBytes(document);
    // A listed path becomes a key with an empty value, so a file that undo fails to list again
    // shows up as a missing key. The map sorts its keys, so the order of the list is not compared.
    for (const auto& file : document.files)
        state["listed " + file.relativePath] = {};
    return state;
}

void writeBank(const std::filesystem::path& path, std::uint8_t bank,
               const std::vector<std::pair<std::string, int>>& sets)
{
    testing::KorfBankBuilder builder;
    // The payload's second argument comes from the slot, 7 for slot 0 and 11 for slot 4, so that
    // entries of one bank are not built from the same argument.
    for (const auto& [name, slot] : sets)
        builder.add({name, 1, bank, static_cast<std::uint8_t>(slot)}, 0x0000, testing::patternedPayload(32, slot + 7));
    std::filesystem::create_directories(path.parent_path());
    const auto bytes = builder.build();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Set A with two Keyboard Set banks added: USER01.PRF holds two entries, so it survives losing
// one, while USER02.PRF holds a single entry and disappears when that moves out. USER03.PRF is
// left for the moves to create.
struct KeyboardSetSet {
    KeyboardSetSet() : folder(scratch / "A.SET"), journal(scratch / "sesioni.json"), workspace(journal)
    {
        testing::writeMergeFixtureSet(folder, 2, 4);
        // The bank number is the file's number plus 10, so USER01 takes 11 and USER02 takes 12.
        writeBank(folder / "KEYBOARDSET" / "USER01.PRF", 11, {{"Live", 0}, {"Jazz", 4}});
        writeBank(folder / "KEYBOARDSET" / "USER02.PRF", 12, {{"Solo", 2}});
        workspace.openSetA(formats::readSetDocument(folder));
    }
    formats::SetDocument& a() { return *workspace.setA().document; }
    std::string layout(const std::string& rel)
    {
        // A bank deleted by a move still lies on disk, so its bytes are asked for only if the
        // document lists the path or holds changed bytes for it. Otherwise the layout is that of
        // no file, "-".
        const auto listed = std::any_of(a().files.begin(), a().files.end(),
                                        [&rel](const formats::SetFileRef& f) { return f.relativePath == rel; });
        return test::korfBankLayout(listed || a().fileBytes.count(rel) != 0 ? formats::documentFileBytes(a(), rel)
                                                                            : std::nullopt);
    }
    // Members are initialised in this order: both paths are built from scratch, and workspace
    // takes the journal path. Destruction runs backwards, so the workspace is gone before the
    // folder.
    testing::ScratchFolder scratch;
    std::filesystem::path folder;
    std::filesystem::path journal;
    MergeWorkspace workspace;
};

TEST(EntryMoves, KeyboardSetMoveIsOneUndoStepJournalledWithItsDigest)
{
    KeyboardSetSet set;
    const auto before = fullState(set.a());
    // Solo is the only entry of its bank and the target does not exist, so this one step both
    // deletes a file and creates another.
    set.workspace.moveEntry("KEYBOARDSET/USER02.PRF", 2, "KEYBOARDSET/USER03.PRF", 9);
    EXPECT_EQ(set.layout("KEYBOARDSET/USER02.PRF"), "-");
    EXPECT_EQ(set.layout("KEYBOARDSET/USER03.PRF"), "Solo@13/9");
    // Labels count slots from one, so slots 2 and 9 appear as 3 and 10. The journalled op below
    // keeps them counted from zero.
    EXPECT_EQ(set.workspace.undoJournal()->undoLabel(), "Zhvendos USER02.PRF/3 → USER03.PRF/10");
    const auto moved = fullState(set.a());
    // The deleted bank still lies in the folder on disk, but no longer in the set.
    EXPECT_THROW(set.workspace.moveEntry("KEYBOARDSET/USER02.PRF", 2, "KEYBOARDSET/USER01.PRF", 9), std::logic_error);

    const auto session = readSessionFile(set.journal);
    ASSERT_TRUE(session);
    const EditOp& op = session->ops.back();
    EXPECT_EQ(op.value("op", ""), "moveEntry");
    EXPECT_EQ(op.value("file", ""), "KEYBOARDSET/USER02.PRF");
    EXPECT_EQ(op.value("slot", -1), 2);
    EXPECT_EQ(op.value("toFile", ""), "KEYBOARDSET/USER03.PRF");
    EXPECT_EQ(op.value("toSlot", -1), 9);
    // The digest describes the set after the move, so it has to be compared before the undo below.
    EXPECT_EQ(op.value("digest", std::int64_t{0}), contentDigest(set.a()));

    ASSERT_TRUE(set.workspace.undo());
    EXPECT_EQ(fullState(set.a()), before);
    ASSERT_TRUE(set.workspace.redo());
    EXPECT_EQ(fullState(set.a()), moved);

    // Between two existing banks: the occupant comes back to the freed slot.
    set.workspace.moveEntry("KEYBOARDSET/USER01.PRF", 4, "KEYBOARDSET/USER03.PRF", 9);
    // After the redo Solo lies in USER03 slot 9, so Jazz and Solo trade places and both take the
    // number of their new bank: Solo goes from 13 to 11, Jazz from 11 to 13.
    EXPECT_EQ(set.layout("KEYBOARDSET/USER01.PRF"), "Live@11/0 Solo@11/4");
    EXPECT_EQ(set.layout("KEYBOARDSET/USER03.PRF"), "Jazz@13/9");
}

TEST(EntryMoves, RefusedOrEmptyKeyboardSetMovesChangeAndJournalNothing)
{
    KeyboardSetSet set;
    const auto before = fullState(set.a());
    const Names ops = journalOpNames(set.journal);
    const int revision = set.workspace.revision();
    struct Refused {
        std::string file;
        int slot;
        std::string toFile;
        int toSlot;
    };
    // In order: a slot above 127, a file number above the last bank, an empty source slot, a
    // target outside the set, and a source file that is not there.
    const std::vector<Refused> refused = {
        {"KEYBOARDSET/USER01.PRF", 0, "KEYBOARDSET/USER02.PRF", 128},
        {"KEYBOARDSET/USER01.PRF", 0, "KEYBOARDSET/USER12.PRF", 0},
        {"KEYBOARDSET/USER01.PRF", 7, "KEYBOARDSET/USER02.PRF", 0},
        {"KEYBOARDSET/USER01.PRF", 0, "../USER03.PRF", 0},
        {"KEYBOARDSET/GONE.PRF", 0, "KEYBOARDSET/USER02.PRF", 0},
    };
    for (const Refused& r : refused) {
        EXPECT_ANY_THROW(set.workspace.moveEntry(r.file, r.slot, r.toFile, r.toSlot)) << r.toFile << " " << r.toSlot;
        EXPECT_EQ(fullState(set.a()), before);
    }
    // Source and target are the same slot of the same file, spelled in another case. That is no
    // error, but it must not count as an edit either: no op, no new revision, no undo label.
    set.workspace.moveEntry("KEYBOARDSET/USER01.PRF", 4, "keyboardset/user01.prf", 4);
    EXPECT_EQ(fullState(set.a()), before);
    EXPECT_EQ(journalOpNames(set.journal), ops);
    EXPECT_EQ(set.workspace.revision(), revision);
    EXPECT_FALSE(set.workspace.undoJournal()->undoLabel());
}

EditOp withDigest(EditOp op)
{
    // The ops are built without a digest here. Any number will do, since checkJournalOp gets no
    // document to compare it with; the accepted ops below show that 1 passes, so a refusal comes
    // from the paths.
    op["digest"] = 1;
    return op;
}

TEST(EntryMoves, JournalledMovesWhosePathsLeaveTheSetAreRefused)
{
    EXPECT_NO_THROW(
        checkJournalOp(withDigest(ops::moveEntry("KEYBOARDSET/USER01.PRF", 0, "KEYBOARDSET/USER02.PRF", 127))));
    EXPECT_ANY_THROW(checkJournalOp(withDigest(ops::moveEntry("../USER01.PRF", 0, "KEYBOARDSET/USER02.PRF", 0))));
    EXPECT_ANY_THROW(checkJournalOp(withDigest(ops::moveEntry("KEYBOARDSET/USER01.PRF", 0, "/etc/USER02.PRF", 0))));
    EXPECT_NO_THROW(checkJournalOp(withDigest(ops::moves({{"USER01.STY", 3}}, "USER02.STY", 0))));
    EXPECT_ANY_THROW(checkJournalOp(withDigest(ops::moves({{"../USER01.STY", 3}}, "USER02.STY", 0))));
    EXPECT_ANY_THROW(checkJournalOp(withDigest(ops::moves({{"USER01.STY", 3}}, "../USER02.STY", 0))));
}

// One style moves by swapping with whatever holds the target slot. Several fill the free slots
// from toSlot upwards: two styles sent to slot 3 of a bank with 0..3 taken land in 4 and 5.
struct StyleMoveCase {
    const char* what;
    Items items;
    std::string toBank;
    int toSlot;
    std::string user01; // layouts afterwards, or the error
    std::string user02;
    std::string user03;
};

// The fixture: USER01.STY and USER02.STY with styles B<bank>S<slot> in slots 0..3.
// clang-format off
const std::vector<StyleMoveCase> kStyleMoves = {
    {"own slots count as free", {{"USER01.STY", 2}, {"USER01.STY", 3}}, "USER01.STY", 2,
     "0:B1S1 1:B1S2 2:B1S3 3:B1S4", "0:B2S1 1:B2S2 2:B2S3 3:B2S4", "-"},
    {"several skip taken slots", {{"USER01.STY", 0}, {"USER01.STY", 1}}, "USER02.STY", 3,
     "2:B1S3 3:B1S4", "0:B2S1 1:B2S2 2:B2S3 3:B2S4 4:B1S1 5:B1S2", "-"},
    {"into a bank that does not exist yet", {{"USER02.STY", 3}, {"usER01.sty", 0}}, "USER03.STY", 10,
     "1:B1S2 2:B1S3 3:B1S4", "0:B2S1 1:B2S2 2:B2S3", "10:B2S4 11:B1S1"},
    {"one style swaps", {{"USER01.STY", 0}}, "USER02.STY", 1,
     "0:B2S2 1:B1S2 2:B1S3 3:B1S4", "0:B2S1 1:B1S1 2:B2S3 3:B2S4", "-"},
    {"missing styles are passed over", {{"USER01.STY", 40}, {"USER09.STY", 0}, {"USER01.STY", 1}}, "USER02.STY", 10,
     "0:B1S1 2:B1S3 3:B1S4", "0:B2S1 1:B2S2 2:B2S3 3:B2S4 10:B1S2", "-"},
    {"too few free slots", {{"USER01.STY", 0}, {"USER01.STY", 1}, {"USER01.STY", 2}}, "USER02.STY", 46,
     "USER02.STY s'ka 3 vende të lira nga 47", "", ""},
};
// clang-format on

TEST(EntryMoves, StyleMovesPlaceStylesAtTheFreeSlotsAndUndoByteForByte)
{
    for (const StyleMoveCase& c : kStyleMoves) {
        // A fresh set for each case, because the layouts in the table assume the untouched
        // fixture.
        test::OpenedSet set;
        const auto before = fullState(set.a());
        const Names ops = journalOpNames(set.journalFile);
        try {
            set.workspace.moveStyles(c.items, c.toBank, c.toSlot);
        }
        catch (const std::exception& e) {
            // A row that should succeed fails here if it throws, since its layout is not the
            // error's text. A row that should be refused but is not fails in the layout comparison
            // below.
            EXPECT_EQ(e.what(), c.user01) << c.what;
            EXPECT_EQ(fullState(set.a()), before) << c.what;
            EXPECT_EQ(journalOpNames(set.journalFile), ops) << c.what;
            continue;
        }
        EXPECT_EQ(bankLayout(set.a(), "USER01.STY"), c.user01) << c.what;
        EXPECT_EQ(bankLayout(set.a(), "USER02.STY"), c.user02) << c.what;
        EXPECT_EQ(bankLayout(set.a(), "USER03.STY"), c.user03) << c.what;
        // Every placed record carries its new bank's number.
        for (const auto& bank : set.a().banks)
            EXPECT_TRUE(bankNumberDisagreements(bank.file, bank.key).empty()) << c.what << " " << bank.key;

        const auto session = readSessionFile(set.journalFile);
        ASSERT_TRUE(session);
        const EditOp& op = session->ops.back();
        EXPECT_EQ(op.value("op", ""), "moves") << c.what;
        // The journal keeps the items as they were asked for: the row with missing styles moves
        // one style but records three items.
        EXPECT_EQ(op["items"].size(), c.items.size()) << c.what;
        EXPECT_EQ(op.value("toBank", ""), c.toBank) << c.what;
        EXPECT_EQ(op.value("digest", std::int64_t{0}), contentDigest(set.a())) << c.what;

        const auto moved = fullState(set.a());
        ASSERT_TRUE(set.workspace.undo()) << c.what;
        EXPECT_EQ(fullState(set.a()), before) << c.what;
        ASSERT_TRUE(set.workspace.redo()) << c.what;
        EXPECT_EQ(fullState(set.a()), moved) << c.what;
    }
}

TEST(EntryMoves, FileChangesMatchPathsIgnoringCaseAndMakeNoStepWhenEmpty)
{
    KeyboardSetSet set;
    // The journal works on a copy shared through this pointer, so the edits can be read here
    // without touching the workspace's document.
    auto document = std::make_shared<formats::SetDocument>(set.a().workingCopy());
    StyleMarks marks;
    UndoJournal journal(document, marks);
    journal.applyFileChanges("nothing", {});
    EXPECT_TRUE(journal.undoStack().empty());

    // No value removes a file; bytes replace a file that exists or add a new one.
    journal.applyFileChanges("files", {{"keyboardset/user01.prf", std::nullopt},
                                       {"keyboardset/USER02.prf", formats::SharedBytes{1, 2}},
                                       {"NEW/ONE.BIN", formats::SharedBytes{3}}});
    const auto listed = [&](const std::string& rel) {
        return std::any_of(document->files.begin(), document->files.end(),
                           [&](const formats::SetFileRef& f) { return f.relativePath == rel; });
    };
    EXPECT_FALSE(listed("KEYBOARDSET/USER01.PRF"));
    EXPECT_TRUE(listed("KEYBOARDSET/USER02.PRF"));
    EXPECT_EQ(document->fileBytes.count("KEYBOARDSET/USER02.PRF"), 1u); // the set's own spelling
    EXPECT_EQ(document->fileBytes.count("NEW/ONE.BIN"), 1u);
    EXPECT_EQ(journal.undoLabel(), "files");
    ASSERT_TRUE(journal.undo());
    EXPECT_TRUE(listed("KEYBOARDSET/USER01.PRF"));
    // The copy starts without changed bytes, so undo has to drop the entries again and not store
    // the old contents there.
    EXPECT_TRUE(document->fileBytes.empty());
}

} // namespace
} // namespace brovane::merge
