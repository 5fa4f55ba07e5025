// The Merge page's action models on their own, over hand-made lists of the right-hand side: the queue of copies, the
// pending moves, new and renamed folders and the staging of changed files. No page state is made: what they need of a
// page is the rig's.
#include "app/formats/kst_style.h"
#include "app/merge_screens/bank_actions.h"
#include "app/merge_screens/element_queue.h"
#include "app/merge_screens/entry_move_action.h"
#include "app/merge_screens/rename_actions.h"
#include "app/merge_screens/tests/scripted_name_prompt.h"

#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
using K = merge::SetElementKind;

ElementListItem row(const std::string& group, int slot, const std::string& name, bool damaged = false)
{
    ElementListItem item;
    item.group = group;
    item.slot = slot;
    item.name = name;
    item.file = "STYLE/" + group + "/" + name + ".sty";
    if (damaged) {
        auto style = std::make_shared<formats::KstStyle>();
        style->error = "the archive does not read";
        item.kstStyle = style;
    }
    return item;
}

SoundListItem group(const std::string& label, std::vector<ElementListItem> items)
{
    SoundListItem made;
    made.label = label;
    made.slotCount = 300;
    made.flag = true;
    made.items = std::move(items);
    return made;
}

// What a page gives its models: the lists of each side by kind, a busy runner that runs at once, the status line
// and the redraws counted.
struct Rig {
    Rig() : workspace(context.folder / "data" / "sesioni.json", false) { services.namePrompt = prompt; }

    std::vector<SoundListItem>& groupsOf(K kind, bool leftSide) { return lists[{kind, leftSide}]; }

    MergePageLinks links()
    {
        MergePageLinks made;
        made.busy = [this] { return busy; };
        made.shown = [] { return true; };
        made.runBusy = [this](const std::function<void(MergePageLinks::Done)>& action) {
            auto done = [this](std::exception_ptr error) {
                if (!error)
                    return;
                try {
                    std::rethrow_exception(error);
                }
                catch (const std::exception& e) {
                    status = std::string("Gabim: ") + e.what();
                }
            };
            try {
                action(done);
            }
            catch (...) {
                done(std::current_exception());
            }
        };
        made.setStatus = [this](std::optional<std::string> text) { status = std::move(text); };
        made.refresh = [this] { ++refreshes; };
        made.groups = [this](K kind, bool leftSide) {
            return std::make_shared<const std::vector<SoundListItem>>(groupsOf(kind, leftSide));
        };
        made.pane = [this](bool leftSide) {
            PaneView view;
            view.leftSide = leftSide;
            view.groupList = std::make_shared<const std::vector<SoundListItem>>(groupsOf(panes.kind(), leftSide));
            view.selected = view.groupList->empty() ? -1
                                                    : std::min<int>(panes.pane(leftSide).bankIndex,
                                                                    static_cast<int>(view.groupList->size()) - 1);
            return view;
        };
        made.resourceIndex = [](bool) { return merge::ResourceIndexPtr(); };
        return made;
    }

    bt::PageContextFixture context;
    merge::MergeWorkspace workspace;
    std::map<std::pair<K, bool>, std::vector<SoundListItem>> lists;
    MergePanes panes{[this](bool leftSide) { return static_cast<int>(groupsOf(panes.kind(), leftSide).size()); },
                     [this] { ++refreshes; }};
    PendingEdits pending;
    std::shared_ptr<test::ScriptedNamePrompt> prompt = std::make_shared<test::ScriptedNamePrompt>();
    MergePageServices services;
    bool busy = false;
    std::optional<std::string> status;
    int refreshes = 0;
};

std::vector<std::pair<std::string, int>> queuedPlaces(const PendingEdits& pending)
{
    std::vector<std::pair<std::string, int>> places;
    for (const PendingElementCopy& copy : pending.pending().pendingCopies)
        places.emplace_back(copy.targetFolder + "/" + copy.row.name, copy.slot);
    return places;
}

TEST(CopyQueueModel, RowsTakeTheFreeSlotsAroundSavedAndQueuedRowsOnce)
{
    Rig rig;
    // Slots 0, 1 and 3 of User 01 are saved styles; slot 2 was queued before.
    rig.groupsOf(K::style,
                 false) = {group("User 01", {row("User 01", 0, "A"), row("User 01", 1, "B"), row("User 01", 3, "C")})};
    CopyQueue queue(rig.context.context, rig.panes, rig.pending, rig.links());
    queue.queueElementsForCopy("B.KST", K::style, {row("User 07", 0, "Early")}, std::string("User 01"), 0);
    ASSERT_EQ(queuedPlaces(rig.pending), (std::vector<std::pair<std::string, int>>{{"User 01/Early", 2}}));
    EXPECT_EQ(rig.status, "1 elementë në pritje: shtohen me gjithë burimet kur shtyp Save Set As.");

    const std::vector<ElementListItem> more = {row("User 07", 1, "One"), row("User 07", 2, "Two"),
                                               row("User 07", 0, "Early")};
    queue.queueElementsForCopy("B.KST", K::style, more, std::string("User 01"), 1);
    EXPECT_EQ(queuedPlaces(rig.pending),
              (std::vector<std::pair<std::string, int>>{{"User 01/Early", 2}, {"User 01/One", 4}, {"User 01/Two", 5}}))
        << "a row queued already from that source is not queued again";

    // Both queueings are page undo steps; the same rows once more queue nothing and leave no step.
    queue.queueElementsForCopy("B.KST", K::style, more, std::string("User 01"), 1);
    EXPECT_EQ(rig.status, "Këta elementë janë kopjuar tashmë te seti në të djathtë.");
    ASSERT_TRUE(rig.pending.undo());
    EXPECT_EQ(rig.pending.pending().pendingCopies.size(), 1u);
    ASSERT_TRUE(rig.pending.undo());
    EXPECT_TRUE(rig.pending.pending().pendingCopies.empty());
    EXPECT_FALSE(rig.pending.canUndo());
}

TEST(CopyQueueModel, TargetsFollowRenamedFoldersAndTheShownBank)
{
    Rig rig;
    rig.groupsOf(K::style, false) = {group("User 01", {}), group("Ballads", {})};
    rig.pending.edit().createdFolders.insert(pendingItemKey(K::style, "User 02"));
    rig.pending.edit().folderRenames[pendingItemKey(K::style, "User 02")] = "Ballads";
    CopyQueue queue(rig.context.context, rig.panes, rig.pending, rig.links());

    // No target bank: the right pane's shown bank, under its real folder name.
    rig.panes.pane(false).bankIndex = 1;
    queue.queueElementsForCopy("B.KST", K::style, {row("User 01", 4, "Slow")}, std::nullopt, std::nullopt);
    ASSERT_EQ(queuedPlaces(rig.pending), (std::vector<std::pair<std::string, int>>{{"User 02/Slow", 4}}));
    // A queued style brings the right pane to the bank it went to.
    rig.panes.pane(false).bankIndex = 0;
    queue.queueElementsForCopy("B.KST", K::style, {row("User 01", 5, "Slower")}, std::string("Ballads"), std::nullopt);
    EXPECT_EQ(queuedPlaces(rig.pending).back(), (std::pair<std::string, int>{"User 02/Slower", 5}));
    EXPECT_EQ(rig.panes.pane(false).bankIndex, 1);
}

TEST(CopyQueueModel, DamagedStylesStayOutAndAreOfferedOutOfTheQueue)
{
    Rig rig;
    rig.groupsOf(K::style, false) = {group("User 01", {})};
    CopyQueue queue(rig.context.context, rig.panes, rig.pending, rig.links());
    queue.queueElementsForCopy("B.KST", K::style, {row("User 01", 0, "Hurt", true), row("User 01", 1, "Whole")},
                               std::nullopt, std::nullopt);
    EXPECT_EQ(rig.status, "1 stile të dëmtuara s'u shtuan: Hurt. 1 elementë në pritje: shtohen me gjithë burimet "
                          "kur shtyp Save Set As.");
    EXPECT_TRUE(queue.offerDamagedQueuedOut()) << "nothing damaged was queued: no question";

    // A whole-set copy queues rows as they are; a damaged one in the queue is named and taken out on request.
    CopyQueue::QueuedIdentities seen;
    rig.pending.pushUndo();
    const CopyQueue::Counts counts = queue.queueRows(rig.groupsOf(K::style, false), "C.KST", K::style,
                                                     {row("User 01", 0, "Hurt", true)}, std::nullopt, 0, seen);
    EXPECT_EQ(counts.queued, 1);
    rig.context.interaction.answerNext("keep");
    EXPECT_FALSE(queue.offerDamagedQueuedOut());
    EXPECT_EQ(rig.pending.pending().pendingCopies.size(), 2u);
    rig.context.interaction.answerNext("takeOut");
    EXPECT_TRUE(queue.offerDamagedQueuedOut());
    EXPECT_EQ(queuedPlaces(rig.pending), (std::vector<std::pair<std::string, int>>{{"User 01/Whole", 1}}));
    EXPECT_EQ(rig.status, "1 stile të dëmtuara u hoqën nga kopja: Hurt.");
    ASSERT_TRUE(rig.pending.undo()) << "taking them out is a page undo step of its own";
    EXPECT_EQ(rig.pending.pending().pendingCopies.size(), 2u);
}

TEST(EntryMovesModel, MovesSwapRunPastOccupantsAndRefuseBadNames)
{
    Rig rig;
    rig.panes.selectKind(K::style);
    rig.groupsOf(K::style,
                 false) = {group("User 01", {row("User 01", 0, "A"), row("User 01", 1, "B"), row("User 01", 2, "C")}),
                           group("User 02", {row("User 02", 0, "D"), row("User 02", 2, "E")})};
    EntryMoves moves(false, rig.workspace, rig.context.context, rig.panes, rig.pending, rig.services, rig.links());
    const auto right = rig.groupsOf(K::style, false);
    auto movesNow = [&rig] {
        std::vector<std::string> made;
        for (const PendingMove& move : rig.pending.pending().pendingMoves)
            made.push_back(move.file + ">" + move.folder + "#" + std::to_string(move.slot));
        return made;
    };

    // One row onto a taken slot: the two trade places.
    EXPECT_EQ(moves.moveEntries({right[0].items[0]}, "User 02", 2), "User 02");
    EXPECT_EQ(movesNow(), (std::vector<std::string>{"STYLE/User 02/E.sty>User 01#0", "STYLE/User 01/A.sty>User 02#2"}));
    // Several rows go in slot order to the free slots from the one asked for; a later move of a file replaces its
    // earlier one.
    EXPECT_EQ(moves.moveEntries({right[0].items[2], right[0].items[0]}, "User 02", 0), "User 02");
    EXPECT_EQ(movesNow(), (std::vector<std::string>{"STYLE/User 02/E.sty>User 01#0", "STYLE/User 01/A.sty>User 02#1",
                                                    "STYLE/User 01/C.sty>User 02#3"}));
    // A name no group has is a new folder, made a file name.
    EXPECT_EQ(moves.moveEntries({right[0].items[1]}, "Bal:lads", 10), "Bal_lads");
    EXPECT_EQ(movesNow().back(), "STYLE/User 01/B.sty>Bal_lads#10");

    const std::size_t steps = rig.pending.pending().pendingMoves.size();
    for (const char* bad : {"   ", "CON", "user 02"})
        EXPECT_THROW(moves.moveEntries({right[0].items[1]}, bad, 0), std::logic_error) << bad;
    EXPECT_EQ(rig.pending.pending().pendingMoves.size(), steps);
    for (int undone = 0; undone < 3; ++undone)
        ASSERT_TRUE(rig.pending.undo());
    EXPECT_TRUE(rig.pending.pending().pendingMoves.empty()) << "each move is one page undo step, a refusal none";
}

TEST(BankActionsModel, NewAndRenamedFoldersArePendingAndNamesAreChecked)
{
    Rig rig;
    rig.panes.selectKind(K::style);
    rig.groupsOf(K::style, false) = {group("User 01", {}), group("Live", {})};
    BankActions banks(false, rig.workspace, rig.context.context, rig.panes, rig.pending, rig.services, rig.links());

    rig.prompt->answers = {"  Ballads  ", "live", "Slow"};
    banks.addBankOrFolder();
    EXPECT_EQ(rig.prompt->asked, std::vector<std::string>{"Dosje e re|User 02"});
    EXPECT_EQ(rig.pending.pending().createdFolders, std::set<std::string>{pendingItemKey(K::style, "Ballads")});
    EXPECT_EQ(rig.status, "Dosja \"Ballads\" u shtua. Kalon te seti kur shtyp Save Set As.");

    // A name another folder has, in any case, is refused and changes nothing.
    banks.renameBankOrFolder(rig.groupsOf(K::style, false)[0]);
    EXPECT_EQ(rig.status, std::string(kBadBankNameText));
    EXPECT_TRUE(rig.pending.pending().folderRenames.empty());
    // A folder renamed earlier is renamed under its real name.
    rig.pending.edit().folderRenames[pendingItemKey(K::style, "User 01")] = "Older";
    banks.renameBankOrFolder(group("Older", {}));
    EXPECT_EQ(rig.pending.pending().folderRenames.at(pendingItemKey(K::style, "User 01")), "Slow");

    // Sounds take no new folder: the rules say why, and no name is asked.
    rig.panes.selectKind(K::sound);
    banks.addBankOrFolder();
    EXPECT_EQ(rig.status, bankRulesText(false, K::sound));
}

TEST(RenameActionsModel, StagedFilesJoinThePendingEditsOnlyWhileTheyHoldResourceChanges)
{
    Rig rig;
    RenameActions renames(false, rig.workspace, rig.context.context, rig.panes, rig.pending, rig.services, rig.links());
    const formats::SharedBytes first(formats::ByteVector{1, 2, 3});
    const formats::SharedBytes second(formats::ByteVector{4, 5});

    // Nothing staged on the page: the workspace holds the file and the page takes no undo step.
    renames.stageFile("SOUND/USER01.PCG", first, "Riemërto");
    EXPECT_EQ(rig.workspace.kstEdits().count("SOUND/USER01.PCG"), 1u);
    EXPECT_FALSE(rig.pending.canUndo());
    EXPECT_FALSE(rig.pending.hasResourceChanges());

    // A sample file removed on the page: further files are staged beside it as one page step.
    rig.pending.edit().removedNames.insert("SAMPLE/Piano.pcm");
    ASSERT_TRUE(rig.pending.hasResourceChanges());
    renames.stageFiles({{"SOUND/USER02.PCG", second}, {"MULTISAMPLE/USER.KMP", first}}, "Fshi 1 samples");
    EXPECT_EQ(rig.pending.pending().stagedFiles.size(), 2u);
    EXPECT_EQ(rig.workspace.kstEdits().count("SOUND/USER02.PCG"), 0u);
    ASSERT_TRUE(rig.pending.undo());
    EXPECT_TRUE(rig.pending.pending().stagedFiles.empty());
}

} // namespace
} // namespace brovane::merge_screens
