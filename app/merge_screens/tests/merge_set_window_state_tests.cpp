// The Merge SET window's state over real sets: the focused style and the edit target, selections across banks, the
// requests that copies and drops make, the copy runner and its log lines, moves, removes, renames, undo and redo,
// playing (and refusing to play) a style, and the window closed while a dialog or a worker waits.
#include "app/merge/set_sound_index.h"
#include "app/merge_screens/merge_set_window_state.h"

#include "app/merge/style_bank_ops.h"

#include "testing/merge_copy_fixtures.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <deque>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using merge::StyleCopyRequest;

// Returns the text of the "n" parameter, or "" when the control carries none, so a test comparing
// with "0" tells a shown zero from a missing count.
std::string countOf(const ControlState& control)
{
    for (const auto& [name, value] : control.params)
        if (name == "n")
            return value;
    return "";
}

// Answers the window's dialogs from a script and keeps what each was asked.
class ScriptedWindowDialogs final : public MergeSetWindowDialogs {
  public:
    // Records the requests before anything else, so a cancelled preview can still be inspected.
    // nullopt plays the user's cancel; otherwise the same requests come back with extraRequests
    // behind them, which lets a test slip in a later request that the window did not build itself.
    std::optional<std::vector<StyleCopyRequest>>
    showCopyPlanDialog(const std::vector<StyleCopyRequest>& requests) override
    {
        previews.push_back(requests);
        // The window closes while copySelectedStyles or handleStyleDrop is still waiting for this
        // answer, which is the moment the closed-window test is after.
        closeWindowIfAsked();
        if (!applyPreview)
            return std::nullopt;
        std::vector<StyleCopyRequest> chosen = requests;
        chosen.insert(chosen.end(), extraRequests.begin(), extraRequests.end());
        return chosen;
    }
    // Takes one entry from names per call, so a test must queue an answer for each rename that
    // reaches the dialog. A nullopt entry plays a cancelled dialog.
    std::optional<std::string> showStyleRenameDialog(const std::string& currentName) override
    {
        renamePrefills.push_back(currentName);
        closeWindowIfAsked();
        auto answer = names.front();
        names.pop_front();
        return answer;
    }
    void showStylePlayer(const StyleAudition& audition) override
    {
        played.push_back(audition);
        // The published index has to be read during this call: once it returns, the window puts
        // SET A's index back, and a later read could not show which set the player worked with.
        indexWhilePlaying = merge::currentSetSoundIndex();
    }
    // Plays back through onPlay before returning, as if the user pressed play inside the editor.
    // Targets without a style are left alone, since there is nothing to dereference.
    void openStyleEditorDialog(const StyleEditorTarget& target,
                               std::function<void(const formats::KorfItem&)> onPlay) override
    {
        edited.push_back(target);
        if (playFromEditor && target.style)
            onPlay(*target.style);
    }
    void openVirtualOrganForStyle(const StyleAudition& audition) override { organs.push_back(audition); }
    bool offers(std::string_view) const override { return true; }
    void showSetReport() override { ++reports; }
    void saveSetAAsNew(MergeSetWindowState&) override { ++saves; }
    void exportStyleMidi(MergeSetWindowState&, const formats::KorfItem&) override { ++exports; }
    void checkIntegrityOfBoth(MergeSetWindowState& window, std::function<void()> done) override
    {
        // Read before done() runs, because done() is what ends the busy state; afterwards the text
        // is already gone.
        busyDuringCheck = window.busyText();
        done();
    }

    // Hides the window from inside a dialog call. It needs the window pointer, so closeWindow may
    // be set only where that pointer has been filled in, as WindowFixture does.
    void closeWindowIfAsked()
    {
        if (closeWindow)
            window->setShown(false);
    }

    // true answers the preview with the requests, false cancels it.
    bool applyPreview = true;
    std::vector<StyleCopyRequest> extraRequests; // added after the previewed ones
    bool closeWindow = false;
    bool playFromEditor = false;
    // Not owning: the state is handed a shared pointer to these dialogs, so an owning pointer back
    // could keep both alive. It stays null in tests that build the state by hand.
    MergeSetWindowState* window = nullptr;
    // Answers for the rename dialog, used from the front.
    std::deque<std::optional<std::string>> names;
    std::vector<std::vector<StyleCopyRequest>> previews;
    std::vector<std::string> renamePrefills;
    std::vector<StyleAudition> played;
    // The sound index that was published while the latest player was open.
    merge::ResourceIndexPtr indexWhilePlaying;
    std::vector<StyleEditorTarget> edited;
    std::vector<StyleAudition> organs;
    int reports = 0;
    int saves = 0;
    int exports = 0;
    // The busy text seen during the integrity check; empty if none was shown or no check ran.
    std::optional<std::string> busyDuringCheck;
};

// SET A holds "Own" in USER01.STY/1; SET B holds "Copy 1".."Copy 3" in USER01.STY and the undecodable "B2S1".."B2S3"
// in USER02.STY.
struct WindowFixture {
    // The dialogs exist before the state that receives them, so the pointer back to the state can
    // be set only in the body.
    WindowFixture()
        : workspace(context.folder / "sesioni.json", false), dialogs(std::make_shared<ScriptedWindowDialogs>()),
          state(std::make_shared<MergeSetWindowState>(workspace, context.context, dialogs))
    {
        dialogs->window = state.get();
    }
    // Each file answer is queued before the open that uses it up. The indexes are checked straight
    // after the opens, so the fixture relies on the reading being finished by then. A failed
    // ASSERT here leaves only this helper; the calling test goes on.
    void openBoth()
    {
        const fs::path a = context.folder / "A.SET";
        const fs::path b = context.folder / "B.SET";
        bt::writeCopyPair(a, b, {.opaqueStylesInB = 3});
        context.fileDialogs.answerNext(a.string());
        state->openSetA();
        context.fileDialogs.answerNext(b.string());
        state->openSetB();
        ASSERT_NE(workspace.setA().index, nullptr);
        ASSERT_NE(workspace.setB().index, nullptr);
    }
    // Bank and slot count from 0, while log lines count slots from 1: nameAt(0, 3) is the place
    // logged as USER01.STY/4. An empty slot gives "".
    std::string nameAt(int bank, int slot) const
    {
        const auto* item = workspace.setA().document->banks.at(bank).file.itemAtSlot(slot);
        return item ? merge::styleName(*item) : "";
    }

    // The order of these members matters: the workspace takes its session path from the context's
    // folder, and the state is built from the workspace, the context and the dialogs. Destruction
    // runs the other way round, so the context goes last.
    bt::PageContextFixture context;
    merge::MergeWorkspace workspace;
    std::shared_ptr<ScriptedWindowDialogs> dialogs;
    std::shared_ptr<MergeSetWindowState> state;
};

TEST(MergeSetWindowState, WithNoSetOpenOnlyTheStepsShowAndNothingActs)
{
    WindowFixture f;
    EXPECT_TRUE(f.state->showSteps());
    // The count is shown as "0" even though the button is off.
    const ControlState copy = f.state->control(window_keys::copy);
    EXPECT_EQ(countOf(copy), "0");
    EXPECT_FALSE(copy.enabled());
    for (auto key : {window_keys::player, window_keys::virtualOrgan, window_keys::rename, window_keys::edit,
                     window_keys::remove, window_keys::stylePlayer, window_keys::exportMidi, window_keys::saveSetA,
                     window_keys::undo, window_keys::redo, window_keys::checkIntegrity, window_keys::setReport})
        EXPECT_FALSE(f.state->control(key).enabled()) << key;
    EXPECT_EQ(f.state->undoTooltip(), "Zhbëj");
    // Shortcuts run their actions even without a subject: nothing happens and nothing is logged.
    f.state->removeChosenStyle();
    f.state->renameSelectedStyle();
    f.state->undo();
    f.state->redo();
    f.state->openSelectedStyle();
    f.state->copySelectedStyles();
    EXPECT_TRUE(f.workspace.logLines().empty());
}

// One window is taken through several selections in a row, so each step builds on the taps before
// it. Two separate questions are checked: which style the player and organ would use, and which
// slot of SET A an edit would go to.
TEST(MergeSetWindowState, FocusPrefersTheSourceSelectionAndEditingPrefersTheChosenSlot)
{
    WindowFixture f;
    f.openBoth();
    EXPECT_FALSE(f.state->showSteps());

    f.state->tapTargetSlot(0); // "Own"
    EXPECT_EQ(merge::styleName(*f.state->focusedStyle()), "Own");
    EXPECT_TRUE(f.state->control(window_keys::rename).enabled());
    f.state->tapSourceSlot(1); // "Copy 2"
    EXPECT_EQ(merge::styleName(*f.state->focusedStyle()), "Copy 2");
    ASSERT_TRUE(f.state->editTarget());
    // The source tap moved the focus to "Copy 2" but left the chosen slot of SET A as the place to
    // edit. The target names the slot without carrying a style.
    EXPECT_EQ(f.state->editTarget()->slot, 0);
    EXPECT_FALSE(f.state->editTarget()->style);
    EXPECT_TRUE(f.state->control(window_keys::virtualOrgan).enabled());

    // A second selection in another bank: nothing is focused, the first bank counts one elsewhere.
    f.state->chooseSourceBank(1);
    // The selection is now slot 1 of the first bank and slot 2 of the second, and two selected
    // styles leave no single one to focus.
    f.state->tapSourceSlot(2);
    EXPECT_EQ(f.state->focusedStyle(), nullptr);
    EXPECT_FALSE(f.state->control(window_keys::player).enabled());
    f.state->chooseSourceBank(0);
    EXPECT_EQ(f.state->selectionsInOtherBanks(), 1);
    // The copy button counts over all banks: one in the bank on view plus one elsewhere.
    EXPECT_EQ(countOf(f.state->control(window_keys::copy)), "2");

    // An empty chosen slot: the start slot text follows it, the single-style actions of A are off.
    f.state->tapTargetSlot(4);
    // Slots count from 0 in code and from 1 in the text, so slot 4 reads as "slot 5".
    EXPECT_EQ(f.state->copyTargetText(), "duke filluar te slot 5");
    EXPECT_FALSE(f.state->control(window_keys::rename).enabled());
    EXPECT_FALSE(f.state->control(window_keys::remove).enabled());
    // Tapping the chosen slot again lets it go, and copies return to the free slots.
    f.state->tapTargetSlot(4);
    EXPECT_EQ(f.state->copyTargetText(), "te slot-et e lira");

    // Undecodable focused style: no virtual organ.
    f.state->tapSourceSlot(1);
    // The tap before this took "Copy 2" out of the selection, which leaves slot 2 of the second
    // bank as the single one, so there is a focus again.
    f.state->chooseSourceBank(1);
    EXPECT_EQ(merge::styleName(*f.state->focusedStyle()), "B2S3");
    EXPECT_FALSE(f.state->control(window_keys::virtualOrgan).enabled());
}

// Selecting all adds the visible rows while at least one of them is unselected. Once they are all
// selected, the same action empties the bank.
TEST(MergeSetWindowState, SelectAllTakesTheVisibleRowsAndClearsTheWholeBank)
{
    WindowFixture f;
    f.openBoth();
    f.state->tapSourceSlot(2);
    f.state->setSourceQuery("Copy 1");
    f.state->selectAll();
    // Slot 2 is hidden by the query but was selected earlier, and adding the visible slot 0 does
    // not drop it.
    EXPECT_EQ(f.state->selectedSlotsOfSourceBank(), (std::set<int>{0, 2}));
    f.state->setSourceQuery("");
    f.state->selectAll();
    EXPECT_EQ(f.state->selectedSlotsOfSourceBank(), (std::set<int>{0, 1, 2}));
    f.state->setSourceQuery("Copy 1");
    f.state->selectAll(); // all visible ones are selected: the whole bank empties, hidden rows too
    EXPECT_TRUE(f.state->selectedSlotsOfSourceBank().empty());
}

TEST(MergeSetWindowState, DragsCarryTheSelectionOnlyFromASelectedRow)
{
    WindowFixture f;
    f.openBoth();
    f.state->tapSourceSlot(2);
    f.state->tapSourceSlot(0);
    // Slot 1 is not part of the selection {0, 2}, so dragging it takes that row alone.
    EXPECT_EQ(f.state->sourceDragData(1), (StyleDragData{true, "USER01.STY", {1}}));
    // Slot 2 is selected, so its drag brings slot 0 along; the slots come out in ascending order
    // although 2 was tapped first.
    EXPECT_EQ(f.state->sourceDragData(2), (StyleDragData{true, "USER01.STY", {0, 2}}));
    EXPECT_EQ(f.state->targetDragData(0), (StyleDragData{false, "USER01.STY", {0}}));
}

TEST(MergeSetWindowState, CopyMakesOneRequestPerBankAndTheRunLogsEachStyle)
{
    WindowFixture f;
    f.openBoth();
    f.state->tapSourceSlot(0);
    f.state->tapSourceSlot(2);
    f.state->chooseSourceBank(1);
    f.state->tapSourceSlot(1);
    f.state->tapTargetSlot(10);
    // The first run is cancelled at the preview, so the requests can be examined while the
    // selection stays ready for the second run.
    f.dialogs->applyPreview = false;
    f.state->copySelectedStyles();

    ASSERT_EQ(f.dialogs->previews.size(), 1u);
    // A copy, because the second run adds to previews and may move its elements.
    const auto requests = f.dialogs->previews[0];
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].sourceBank, "USER01.STY");
    EXPECT_EQ(requests[0].slots, (std::vector<int>{0, 2}));
    // The chosen slot 10 becomes the start slot.
    EXPECT_EQ(requests[0].startSlot, 10);
    EXPECT_TRUE(requests[0].skip);
    EXPECT_EQ(requests[1].sourceBank, "USER02.STY");
    EXPECT_EQ(requests[1].targetBank, "USER01.STY");

    // Into free slots this time; the second request sees the first one's styles in place.
    f.state->tapTargetSlot(10);
    f.dialogs->applyPreview = true;
    f.state->copySelectedStyles();
    // The second tap on slot 10 released it, so the request carries no start slot and the styles
    // fill free slots.
    EXPECT_FALSE(f.dialogs->previews.back()[0].startSlot);
    // "Own" sits in slot 0, so the first request fills slots 1 and 2. The second must see those as
    // taken to land in 3; planned against the set as it was before the run, it would have picked
    // slot 1.
    EXPECT_EQ(f.nameAt(0, 1), "Copy 1");
    EXPECT_EQ(f.nameAt(0, 2), "Copy 3");
    EXPECT_EQ(f.nameAt(0, 3), "B2S2");
    const auto& lines = f.workspace.logLines();
    // The source is slot 2 and the target is slot 2, both logged as 3.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "USER01.STY/3 \"Copy 3\" → USER01.STY/3"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "USER02.STY/2 \"B2S2\" → USER01.STY/4"), lines.end());
    // A completed run clears the selection; the cancelled one before it did not, or this second
    // run would have had nothing to copy.
    EXPECT_EQ(f.state->selectedCount(), 0);
    EXPECT_FALSE(f.state->busyText());

    // The same style again, with duplicates skipped, is logged as already there.
    f.state->tapSourceSlot(1);
    // The window still shows the second source bank, so slot 1 is "B2S2" again, already copied to
    // slot 3 of SET A.
    f.state->copySelectedStyles();
    EXPECT_EQ(f.workspace.logLines().front(), "\"B2S2\" ekziston te A USER01.STY/4, u anashkalua");
}

TEST(MergeSetWindowState, ACancelledPreviewOrAStoppedPlanKeepsTheSelection)
{
    WindowFixture f;
    f.openBoth();
    f.state->tapSourceSlot(0);
    f.dialogs->applyPreview = false;
    // Opening the sets may have logged lines already, so the test compares with the count from
    // before the copy.
    const auto before = f.workspace.logLines().size();
    f.state->copySelectedStyles();
    EXPECT_EQ(f.workspace.logLines().size(), before);
    EXPECT_EQ(f.state->selectedCount(), 1);

    // A drag from a bank the set no longer has: the plan has a problem and the run stops there.
    f.dialogs->applyPreview = true;
    f.state->handleStyleDrop({true, "USER09.STY", {0}}, 3);
    // Kept by value, since it is used again below after further previews have been recorded.
    const StyleCopyRequest dropped = f.dialogs->previews.back().at(0);
    EXPECT_EQ(f.workspace.logLines().front(),
              "Kopjimi u ndal: USER09.STY → " + dropped.targetBank + ": Banka USER09.STY nuk ekziston te B");
    // The earlier selection of slot 0 had no part in this drag, and a stopped run does not clear
    // it.
    EXPECT_EQ(f.state->selectedCount(), 1);
    EXPECT_EQ(f.nameAt(0, 3), "");

    // A copy whose later bank stops takes the earlier banks back: SET A, its undo and the journal stay as they were.
    const auto styles = [&f] {
        // Reads slots 0 to 47 of the first bank, so a style left behind in any of them would show
        // up in the comparison.
        std::vector<std::string> names;
        for (int slot = 0; slot < 48; ++slot)
            names.push_back(f.nameAt(0, slot));
        return names;
    };
    const auto namesBefore = styles();
    const int revision = f.workspace.revision();
    // The window's own request for "Copy 1" comes first and could succeed alone; the bad one
    // follows it. That order is what makes the run stop after a bank has already been dealt with.
    f.dialogs->extraRequests = {dropped};
    f.state->copySelectedStyles();
    EXPECT_EQ(f.workspace.logLines().front(),
              "Kopjimi u ndal: USER09.STY → " + dropped.targetBank + ": Banka USER09.STY nuk ekziston te B");
    EXPECT_EQ(styles(), namesBefore);
    // An unchanged revision shows that the taking back does not count as an edit either.
    EXPECT_EQ(f.workspace.revision(), revision);
    EXPECT_FALSE(f.workspace.undoJournal()->undoLabel());
    EXPECT_EQ(f.state->selectedCount(), 1);
}

TEST(MergeSetWindowState, DroppingASourceRowCopiesFromTheDropSlotAndATargetRowSwaps)
{
    WindowFixture f;
    f.openBoth();
    // Nothing is selected, so the drag holds slot 1 alone, and the drop slot 5 becomes the start
    // slot.
    f.state->handleStyleDrop(f.state->sourceDragData(1), 5);
    ASSERT_EQ(f.dialogs->previews.size(), 1u);
    EXPECT_EQ(f.dialogs->previews[0][0].startSlot, 5);
    EXPECT_EQ(f.nameAt(0, 5), "Copy 2");

    // Both slots hold styles here, so the drop exchanges them: "Own" goes from 0 to 5 and "Copy 2"
    // from 5 to 0.
    f.state->handleStyleDrop(f.state->targetDragData(0), 5);
    EXPECT_EQ(f.nameAt(0, 0), "Copy 2");
    EXPECT_EQ(f.nameAt(0, 5), "Own");
    // The chosen slot follows the dragged style to where it was dropped.
    EXPECT_EQ(f.state->chosenTargetSlot(), 5);
    // The newest log line is at the front, and a move logs the same text that the undo journal
    // offers.
    EXPECT_EQ(f.workspace.logLines().front(), *f.workspace.undoJournal()->undoLabel());

    // A move of an empty slot fails inside the workspace and is logged.
    f.state->handleStyleDrop(f.state->targetDragData(30), 2);
    // rfind with position 0 tests for a prefix: the result is 0 only when the line starts with
    // "Gabim: ". The rest of the text is left open on purpose of the check, as it comes from the
    // workspace.
    EXPECT_EQ(f.workspace.logLines().front().rfind("Gabim: ", 0), 0u) << f.workspace.logLines().front();
}

TEST(MergeSetWindowState, AFailingCopyRunSaysWhy)
{
    WindowFixture f;
    f.openBoth();
    // SET A read again without its resources: a copy that brings Sounds along is refused by the workspace.
    f.workspace.openSetA(formats::readSetDocument(f.context.folder / "A.SET"));
    f.state->tapSourceSlot(0);
    f.state->copySelectedStyles();
    EXPECT_EQ(f.workspace.logLines().front().rfind("Gabim: ", 0), 0u) << f.workspace.logLines().front();
    // The refusal leaves the first free slot empty, and the busy text below is gone even though
    // the run failed.
    EXPECT_EQ(f.nameAt(0, 1), "");
    EXPECT_FALSE(f.state->busyText());
}

TEST(MergeSetWindowState, RemoveRenameUndoAndRedoLogWhatTheyDid)
{
    WindowFixture f;
    f.openBoth();
    const auto before = f.workspace.logLines().size();
    f.state->undo(); // nothing to undo yet
    f.state->tapTargetSlot(7);
    f.state->removeChosenStyle(); // an empty slot
    // Neither an undo without history nor a remove on an empty slot adds a line.
    EXPECT_EQ(f.workspace.logLines().size(), before);

    f.state->tapTargetSlot(0);
    // Three answers for three renames: 17 characters is one over the limit of 16, 16 is just
    // allowed, and nullopt is a cancel.
    f.dialogs->names = {std::string(17, 'X'), std::string(16, 'Y'), std::nullopt};
    f.state->renameSelectedStyle();
    EXPECT_EQ(f.dialogs->renamePrefills.back(), "Own");
    EXPECT_EQ(f.workspace.logLines().front(), "Gabim: Te Pa4X emri mund të ketë deri 16 shkronja");
    EXPECT_EQ(f.nameAt(0, 0), "Own");
    f.state->renameSelectedStyle();
    EXPECT_EQ(f.nameAt(0, 0), std::string(16, 'Y'));
    const std::string renameLabel = *f.workspace.undoJournal()->undoLabel();
    EXPECT_EQ(f.workspace.logLines().front(), renameLabel);
    f.state->renameSelectedStyle(); // cancelled
    // The front line is still that of the earlier rename, so the cancel logged nothing.
    EXPECT_EQ(f.workspace.logLines().front(), renameLabel);

    f.state->removeChosenStyle();
    EXPECT_EQ(f.workspace.logLines().front(), "U hoq USER01/1 \"" + std::string(16, 'Y') + "\"");
    EXPECT_EQ(f.state->chosenTargetSlot(), 0); // it stays, on an empty slot
    // Taken before the undo, because afterwards this label belongs to the redo side.
    const std::string removeLabel = *f.workspace.undoJournal()->undoLabel();
    f.state->undo();
    EXPECT_EQ(f.workspace.logLines().front(), "Zhbëj: " + removeLabel);
    EXPECT_EQ(*f.workspace.undoJournal()->redoLabel(), removeLabel);
    f.state->redo();
    EXPECT_EQ(f.workspace.logLines().front(), "Ribëj: " + removeLabel);
    // The redo removed the style once more, so the slot is empty again.
    EXPECT_EQ(f.nameAt(0, 0), "");
}

TEST(MergeSetWindowState, PlayingNamesSoundsFromTheStylesOwnSetAndRefusesUndecodableStyles)
{
    WindowFixture f;
    f.openBoth();
    int updates = 0;
    // The updater is shared by the whole process and this one captures a local counter by
    // reference, so the previous one is put back before the test ends.
    auto previous = merge::setSynthOutputUpdater([&] { ++updates; });

    f.state->playRow(true, 0); // "Copy 1" of SET B calls "Piano" and "Pad", which SET A does not hold as such
    ASSERT_EQ(f.dialogs->played.size(), 1u);
    // A reference into played is good only until the next style is played, since push_back may
    // move the elements. The checks on it therefore come before the next playRow.
    const StyleAudition& played = f.dialogs->played[0];
    EXPECT_EQ(played.title, "Copy 1");
    EXPECT_NE(played.style, nullptr);
    EXPECT_EQ(played.soundLines,
              (std::vector<std::string>{"121,64,0  Piano (Sound USER)", "121,64,1  Pad (Sound USER)"}));
    EXPECT_EQ(f.dialogs->indexWhilePlaying, f.workspace.setB().index);
    EXPECT_EQ(merge::currentSetSoundIndex(), f.workspace.setA().index); // back to SET A's when the player closes

    f.state->playRow(false, 0); // "Own" of SET A names the same address from SET A first
    // Address 121,64,0 is "Piano" in SET B and "Mine" in SET A, so the line shows which set was
    // asked first.
    EXPECT_EQ(f.dialogs->played.back().soundLines, (std::vector<std::string>{"121,64,0  Mine (Sound USER)"}));
    EXPECT_EQ(f.dialogs->indexWhilePlaying, f.workspace.setA().index);

    f.state->chooseSourceBank(1);
    f.state->playRow(true, 0);
    // Still two: the undecodable style was refused before the player opened, and the reason went
    // to the log.
    EXPECT_EQ(f.dialogs->played.size(), 2u);
    EXPECT_EQ(f.workspace.logLines().front().rfind("\"B2S1\" nuk lexohet: ", 0), 0u) << f.workspace.logLines().front();

    // The editor's player goes through the same refusal.
    f.dialogs->playFromEditor = true;
    // The editor itself opens for an undecodable style; only playing it from there is refused.
    f.state->editRow(true, 1);
    ASSERT_EQ(f.dialogs->edited.size(), 1u);
    EXPECT_EQ(f.dialogs->edited[0].bank, "USER02.STY");
    EXPECT_EQ(f.workspace.logLines().front().rfind("\"B2S2\" nuk lexohet: ", 0), 0u);
    // Playing "Copy 1" alone accounts for two changes: to SET B's index and back to SET A's.
    EXPECT_GE(updates, 2);
    merge::setSynthOutputUpdater(previous);
}

TEST(SetSoundIndex, OnlyAnotherIndexUpdatesTheSynthOutput)
{
    bt::PageContextFixture context;
    merge::MergeWorkspace workspace(context.folder / "sesioni.json", false);
    int updates = 0;
    auto previous = merge::setSynthOutputUpdater([&] { ++updates; });
    // Earlier tests may have left an index published. Clearing it can itself call the updater, so
    // the counter is reset afterwards.
    merge::publishSetSoundIndex(nullptr);
    updates = 0;
    EXPECT_EQ(merge::anyResourceIndex(workspace), nullptr);
    EXPECT_EQ(updates, 0);

    const auto ticket = workspace.openSetB(formats::newEmptySetDocument());
    // The index is handed over with the ticket that this very opening of SET B returned.
    workspace.finishIndexB(ticket, merge::ResourceIndex::create({}, std::nullopt, {}));
    ASSERT_NE(workspace.setB().index, nullptr);
    EXPECT_EQ(merge::anyResourceIndex(workspace), workspace.setB().index);
    EXPECT_EQ(merge::anyResourceIndex(workspace), workspace.setB().index);
    // The first lookup published SET B's index and made the one update; the second found the same
    // index in place and made none.
    EXPECT_EQ(updates, 1);
    merge::publishSetSoundIndex(nullptr);
    // Going back to no index counts as a change too, and it leaves nothing published for later
    // tests.
    EXPECT_EQ(updates, 2);
    merge::setSynthOutputUpdater(previous);
}

TEST(MergeSetWindowState, TheWindowClosedWhileADialogWaitsTouchesNothing)
{
    WindowFixture f;
    f.openBoth();
    // The preview still answers with the requests and the rename with "Fresh", so if nothing
    // changes it is because the window closed and not because a dialog was cancelled.
    f.dialogs->closeWindow = true;
    f.state->tapSourceSlot(0);
    // A copy of the lines, to compare the whole log at the end and not just its length.
    const auto lines = f.workspace.logLines();
    f.state->copySelectedStyles();
    EXPECT_EQ(f.nameAt(0, 1), "");
    f.state->tapTargetSlot(0);
    f.dialogs->names = {std::string("Fresh")};
    f.state->renameSelectedStyle();
    EXPECT_EQ(f.nameAt(0, 0), "Own");
    EXPECT_EQ(f.workspace.logLines(), lines);
}

// Holds the work until the test lets it run.
class HeldTaskRunner final : public shell::TaskRunner {
  public:
    // Nothing runs here, so a test can change or destroy the window between the start of a task
    // and its end.
    void start(shell::Task task) override { held.push_back(std::move(task)); }
    // Runs each held task's work and then its finished step on the calling thread. An exception
    // from the work is passed on to finished, which gets a null pointer on success, so a failing
    // task does not keep the others from running.
    void runAll()
    {
        for (shell::Task& task : held) {
            std::exception_ptr error;
            try {
                task.work([](const shell::TaskProgress&) {});
            }
            catch (...) {
                error = std::current_exception();
            }
            task.finished(error);
        }
        held.clear();
    }
    std::vector<shell::Task> held;
};

TEST(MergeSetWindowState, TheWindowClosedWhileASetIsReadLeavesTheWorkspaceAlone)
{
    bt::PageContextFixture fixture;
    HeldTaskRunner tasks;
    shell::PageContext context = fixture.context;
    // The same services as the fixture's, with the task runner alone swapped for the holding one.
    shell::PageContext held{context.fileDialogs, context.interaction, tasks,         context.uiThread,
                            context.settings,    context.translator,  context.modes, context.log};
    merge::MergeWorkspace workspace(fixture.folder / "sesioni.json", false);
    auto dialogs = std::make_shared<ScriptedWindowDialogs>();
    auto state = std::make_shared<MergeSetWindowState>(workspace, held, dialogs);
    bt::writeCopyPair(fixture.folder / "A.SET", fixture.folder / "B.SET");

    fixture.fileDialogs.answerNext((fixture.folder / "A.SET").string());
    state->openSetA();
    // The busy text is up as soon as the open has been asked for, before any of the held work
    // runs.
    EXPECT_EQ(state->busyText(), "Duke lexuar SET-in...");
    // The window closes between the start of the read and its end. The read still runs in full
    // below, but its result must not reach the workspace.
    state->setShown(false);
    tasks.runAll();
    EXPECT_EQ(workspace.setA().document, nullptr);
    EXPECT_TRUE(workspace.logLines().empty());

    // A state that is gone by then is not called at all.
    state->setShown(true);
    fixture.fileDialogs.answerNext((fixture.folder / "B.SET").string());
    state->openSetB();
    // Drops the test's pointer while the read is still held, so running the tasks afterwards
    // checks that their finished step copes without the window.
    state.reset();
    tasks.runAll();
    EXPECT_EQ(workspace.setB().document, nullptr);
}

TEST(MergeSetWindowState, NewSetReportAndTheOtherHalfsActionsGoThroughTheDialogs)
{
    WindowFixture f;
    f.openBoth();
    f.state->tapTargetSlot(0);
    f.state->chooseTargetBank(0);
    // Choosing a bank clears the chosen slot, even when it is the bank already on view.
    EXPECT_FALSE(f.state->chosenTargetSlot());
    f.state->showSetReport();
    EXPECT_EQ(f.dialogs->reports, 1);

    f.state->checkIntegrity();
    // The check shows its busy text while it runs and takes it down when done is called.
    EXPECT_EQ(f.dialogs->busyDuringCheck, "Duke kontrolluar...");
    EXPECT_FALSE(f.state->busyText());
    f.state->saveSetA();
    EXPECT_EQ(f.dialogs->saves, 1);
    // Gives the export and the organ a focused style, "Copy 1" of SET B.
    f.state->tapSourceSlot(0);
    f.state->exportMidi();
    f.state->openVirtualOrgan();
    EXPECT_EQ(f.dialogs->exports, 1);
    ASSERT_EQ(f.dialogs->organs.size(), 1u);
    // The player test lists "Piano" for this same style at 121,64,0; the organ shows SET A's
    // "Mine" there instead.
    EXPECT_EQ(f.dialogs->organs[0].soundLines,
              (std::vector<std::string>{"121,64,0  Mine (Sound USER)", "121,64,1  Pad (Sound USER)"}));

    // SET A has no unsaved edit here, so no answer to a question is queued.
    f.state->startNewSet();
    EXPECT_EQ(f.workspace.logLines().front(), "U krijua SET i ri bosh");
    EXPECT_EQ(f.workspace.setA().document->name, "SET i ri");
    EXPECT_EQ(f.state->selectedCount(), 1); // the SET B selection stays
}

// "SET i ri" and "Zgjidh SET A" over SET A with an unsaved edit ask the Merge pages' question first: "Anulo" or a
// dismissed question keeps SET A and its edit, "Hidhi" replaces it.
TEST(MergeSetWindowState, ReplacingAnEditedSetAAsksFirst)
{
    struct Case {
        std::string action;
        std::optional<std::string> answer;
        bool replaced;
    };
    const std::string keep(kKeepChoice);
    const std::string discard(kDiscardChoice);
    const std::vector<Case> cases = {
        {"new", keep, false},  {"new", std::nullopt, false},  {"new", discard, true},
        {"open", keep, false}, {"open", std::nullopt, false}, {"open", discard, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action + " " + c.answer.value_or("dismissed"));
        // A new fixture for each case, so that one case's edit, answers and asked questions cannot
        // leak into the next.
        WindowFixture f;
        f.openBoth();
        f.workspace.renameStyle("USER01.STY", 0, "Edited");
        // Taken after the rename, so that comparing pointers later tells whether this edited
        // document was replaced.
        const auto edited = f.workspace.setA().document;
        const int revision = f.workspace.revision();
        ASSERT_GE(revision, 1);
        f.context.interaction.answerNext(c.answer);
        if (c.action == "new") {
            f.state->startNewSet();
        }
        else {
            // Queued in the "keep" cases as well: if the open went ahead despite the answer, it
            // would have a file to read and the pointer check would notice.
            f.context.fileDialogs.answerNext((f.context.folder / "B.SET").string());
            f.state->openSetA();
        }
        // Exactly one question, under the same key for both actions.
        EXPECT_EQ(f.context.interaction.askedKeys(), std::vector<std::string>{"unsavedRightSet"});
        EXPECT_EQ(f.workspace.setA().document != edited, c.replaced);
        if (!c.replaced) {
            EXPECT_EQ(f.workspace.revision(), revision);
            EXPECT_EQ(f.nameAt(0, 0), "Edited");
        }
    }
}

TEST(MergeSetWindowState, TheBusyTextGoesAlsoWhenTheActionThrows)
{
    WindowFixture f;
    // The exception reaches the caller, and the busy text is still cleared on the way out.
    EXPECT_THROW(f.state->runWithBusyOverlay("Duke analizuar...", [] { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_FALSE(f.state->busyText());

    // A flow's work that fails later: the text goes and the failure is a status line.
    std::function<void(std::exception_ptr)> finish;
    // The runner hands the work a done callback, which the test keeps instead of calling. The busy
    // text must therefore outlive the call and go only when done is called.
    f.state->busyRunner("Duke ruajtur dhe verifikuar...", "Gabim gjatë ruajtjes: {e}")(
        [&](std::function<void(std::exception_ptr)> done) { finish = std::move(done); });
    EXPECT_EQ(f.state->busyText(), "Duke ruajtur dhe verifikuar...");
    finish(std::make_exception_ptr(std::runtime_error("disku u mbush")));
    EXPECT_FALSE(f.state->busyText());
    // "{e}" in the failure text is replaced by the exception's message.
    EXPECT_EQ(f.workspace.logLines().front(), "Gabim gjatë ruajtjes: disku u mbush");
}

} // namespace
} // namespace brovane::merge_screens
