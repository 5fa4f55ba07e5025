// The Merge Pa5X page's queue of copies and pending moves, the move action of both pages, Copy Bank and the copy of
// the whole source set.
#include "app/formats/bank_tables.h"
#include "app/merge/session_store.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/tests/merge_page_fixture.h"

#include "testing/korf_builder.h"
#include "testing/merge_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using K = SetElementKind;

// Adds a one-line view of a right-hand group to the shared page fixture and keeps that fixture's
// constructors. In the calls below, true as the side means the left set copied from, and false the
// right set copied into.
struct Page : test::MergePageFixture {
    using MergePageFixture::MergePageFixture;
    // "slot:name" of a right-hand group, pending rows marked with "*".
    std::string layout(K kind, const std::string& label)
    {
        // Rows are written in the order the page lists them, so one string comparison checks
        // order, slot, name and pending mark together. The separating space is skipped for the
        // first row, and an empty group gives an empty string.
        std::string text;
        for (const ElementListItem& row : group(false, kind, label).items)
            text += (text.empty() ? "" : " ") + std::to_string(row.slot) + ":" + row.name + (row.pending ? "*" : "");
        return text;
    }
};

// Reads the session file back from disk instead of asking the workspace, so the tests see what was
// really recorded. A file that can't be read gives an empty list, and an op without a name still
// takes a place as an empty string.
std::vector<std::string> journalOps(const fs::path& file)
{
    std::vector<std::string> names;
    if (const auto journal = merge::readSessionFile(file))
        for (const auto& op : journal->ops)
            names.push_back(op.value("op", ""));
    return names;
}

// Builds a Sound from a bare record: bank and slot go into the record bytes themselves, so both
// must fit in one byte. The rest of the entry keeps its defaults.
std::shared_ptr<const formats::SoundEntry> soundAt(const std::string& name, int bank, int slot)
{
    auto sound = std::make_shared<formats::SoundEntry>();
    sound->entry.record = formats::SharedBytes(bt::compactRecord(
        {name, formats::kSoundRecordKind, static_cast<std::uint8_t>(bank), static_cast<std::uint8_t>(slot)}));
    return sound;
}

// The slot goes both into the row and into its Sound's record. The caller has to keep group and
// bank number in step: USER01.PCG is 9, USER02.PCG 10, USERDK01.PCG 11, and USER03.PCG therefore
// 12.
ElementListItem soundRow(const std::string& name, const std::string& group, int bank, int slot)
{
    ElementListItem row;
    row.group = group;
    row.slot = slot;
    row.name = name;
    row.file = "SOUND/" + group;
    row.sound = soundAt(name, bank, slot);
    return row;
}

TEST(ElementQueue, StylesQueueOnceAtFreeSlotsAsOnePageUndoStep)
{
    Page p(MergePageKind::pa5x);
    p.open(true, p.kst("B.KST", 3));
    p.open(false, p.kst("A.KST", 6)); // slots 0..5 of User 01
    const auto rows = p.group(true, K::style, "User 01").items;

    p.page->copies().copyEntries(K::style, {rows[0]}, std::string("User 01"), 6);
    EXPECT_EQ(p.page->status(), "1 elementë në pritje: shtohen me gjithë burimet kur shtyp Save Set As.");
    // Slot 5 is a saved style, 6 the queued copy: the next two take 7 and 8.
    p.page->copies().copyEntries(K::style, {rows[1], rows[2]}, std::string("User 01"), 5);
    const auto& copies = p.page->pendingEdits().pending().pendingCopies;
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[1].slot, 7);
    EXPECT_EQ(copies[2].slot, 8);
    EXPECT_EQ(copies[2].targetFolder, "User 01");
    EXPECT_FALSE(copies[2].row.pending);
    EXPECT_EQ(p.layout(K::style, "User 01"),
              "0:Style 0 1:Style 1 2:Style 2 3:Style 3 4:Style 4 5:Style 5 6:Style 0* 7:Style 1* 8:Style 2*");

    // The same rows again: nothing queued, and no undo step left behind.
    p.page->undo();
    p.page->redo();
    ASSERT_TRUE(p.page->pendingEdits().canUndo());
    p.page->copies().copyEntries(K::style, rows);
    EXPECT_EQ(p.page->status(), "Këta elementë janë kopjuar tashmë te seti në të djathtë.");
    EXPECT_EQ(p.page->pendingEdits().pending().pendingCopies.size(), 3u);
    p.page->undo();
    EXPECT_EQ(p.page->pendingEdits().pending().pendingCopies.size(), 1u)
        << "the undo takes back the second copy, not a no-op";
}

TEST(ElementQueue, TargetsFollowRenamedFoldersAndAnEmptyRightSide)
{
    Page p(MergePageKind::pa5x);
    p.open(true, p.kst("B.KST", 2));
    p.page->newRightSet(false);
    const auto rows = p.group(true, K::style, "User 01").items;
    p.page->queue().queueElementsForCopy("B.KST", K::style, {rows[0]}, std::nullopt, std::nullopt);
    EXPECT_EQ(p.page->pendingEdits().pending().pendingCopies.back().targetFolder, "User 01");

    p.page->pendingEdits().edit().createdFolders.insert(pendingItemKey(K::style, "User 02"));
    p.page->pendingEdits().edit().folderRenames[pendingItemKey(K::style, "User 02")] = "Ballads";
    EXPECT_EQ(p.page->pendingEdits().realFolderName(K::style, "Ballads"), "User 02");
    EXPECT_EQ(p.page->pendingEdits().realFolderName(K::pad, "Ballads"), "Ballads");
    p.page->queue().queueElementsForCopy("B.KST", K::style, {rows[1]}, std::string("Ballads"), std::nullopt);
    EXPECT_EQ(p.page->pendingEdits().pending().pendingCopies.back().targetFolder, "User 02");
    EXPECT_EQ(p.layout(K::style, "Ballads"), "1:Style 1*");
}

TEST(ElementQueue, SoundsKeepToTheirKindOfBankWrapAroundAndStopWhenFull)
{
    Page p(MergePageKind::pa5x);
    p.open(true, p.kst("B.KST", 1));
    p.page->newRightSet(false);
    const auto kit = soundRow("Kit", "USERDK01.PCG", 11, 3);
    const auto piano = soundRow("Piano", "USER02.PCG", 10, 120);

    // A Drum Kit dropped on a Sound bank stays in its own bank; on its own bank it does not count as staying.
    p.page->queue().queueElementsForCopy("B.KST", K::sound, {kit}, std::string("USER01.PCG"), std::nullopt);
    EXPECT_EQ(p.page->pendingEdits().pending().pendingCopies.back().targetFolder, "USERDK01.PCG");
    EXPECT_EQ(p.page->status(), "1 elementë në pritje: shtohen me gjithë burimet kur shtyp Save Set As. 1 mbetën te "
                                "banka e vet: Drum Kit-et shkojnë vetëm te USERDK dhe Sounds vetëm te USER.");
    p.page->queue().queueElementsForCopy("B2.KST", K::sound, {kit}, std::string("USERDK01.PCG"), std::nullopt);
    EXPECT_EQ(p.page->status(), "1 elementë në pritje: shtohen me gjithë burimet kur shtyp Save Set As.");

    // Slots 120..127 of USER03.PCG taken by queued Sounds: the next one wraps to 0.
    std::vector<ElementListItem> filling;
    for (int slot = 120; slot < 128; ++slot)
        filling.push_back(soundRow("S" + std::to_string(slot), "USER03.PCG", 12, slot));
    p.page->queue().queueElementsForCopy("C.KST", K::sound, filling, std::string("USER03.PCG"), std::nullopt);
    p.page->queue().queueElementsForCopy("B.KST", K::sound, {piano}, std::string("USER03.PCG"), std::nullopt);
    EXPECT_EQ(p.page->pendingEdits().pending().pendingCopies.back().targetFolder, "USER03.PCG");
    EXPECT_EQ(p.page->pendingEdits().pending().pendingCopies.back().slot, 0);

    // A full bank: every further Sound counts as not added.
    std::vector<ElementListItem> all;
    for (int slot = 0; slot < 128; ++slot)
        all.push_back(soundRow("F" + std::to_string(slot), "USER04.PCG", 13, slot));
    p.page->queue().queueElementsForCopy("D.KST", K::sound, all, std::string("USER04.PCG"), std::nullopt);
    const std::size_t queued = p.page->pendingEdits().pending().pendingCopies.size();
    p.page->queue().queueElementsForCopy("E.KST", K::sound, {all[0], all[1]}, std::string("USER04.PCG"), std::nullopt);
    EXPECT_EQ(p.page->status(), "2 s'u shtuan sepse banka është plot.");
    EXPECT_EQ(p.page->pendingEdits().pending().pendingCopies.size(), queued);

    // The queue as the KST copy's Sound remap takes it.
    const merge::KstSoundRemap remap =
        merge::userSoundRemap(queuedSoundCopies(p.page->pendingEdits().pending().pendingCopies));
    const auto moved = remap.find({10, 120});
    ASSERT_NE(moved, remap.end());
    EXPECT_EQ(moved->second.bank, 12);
    EXPECT_EQ(moved->second.slot, 0);
}

TEST(ElementQueue, ResourceChangesAndSameElements)
{
    Page p(MergePageKind::pa5x);
    EXPECT_FALSE(p.page->pendingEdits().hasResourceChanges());
    p.page->pendingEdits().edit().removedNames.insert("STYLE/User 01/000 A.stg");
    EXPECT_FALSE(p.page->pendingEdits().hasResourceChanges());
    p.page->pendingEdits().edit().removedNames.insert("SOUND/USER01.pcg");
    EXPECT_TRUE(p.page->pendingEdits().hasResourceChanges());
    p.page->pendingEdits().edit().removedNames.clear();
    p.page->pendingEdits().edit().stagedFiles["STYLE/x.stg"] = formats::SharedBytes{1};
    EXPECT_TRUE(p.page->pendingEdits().hasResourceChanges());

    const auto a = soundRow("Piano", "USER01.PCG", 9, 4);
    auto other = a;
    other.sound = soundAt("Piano", 9, 5);
    auto noSound = a;
    noSound.sound = nullptr;
    EXPECT_TRUE(isSameElement(a, soundRow("Piano", "USER01.PCG", 9, 4)));
    EXPECT_FALSE(isSameElement(a, other));
    EXPECT_FALSE(isSameElement(a, noSound));
    EXPECT_TRUE(isSameElement(noSound, noSound));
}

TEST(PageMoves, Pa5xMovesArePendingAndRefusedBeforeAnythingIsRecorded)
{
    Page p(MergePageKind::pa5x);
    p.open(true, p.kst("B.KST", 1));
    p.open(false, p.kst("A.KST", 3));
    const auto rows = p.group(false, K::style, "User 01").items;

    // One style onto a saved style's slot: a swap.
    EXPECT_EQ(p.page->moves().moveEntries({rows[0]}, "User 01", 2), "User 01");
    const auto& moves = p.page->pendingEdits().pending().pendingMoves;
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].file, *rows[2].file);
    EXPECT_EQ(moves[0].slot, 0);
    EXPECT_EQ(moves[1].file, *rows[0].file);
    EXPECT_EQ(moves[1].slot, 2);

    // A queued copy in the way of a single move.
    p.page->copies().copyEntries(K::style, p.group(true, K::style, "User 01").items, std::string("User 01"), 7);
    const auto refuse = [&](const std::vector<ElementListItem>& chosen, const std::string& target, int slot) {
        const auto before = p.page->pendingEdits().pending().pendingMoves.size();
        try {
            p.page->moves().moveEntries(chosen, target, slot);
        }
        catch (const std::logic_error& e) {
            EXPECT_EQ(p.page->pendingEdits().pending().pendingMoves.size(), before);
            return std::string(e.what());
        }
        return std::string("moved");
    };
    EXPECT_EQ(refuse({rows[1]}, "User 01", 7), "Vendi 8 është i zënë nga një element në pritje.");
    EXPECT_EQ(refuse(rows, "Ballads", 298), "Ballads s'ka vende të lira të mjaftueshme.");
    EXPECT_EQ(refuse({rows[1]}, "user 01", 0), "Ky emër banke nuk vlen ose ekziston.");
    EXPECT_EQ(refuse({rows[1]}, "   ", 0), "Ky emër banke nuk vlen ose ekziston.");
    EXPECT_EQ(refuse({rows[1]}, "CON", 0), "Ky emër banke nuk vlen ose ekziston.");

    // Several into a new folder, in slot order from the slot given; a later move of a file replaces its earlier one.
    EXPECT_EQ(p.page->moves().moveEntries({rows[2], rows[1]}, "Bal:lads", 10), "Bal_lads");
    ASSERT_EQ(p.page->pendingEdits().pending().pendingMoves.size(), 3u);
    EXPECT_EQ(p.page->pendingEdits().pending().pendingMoves[1].file, *rows[1].file);
    EXPECT_EQ(p.page->pendingEdits().pending().pendingMoves[1].slot, 10);
    EXPECT_EQ(p.page->pendingEdits().pending().pendingMoves[2].file, *rows[2].file);
    EXPECT_EQ(p.page->pendingEdits().pending().pendingMoves[2].slot, 11);
    p.page->undo();
    EXPECT_EQ(p.page->pendingEdits().pending().pendingMoves.size(), 2u);
}

// The move dialog as a script: the request it was given and the answer it gives.
struct ScriptedMoveDialog : MoveDialog {
    // An empty answer plays the user cancelling the dialog.
    std::optional<MoveDialogAnswer> answer;
    std::vector<MoveDialogRequest> requests;
    std::optional<MoveDialogAnswer> askMoveTarget(const MoveDialogRequest& request) override
    {
        requests.push_back(request);
        return answer;
    }
};

TEST(PageMoves, Pa4xMoveActionMovesStylesOfSetAAndReportsRefusals)
{
    Page p(MergePageKind::pa4x, true);
    bt::writeMergeFixtureSet(p.context.folder / "A.SET", 2, 4);
    p.open(false, p.context.folder / "A.SET");
    auto dialog = std::make_shared<ScriptedMoveDialog>();
    p.page->services().moveDialog = dialog;

    p.page->panes().selectKind(K::sound);
    p.page->moves().moveSelected();
    EXPECT_EQ(p.page->status(), "Zhvendosja vlen për Style dhe Keyboard Set.");
    p.page->panes().selectKind(K::style);
    p.page->moves().moveSelected();
    EXPECT_EQ(p.page->status(), "Zgjidh elementët e setit në të djathtë që do të zhvendosësh. Elementët në pritje "
                                "zhvendosen pasi të ruhet seti.");

    p.page->panes().pane(false).selection = {"USER01.STY#2", "USER01.STY#3"};
    dialog->answer = std::nullopt;
    p.page->moves().moveSelected();
    ASSERT_EQ(dialog->requests.size(), 1u);
    EXPECT_EQ(dialog->requests[0].groups, (std::vector<std::string>{"USER01.STY", "USER02.STY"}));
    EXPECT_EQ(dialog->requests[0].slot, 2);
    EXPECT_EQ(dialog->requests[0].slotCount, 48);
    EXPECT_EQ(p.workspace.revision(), 0) << "cancelled";

    dialog->answer = MoveDialogAnswer{"USER02.STY", 47};
    p.page->moves().moveSelected();
    EXPECT_EQ(p.page->status(), "Zhvendosja s'u bë: USER02.STY s'ka 2 vende të lira nga 48");
    dialog->answer = MoveDialogAnswer{"USER05.STY", 9};
    p.page->moves().moveSelected();
    EXPECT_EQ(p.page->status(),
              "U zhvendosën 2 elementë te USER05.STY. Kalon te seti kur shtyp Save Set As; Zhbëj e kthen.");
    EXPECT_EQ(p.page->buildPane(false).selectedGroup()->label, "USER05.STY");
    EXPECT_TRUE(p.page->panes().pane(false).selection.empty());
    const auto names = journalOps(p.context.folder / "data" / "sesioni.json");
    EXPECT_EQ(names.back(), "moves");
    EXPECT_EQ(merge::styleName(*merge::findBank(*p.workspace.setA().document, "USER05.STY")->file.itemAtSlot(10)),
              bt::mergeFixtureStyleName(0, 3));
}

TEST(BankCopy, Pa4xCopyBankMakesTheBankAsItsOwnUndoStepThenCopies)
{
    Page p(MergePageKind::pa4x, true);
    bt::writeMergeFixtureSet(p.context.folder / "A.SET", 1, 1);
    bt::writeMergeFixtureSet(p.context.folder / "B.SET", 3, 2);
    p.open(true, p.context.folder / "B.SET");
    p.page->copies().copyBank(p.group(true, K::style, "USER03.STY"));
    EXPECT_EQ(p.page->status(), "Hap ose krijo setin në të djathtë.");
    p.page->copies().copyBank(SoundListItem{"USER09.STY", 48, {}, false, {}});
    EXPECT_EQ(p.page->status(), "Kjo bankë është bosh.");

    p.open(false, p.context.folder / "A.SET");
    for (const char* bad : {"CON", "", "x/USER03.STY", "user01.sty"}) {
        p.page->copies().copyBank(p.group(true, K::style, "USER03.STY"), std::string(bad));
        EXPECT_EQ(p.page->status(), "Ky emër banke nuk vlen ose ekziston.") << bad;
    }
    EXPECT_EQ(p.workspace.revision(), 0);

    p.page->copies().copyBank(p.group(true, K::style, "USER03.STY"));
    const auto& document = *p.workspace.setA().document;
    const auto* bank = merge::findBank(document, "USER03.STY");
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->file.items.size(), 2u);
    const auto& undo = p.workspace.undoJournal()->undoStack();
    ASSERT_EQ(undo.size(), 2u);
    EXPECT_EQ(undo[0].label.text(), "Bankë e re USER03.STY");
    const auto ops = journalOps(p.context.folder / "data" / "sesioni.json");
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "newBank"), 1);
    // Undoing the copy leaves the empty bank until it is undone too.
    p.workspace.undo();
    ASSERT_NE(merge::findBank(*p.workspace.setA().document, "USER03.STY"), nullptr);
    EXPECT_TRUE(merge::findBank(*p.workspace.setA().document, "USER03.STY")->file.items.empty());
    p.workspace.undo();
    EXPECT_EQ(merge::findBank(*p.workspace.setA().document, "USER03.STY"), nullptr);
}

TEST(BankCopy, WholeSetQueuesEverythingAsOneUndoOrOpensTheSourceOnTheRight)
{
    Page p(MergePageKind::pa5x);
    const fs::path source = p.kst("B.KST", 3, {"Hit", "Fill"}, {"Live"});
    p.open(true, source);
    // No destination and nothing pending: the source opens on the right.
    p.page->copies().copyWholeSet();
    ASSERT_TRUE(p.page->ksts().a());
    EXPECT_EQ(p.page->ksts().a()->path, source);
    EXPECT_EQ(p.page->status(), "Seti i plotë u vendos te destinacioni. Save Set As krijon një kopje të re me "
                                "gjithçka, edhe me samples.");

    p.open(false, p.kst("A.KST", 1));
    const auto styleRows = p.group(true, K::style, "User 01").items;
    p.page->copies().copyEntries(K::style, {styleRows[0]}, std::string("User 01"), 20);
    ASSERT_EQ(p.page->pendingEdits().pending().pendingCopies.size(), 1u);
    p.page->panes().selectKind(K::style);
    p.page->copies().copyWholeSet();
    const auto& copies = p.page->pendingEdits().pending().pendingCopies;
    std::map<K, int> byKind;
    for (const auto& copy : copies)
        ++byKind[copy.kind];
    EXPECT_EQ(byKind[K::style], 3);
    EXPECT_EQ(byKind[K::pad], 2);
    EXPECT_EQ(byKind[K::keyboardSet], 1);
    EXPECT_EQ(byKind.count(K::multisample) + byKind.count(K::pcm), 0u);
    const int added = static_cast<int>(copies.size()) - 1;
    EXPECT_EQ(p.page->status(),
              std::to_string(added) + " elementë në pritje nga seti i plotë, me Sounds dhe samples që përdorin.");
    p.page->undo();
    EXPECT_EQ(p.page->pendingEdits().pending().pendingCopies.size(), 1u) << "one Undo takes the whole set back";

    p.page->pendingEdits().edit().removedNames.insert("PCM/RAM01.PCM");
    p.page->copies().copyWholeSet();
    EXPECT_EQ(p.page->status(), "Ruaj fillimisht setin pas fshirjes (Save Set As), pastaj kopjo elementë të rinj.");
    EXPECT_EQ(p.page->pendingEdits().pending().pendingCopies.size(), 1u);
}

} // namespace
} // namespace brovane::merge_screens
