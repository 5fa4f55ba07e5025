// The verified Sound rename inside its bank file, and the bank renames of SET A as undo steps with their journal ops.
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/pcg_sounds.h"
#include "app/merge/edit_op.h"
#include "app/merge/keyboard_set_move.h"
#include "app/merge/session_replay.h"
#include "app/merge/session_store.h"
#include "app/merge/sound_rename.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge/tests/workspace_test_support.h"
#include "app/shell/user_error.h"

#include "testing/korf_builder.h"
#include "testing/pa4x_pad_fixtures.h"
#include "testing/pa4x_resource_fixtures.h"
#include "testing/pa4x_set_fixture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace brovane::merge {
namespace {

namespace bt = brovane::testing;
using formats::SharedBytes;

// Three Sounds stored out of slot order: the rebuilt file must keep that order.
SharedBytes soundBank(bt::KorfBankBuilder::Form form, int extraAtSlot = -1)
{
    // The order of the add calls is the order in the file, so index 0 is slot 5, index 1 is slot 0
    // and index 2 is slot 2. No index equals its slot except 2, so a rename that mixes up the two
    // lands on the wrong Sound.
    bt::KorfBankBuilder builder(form);
    builder.add({"Strings", 4, 9, 5, 0x10, 0}, 0x1005, bt::patternedPayload(300, 1), true)
        .add({"Grand Piano", 4, 9, 0, 0x10, 0}, 0x1005, bt::patternedPayload(300, 2), true)
        .add({"Organ", 4, 9, 2, 0x10, 0}, 0x1005, bt::patternedPayload(40, 3));
    // The default of -1 adds nothing. With 2, a fourth entry gets the same bank 9 and slot 2 as
    // "Organ" but another name and payload.
    if (extraAtSlot >= 0)
        builder.add({"Twin", 4, 9, static_cast<std::uint8_t>(extraAtSlot), 0x10, 0}, 0x1005,
                    bt::patternedPayload(40, 4));
    return SharedBytes(builder.build());
}

// `index` counts entries in file order, not slots: 1 gives "Grand Piano", which sits at slot 0. An
// index past the end throws from `at`.
formats::SoundEntry soundAt(const SharedBytes& bank, std::size_t index)
{
    return formats::listSoundEntries(bank, "SOUND/USER01.PCG").at(index);
}

TEST(RenameBankVerified, RenamesOneRecordAndKeepsEverythingElse)
{
    // Each form has its own rule for the renamed record: the compact one is checked for the bytes
    // of its name field, the long one for a check word that must fit the new name.
    for (const auto form : {bt::KorfBankBuilder::Form::Compact, bt::KorfBankBuilder::Form::Long}) {
        const bool compact = form == bt::KorfBankBuilder::Form::Compact;
        SCOPED_TRACE(compact ? "compact" : "long");
        const SharedBytes bank = soundBank(form);
        const formats::KorfListing before = formats::readKorfListing(bank);
        // The entry in the middle of the file is renamed, so that a neighbour on either side would
        // show a slip. The new name is exactly 16 characters long, with no padding to hide a cut.
        const SharedBytes renamed(renameBankVerified(bank, soundAt(bank, 1), "Sixteen Chars 16"));
        const formats::KorfListing after = formats::readKorfListing(renamed);

        // A compact bank must stay compact and a long one long; the rebuild may not convert it.
        EXPECT_EQ(after.directoryKind, before.directoryKind);
        // The lines below index the entries up to 2, so a wrong count has to end the test here.
        ASSERT_EQ(after.entries.size(), 3u);
        // The layout reads name@bank/slot in file order, so one comparison catches a moved entry,
        // a changed place and a name given to the wrong Sound.
        EXPECT_EQ(test::korfBankLayout(renamed), "Strings@9/5 Sixteen Chars 16@9/0 Organ@9/2");
        // Chunks hold the Sound data itself and must come through byte for byte, the renamed
        // Sound's included; only its record may differ.
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(after.entries[i].chunk.toVector(), before.entries[i].chunk.toVector()) << i;
        EXPECT_EQ(after.entries[0].record.toVector(), before.entries[0].record.toVector());
        if (compact) {
            // Sixteen characters fill bytes 0..15; 16 and 17 of the name field stay zero.
            const formats::ByteVector record = after.entries[1].record.toVector();
            EXPECT_EQ(std::string(record.begin(), record.begin() + 16), "Sixteen Chars 16");
            EXPECT_EQ(record[16], 0);
            EXPECT_EQ(record[17], 0);
        }
        else {
            // A name written into a long record without refreshing its check word would leave the
            // two in disagreement.
            EXPECT_TRUE(formats::korfRecordCheckWordMatches(after.entries[1].record.view()));
        }
        // The bank's own heads stay.
        const formats::KorfContainer oldHeads = formats::readKorfContainer(bank);
        // The heads lie outside the entries compared above, so a rebuild that put default heads
        // around the right entries would be caught only here.
        const formats::KorfContainer newHeads = formats::readKorfContainer(renamed);
        EXPECT_EQ(newHeads.rootTag, oldHeads.rootTag);
        EXPECT_EQ(newHeads.header, oldHeads.header);
        EXPECT_EQ(newHeads.directoryHead, oldHeads.directoryHead);
    }
}

TEST(RenameBankVerified, RefusesWhatDoesNotReadBackTheSame)
{
    // Two entries share the Sound's bank and slot bytes: both would take the name.
    const SharedBytes twins = soundBank(bt::KorfBankBuilder::Form::Long, 2);
    // A plain EXPECT_THROW would accept the exception for some other reason; catching it allows
    // the text to be compared as well.
    try {
        renameBankVerified(twins, soundAt(twins, 2), "New");
        FAIL() << "a bank with two entries at the Sound's place was accepted";
    }
    catch (const formats::KorgFormatException& e) {
        EXPECT_EQ(e.message(), kRenameReadBackText);
    }
    // A Sound whose chunk is not the one in the file (the file changed since it was listed).
    const SharedBytes bank = soundBank(bt::KorfBankBuilder::Form::Long);
    // Only this copy of the listing entry is altered. Its name, bank and slot still fit the file,
    // so the chunk is the one thing that can give it away.
    formats::SoundEntry stale = soundAt(bank, 2);
    stale.entry.chunk = SharedBytes(formats::ByteVector{1, 2, 3});
    EXPECT_THROW(renameBankVerified(bank, stale, "New"), formats::KorgFormatException);
    // Bytes that are no bank: the reader's error.
    EXPECT_THROW(renameBankVerified(SharedBytes(formats::ByteVector{'n', 'o'}), soundAt(bank, 0), "New"),
                 formats::KorgFormatException);
}

// Each test gets its own SET A on disk, opened in a workspace that journals into the same scratch
// folder, so journal and files can be checked after every step.
class BankRenames : public ::testing::Test {
  protected:
    // The banks are chosen for the rules under test: USER01.PRF has a numbered name that may not
    // change, STAGE.PRF a free one, and FAVORITE01.STY sorts before USER01.STY until it is
    // renamed.
    void SetUp() override
    {
        bt::Pa4xSetBuilder set;
        set.styleBank("USER01.STY", {{"Pop", 0}})
            .styleBank("FAVORITE01.STY", {{"Fav", 3}})
            .file("KEYBOARDSET/USER01.PRF", bt::pa4xPadBank({{"One", 0}}, 11))
            .file("KEYBOARDSET/STAGE.PRF", bt::pa4xPadBank({{"Three", 1}}, 13));
        set.writeTo(scratch / "A.SET");
        // Opening does not count as an edit: the revision is still 0 afterwards, which the later
        // expectations of 1 and 3 build on.
        workspace.openSetA(formats::readSetDocument(scratch / "A.SET"));
    }
    // Asked of the workspace on each call, so a test sees the document it holds after a rename or
    // an undo.
    formats::SetDocument& a() { return *workspace.setA().document; }
    // Reads the journal back from disk instead of asking the workspace, so an op found here has
    // really been written. Without a readable session file the list is empty.
    std::vector<Json> ops() const
    {
        const auto file = readSessionFile(scratch / "data" / "sesioni.json");
        return file ? file->ops : std::vector<Json>{};
    }
    // Files still as read from the folder come first, then those whose bytes are held in memory
    // under their path. A renamed bank file passes from the first group to the second. Style banks
    // are kept in `banks` and do not show up here.
    std::vector<std::string> paths()
    {
        std::vector<std::string> out;
        for (const auto& file : a().files)
            out.push_back("file " + file.relativePath);
        for (const auto& [path, bytes] : a().fileBytes)
            out.push_back("staged " + path);
        return out;
    }
    // Must be declared before `workspace`, whose initializer uses it. Members are destroyed in
    // reverse order, so the folder also outlives the workspace that journals into it.
    bt::ScratchFolder scratch;
    MergeWorkspace workspace{scratch / "data" / "sesioni.json"};
};

TEST_F(BankRenames, BankFileMovesInItsFolderAsOneJournalledStep)
{
    // Taken from disk before the rename, to compare with what is staged under the new name.
    const formats::ByteVector bytes =
        formats::readFileBytes(scratch / "A.SET" / "KEYBOARDSET" / "STAGE.PRF").toVector();
    workspace.renameBankFile("KEYBOARDSET/STAGE.PRF", "Live");
    // The new name is given without folder or extension; both come from the old path, so "Live"
    // becomes KEYBOARDSET/Live.PRF.
    EXPECT_EQ(paths(), (std::vector<std::string>{"file KEYBOARDSET/USER01.PRF", "staged KEYBOARDSET/Live.PRF"}));
    EXPECT_EQ(a().fileBytes.at("KEYBOARDSET/Live.PRF").toVector(), bytes);
    EXPECT_EQ(workspace.undoJournal()->undoLabel(), "Riemërto bankën STAGE.PRF → Live.PRF");
    // The op keeps the old path and the name as typed, not the finished new path, so a replay has
    // to go through the same rename rules again.
    const Json op = ops().back();
    EXPECT_EQ(op["op"], "bankFile");
    EXPECT_EQ(op["rel"], "KEYBOARDSET/STAGE.PRF");
    EXPECT_EQ(op["name"], "Live");
    EXPECT_TRUE(op.contains("digest"));
    EXPECT_EQ(workspace.revision(), 1);

    // Undo does more than restore the old name: the bank is once more a file of the set and
    // nothing stays staged.
    ASSERT_TRUE(workspace.undo());
    EXPECT_EQ(paths(), (std::vector<std::string>{"file KEYBOARDSET/STAGE.PRF", "file KEYBOARDSET/USER01.PRF"}));

    // Only the letter case changes: accepted, the file is not its own clash.
    workspace.renameBankFile("KEYBOARDSET/STAGE.PRF", "stage");
    EXPECT_EQ(paths(), (std::vector<std::string>{"file KEYBOARDSET/USER01.PRF", "staged KEYBOARDSET/stage.PRF"}));
}

TEST_F(BankRenames, StyleBankTakesANewKeyAndSortsAgain)
{
    // "Xtra" sorts after "USER01", so the bank has to move from index 0 to index 1; a key changed
    // in place would leave the list out of order.
    workspace.renameBank("FAVORITE01.STY", "Xtra");
    ASSERT_EQ(a().banks.size(), 2u);
    EXPECT_EQ(a().banks[0].key, "USER01.STY");
    EXPECT_EQ(a().banks[1].key, "Xtra.STY");
    // The bank counts as changed although no style in it was touched.
    EXPECT_TRUE(a().banks[1].changed);
    EXPECT_EQ(test::bankLayout(a(), "Xtra.STY"), "3:Fav");
    EXPECT_EQ(workspace.undoJournal()->undoLabel(), "Riemërto bankën FAVORITE01.STY → Xtra.STY");
    const Json op = ops().back();
    EXPECT_EQ(op["op"], "bankName");
    EXPECT_EQ(op["bank"], "FAVORITE01.STY");
    EXPECT_EQ(op["name"], "Xtra");
    ASSERT_TRUE(workspace.undo());
    EXPECT_EQ(test::bankLayout(a(), "FAVORITE01.STY"), "3:Fav");
    // A dash is the layout of a key that no bank has.
    EXPECT_EQ(test::bankLayout(a(), "Xtra.STY"), "-");

    workspace.renameBank("FAVORITE01.STY", "favorite01");
    // The order depends on letter case: a small f comes after a capital U, so changing only the
    // case moves the bank behind USER01.STY.
    EXPECT_EQ(a().banks[0].key, "USER01.STY");
    EXPECT_EQ(a().banks[1].key, "favorite01.STY");
}

TEST_F(BankRenames, RefusalsAndNoChangesLeaveSetAAndTheJournalAlone)
{
    // Counted after the opening, so whatever that journalled is not mistaken for a trace of a
    // refused rename.
    const std::size_t journalled = ops().size();
    const auto before = test::stateBytes(a());
    const auto filesBefore = paths();
    struct Case {
        std::function<void()> rename;
        std::string text; // empty: refused with another error type
    };
    // "user01" is refused beside USER01 because names clash regardless of letter case. The cases
    // with an empty text are malformed names and paths: separators, parent folders and a colon.
    const std::vector<Case> cases = {
        {[&] { workspace.renameBankFile("KEYBOARDSET/STAGE.PRF", "user01"); }, "Banka user01.PRF ekziston"},
        // The keyboard numbers USER01.PRF to USER11.PRF by their names alone.
        {[&] { workspace.renameBankFile("KEYBOARDSET/USER01.PRF", "Live"); }, std::string(kKeyboardSetBankNumberText)},
        {[&] { workspace.renameBankFile("KEYBOARDSET/USER01.PRF", "USER02"); },
         std::string(kKeyboardSetBankNumberText)},
        {[&] { workspace.renameBank("FAVORITE01.STY", "user01"); }, "Banka user01.STY ekziston"},
        {[&] { workspace.renameBankFile("KEYBOARDSET/USER09.PRF", "Live"); },
         "Skedari KEYBOARDSET/USER09.PRF nuk është në set"},
        {[&] { workspace.renameBankFile("KEYBOARDSET/STAGE.PRF", "../x"); }, ""},
        {[&] { workspace.renameBankFile("KEYBOARDSET/STAGE.PRF", ".."); }, ""},
        {[&] { workspace.renameBankFile("../STAGE.PRF", "Live"); }, ""},
        {[&] { workspace.renameBank("FAVORITE01.STY", "a\\b"); }, ""},
        {[&] { workspace.renameBank("FAVORITE01.STY", "C:x"); }, ""},
    };
    for (const Case& c : cases) {
        // The error type is part of the expectation: UserError is right only for a case without
        // text, and any other refusal must be a logic_error with exactly the text given. An
        // accepted rename is recorded and the loop goes on.
        try {
            c.rename();
            ADD_FAILURE() << "not refused: " << c.text;
        }
        catch (const shell::UserError&) {
            EXPECT_TRUE(c.text.empty());
        }
        catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
    // The names the banks already have: no step, no op.
    workspace.renameBankFile("KEYBOARDSET/STAGE.PRF", "STAGE");
    workspace.renameBank("FAVORITE01.STY", "FAVORITE01");
    // One comparison covers both the refused renames and the two that change nothing, since none
    // of them may leave a trace in the set, the journal, the revision or the undo stack.
    EXPECT_EQ(test::stateBytes(a()), before);
    EXPECT_EQ(paths(), filesBefore);
    EXPECT_EQ(ops().size(), journalled);
    EXPECT_EQ(workspace.revision(), 0);
    EXPECT_TRUE(workspace.undoJournal()->undoStack().empty());
}

TEST_F(BankRenames, ReplayedAfterARestartToTheSameSet)
{
    workspace.renameBankFile("KEYBOARDSET/STAGE.PRF", "Live");
    workspace.renameBank("FAVORITE01.STY", "Xtra");
    // Renames the result of the first step. Live.PRF exists only once that step has been applied,
    // so a replay that skipped or reordered ops would fail here.
    workspace.renameBankFile("KEYBOARDSET/Live.PRF", "Show");
    const std::vector<Json> journalled = ops();

    bt::ScratchFolder other;
    // Starts with no set open and a journal of its own; everything it knows of SET A comes from
    // the ops replayed into it.
    MergeWorkspace fresh(other / "sesioni.json");
    EXPECT_EQ(fresh.replaySession(journalled, {}),
              "U rikthyen " + std::to_string(journalled.size()) + " hapa të sesionit të fundit");
    EXPECT_EQ(test::stateBytes(*fresh.setA().document), test::stateBytes(a()));
    EXPECT_EQ(fresh.digestOfA(), workspace.digestOfA());
    // One for each of the three renames.
    EXPECT_EQ(fresh.revision(), 3);
}

TEST(BankRenameJournal, OpsWithSeparatorsOrParentFoldersAreRefused)
{
    // Adds the field that journalled ops carry. The number is arbitrary: there is no set here that
    // the check could compare it with.
    auto withDigest = [](Json op) {
        op["digest"] = 1;
        return op;
    };
    // The accepted forms come first, so that the refusals below cannot pass merely because every
    // op is refused. A folder in the path, and an underscore or space in the name, are all fine.
    EXPECT_NO_THROW(checkJournalOp(withDigest(ops::bankFile("KEYBOARDSET/USER01.PRF", "Live"))));
    EXPECT_NO_THROW(checkJournalOp(withDigest(ops::bankName("FAVORITE01.STY", "fav_ 01"))));
    // Both fields are tried, the old path or key and the new name, since either one could lead out
    // of the bank's folder.
    for (const Json& op :
         {withDigest(ops::bankFile("KEYBOARDSET/../../USER01.PRF", "Live")),
          withDigest(ops::bankFile("KEYBOARDSET/USER01.PRF", "a/b")),
          withDigest(ops::bankFile("KEYBOARDSET/USER01.PRF", "..")),
          withDigest(ops::bankName("../FAVORITE01.STY", "x")), withDigest(ops::bankName("FAVORITE01.STY", "a\\b")),
          withDigest(ops::bankName("FAVORITE01.STY", "..")), withDigest(ops::bankName("x", "a:b"))})
        EXPECT_THROW(checkJournalOp(op), shell::UserError) << op.dump();
}

} // namespace
} // namespace brovane::merge
