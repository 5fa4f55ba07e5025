// The editor's operations on many notes: per-note steps at their limits, the velocity slider's one step and the
// velocity dialog's text, copy and paste (also at a key), delete with its confirmation, cut, duplicate, select all,
// the cursor steps and the grid keys.
#include "app/midi_editor/tests/midi_editor_fixture.h"
#include "app/shell/task_runner.h"
#include "testing/screens/scripted_interaction.h"

#include <gtest/gtest.h>

namespace brovane::midi_editor::test {
namespace {

using formats::ClipNote;

// Turns places in the clip's note list into ids, so a test can name notes by number. The indexes
// are not checked and must exist. The result is a set, the form selection() is compared with, so
// order and repeats are lost.
std::set<NoteId> idsOf(const ClipPage& page, std::vector<std::size_t> indexes)
{
    std::set<NoteId> out;
    for (std::size_t i : indexes)
        out.insert(page.state.document().clip()->notes[i].id);
    return out;
}

// Runs each step on a fresh page with a single note. The test selects nothing, and the step
// reaches the note all the same.
TEST(MidiEditorNoteSteps, StepsKeepTheirLimitsAndAStepThatChangesNothingLeavesNoUndo)
{
    struct Case {
        const char* what;
        ClipNote before;
        std::function<void(MidiEditorState&)> step;
        ClipNote after;
    };
    // Notes read as start, length, pitch, velocity. 125 + 5 is held at 127 and 3 - 5 at 1, since a
    // MIDI note-on with velocity 0 means note off. In a clip of 1536 ticks the step from 1486
    // stops at the last tick, 1535, where a length of 1 is all that fits. Velocity text is trimmed
    // and then limited in the same way, while "12a" is refused whole and not read as 12.
    const std::vector<Case> cases = {
        {"velocity up", {0, 96, 60, 125}, [](auto& s) { s.stepVelocity(5); }, {0, 96, 60, 127}},
        {"velocity down", {0, 96, 60, 3}, [](auto& s) { s.stepVelocity(-5); }, {0, 96, 60, 1}},
        {"semitone up at the top", {0, 96, 127, 100}, [](auto& s) { s.stepSemitone(1); }, {0, 96, 127, 100}},
        {"semitone down", {0, 96, 60, 100}, [](auto& s) { s.stepSemitone(-1); }, {0, 96, 59, 100}},
        {"grid step past the end", {1486, 96, 60, 100}, [](auto& s) { s.shiftByGrid(1); }, {1535, 1, 60, 100}},
        {"grid step back at 0", {0, 96, 60, 100}, [](auto& s) { s.shiftByGrid(-1); }, {0, 96, 60, 100}},
        {"grid step without a grid",
         {200, 96, 60, 100},
         [](auto& s) {
             // A grid of 1 tick stands for no grid. The step is then 96 ticks, not 1: 200 - 96 =
             // 104.
             s.viewport().setGridTicks(1);
             s.shiftByGrid(-1);
         },
         {104, 96, 60, 100}},
        {"velocity text", {0, 96, 60, 100}, [](auto& s) { s.applyVelocityText(" 300 "); }, {0, 96, 60, 127}},
        {"velocity text no number", {0, 96, 60, 100}, [](auto& s) { s.applyVelocityText("12a"); }, {0, 96, 60, 100}},
    };
    for (const Case& c : cases) {
        ClipPage page(1536, {c.before});
        c.step(page.state);
        EXPECT_EQ(page.values()[0], c.after) << c.what;
        // The expected count comes from the notes themselves: a case whose note ends as it began,
        // such as the semitone up at 127, must leave the history empty.
        EXPECT_EQ(page.state.document().history().undoCount(), c.before == c.after ? 0u : 1u) << c.what;
    }
}

// Slider values share one undo step until endVelocityGesture() closes it, so a whole drag is
// undone at once.
TEST(MidiEditorNoteSteps, VelocitySliderMakesOneStepPerGesture)
{
    ClipPage page(1536, {{0, 96, 60, 100}, {96, 96, 62, 90}});
    page.state.setSelection(idsOf(page, {0}));
    // The later value of the drag wins and is rounded, 80.6 to 81. The unselected note keeps its
    // 90.
    page.state.setSelectionVelocity(70.4);
    page.state.setSelectionVelocity(80.6);
    EXPECT_EQ(page.state.document().history().undoCount(), 1u);
    EXPECT_EQ(page.values()[0].velocity, 81);
    EXPECT_EQ(page.values()[1].velocity, 90);
    // Without this call the value 20 would join the step already open, and the count would stay at
    // 1.
    page.state.endVelocityGesture();
    page.state.setSelectionVelocity(20);
    EXPECT_EQ(page.state.document().history().undoCount(), 2u);
    page.state.setSelection({});
    page.state.setSelectionVelocity(10); // nothing selected: nothing
    EXPECT_EQ(page.values()[0].velocity, 20);
    // With nothing selected the dialog still gets a start value: 20, from notes that now hold 20
    // and 90.
    EXPECT_EQ(page.state.velocityDialogStart(), 20);
}

TEST(MidiEditorClipboard, CopyAndPasteAtThePositionAndAtAKey)
{
    ClipPage page(1536, {{400, 50, 64}, {500, 50, 67}, {700, 2000, 64}});
    page.state.pasteNotes(false); // empty clipboard: nothing
    EXPECT_TRUE(!page.state.document().history().canUndo());
    page.state.copyNotes();
    EXPECT_EQ(page.state.statusParams(), (shell::TextParams{{"n", "3"}}));
    // Copied starts count from the earliest copied note, at 400, so the note at 700 is kept as
    // 300.
    EXPECT_EQ(page.state.clipboard()[2].start, 300);

    page.state.setPastePosition(0);
    page.state.pasteNotes(false);
    ASSERT_EQ(page.state.document().clip()->notes.size(), 6u);
    // Pasted notes go to the end of the note list, whatever their start, and become the selection.
    // So they are found at 3 to 5, although note 3 starts at 0 and note 0 at 400.
    EXPECT_EQ(page.state.selection(), idsOf(page, {3, 4, 5}));
    EXPECT_EQ(page.values()[3], (ClipNote{0, 50, 64}));
    // 300 + 2000 would pass the clip's end, so the length is cut to 1536 - 300 = 1236.
    EXPECT_EQ(page.values()[5], (ClipNote{300, 1236, 64}));

    // Pasting at a key shifts the pitches by one common amount, which puts the clipboard's
    // highest, 67, on key 60. That is -7, so 64 becomes 57 and the intervals are kept. The starts
    // still count from the paste position: 1000 + 300 = 1300.
    page.state.setPasteKey(60);
    page.state.setPastePosition(1000);
    page.state.pasteNotes(true);
    EXPECT_EQ(page.values()[6].pitch, 57);
    EXPECT_EQ(page.values()[7].pitch, 60);
    EXPECT_EQ(page.values()[8].start, 1300);

    // Past the end nothing fits: zero notes and no undo step.
    const auto steps = page.state.document().history().undoCount();
    // The last tick of the clip is 1535, so 1536 is the first position outside it. The status
    // still answers, with a count of 0.
    page.state.setPastePosition(1536);
    page.state.pasteNotes(false);
    EXPECT_EQ(page.state.statusParams(), (shell::TextParams{{"n", "0"}}));
    EXPECT_EQ(page.state.document().history().undoCount(), steps);

    // A clipboard of one pitch lands wholly on the key.
    ClipPage drums(1536, {{0, 10, 38}, {96, 10, 38}});
    drums.state.copyNotes();
    drums.state.setPasteKey(60);
    drums.state.setPastePosition(384);
    drums.state.pasteNotes(true);
    EXPECT_EQ(drums.values()[2].pitch, 60);
    // The pitch changes but the distance between the notes does not: 384 + 96 = 480.
    EXPECT_EQ(drums.values()[3], (ClipNote{480, 10, 60}));
}

TEST(MidiEditorClipboard, DeleteAsksForTheWholePageAndCutCopiesFirst)
{
    testing::ScriptedInteraction interaction;
    ClipPage page(1536, {{0, 96, 60}, {96, 96, 62}}, {.interaction = &interaction});
    // The controller event is there to show that deleting notes leaves events alone. reshapeClip
    // leaves no undo step, or canUndo() would be true after the cancelled delete.
    reshapeClip(page.state.document(), [](EditClip& clip) { clip.events = {testing::styleControl(10, 7, 100)}; });
    // The answer is queued before the call because deleteNotes() asks while it runs.
    interaction.answerNext("rollDeleteCancel");
    page.state.deleteNotes();
    EXPECT_EQ(page.state.document().clip()->notes.size(), 2u);
    EXPECT_TRUE(!page.state.document().history().canUndo());
    interaction.answerNext("rollDeleteOk");
    page.state.deleteNotes();
    EXPECT_TRUE(page.state.document().clip()->notes.empty());
    EXPECT_EQ(page.state.document().clip()->events.size(), 1u);
    EXPECT_EQ(interaction.askedKeys(), (std::vector<std::string>{"rollDeleteAll", "rollDeleteAll"}));

    ClipPage cut(1536, {{0, 96, 60}, {96, 96, 62}}, {.interaction = &interaction});
    // With a selection, cut takes that note alone. It lands in the clipboard at start 0 and not
    // 96, as a copy would.
    cut.state.setSelection(idsOf(cut, {1}));
    cut.state.cutNotes();
    EXPECT_EQ(cut.values(), (std::vector<ClipNote>{{0, 96, 60}}));
    EXPECT_EQ(cut.state.clipboard(), (std::vector<ClipNote>{{0, 96, 62}}));
    // Without a selection cut copies the page and deletes nothing.
    cut.state.cutNotes();
    EXPECT_EQ(cut.values().size(), 1u);
    EXPECT_EQ(cut.state.clipboard().size(), 1u);
}

TEST(MidiEditorClipboard, DuplicateMovesByWholeGridsAndSelectAllAdds)
{
    // The offset is the length of the selected stretch, rounded up to whole grids. The two notes
    // reach from 0 to 250, which is 2.6 grids of 96, so the copies move by 3 * 96 = 288. With a
    // grid of 1, which is no grid, they move by exactly 250.
    for (const auto& [grid, offset] : {std::pair{96, 288}, std::pair{1, 250}}) {
        ClipPage page(1536, {{0, 100, 60}, {150, 100, 62}, {1400, 100, 64}});
        page.state.viewport().setGridTicks(grid);
        page.state.setSelection(idsOf(page, {0, 1}));
        page.state.duplicateSelection();
        // The unselected note at 1400 is not copied, so 3 + 2 = 5. This is an assertion because
        // the lines below read places 3 and 4.
        ASSERT_EQ(page.state.document().clip()->notes.size(), 5u) << grid;
        EXPECT_EQ(page.values()[3].start, offset);
        EXPECT_EQ(page.values()[4].start, 150 + offset);
        EXPECT_EQ(page.state.selection(), idsOf(page, {3, 4}));
        page.state.selectAll();
        EXPECT_EQ(page.state.selection().size(), 5u);
    }
}

TEST(MidiEditorCursor, StepsByGridBeatAndBarAndGridKeys)
{
    // Two bars of 1536 ticks, with beats of 384.
    ClipPage page(3072);
    page.state.transport().setCursorTick(800);
    page.state.stepCursor(-1, false);
    EXPECT_EQ(page.state.transport().cursorTick(), 768);
    page.state.stepCursor(-1, false);
    EXPECT_EQ(page.state.transport().cursorTick(), 672);
    // With true the step goes by bars: from 100 to the next bar line, 1536.
    page.state.transport().setCursorTick(100);
    page.state.stepCursor(1, true);
    EXPECT_EQ(page.state.transport().cursorTick(), 1536);
    // Number 5 switches the grid off, which is kept as 1 tick. The step is then a beat: 1536 + 384
    // = 1920.
    page.state.setGridByNumber(5);
    EXPECT_EQ(page.state.viewport().gridTicks(), 1);
    page.state.stepCursor(1, false); // one beat without a grid
    EXPECT_EQ(page.state.transport().cursorTick(), 1920);
    // Tick 0 is the lower limit: a step back from there stays.
    page.state.transport().setCursorTick(0);
    page.state.stepCursor(-1, false);
    EXPECT_EQ(page.state.transport().cursorTick(), 0);
    page.state.setGridByNumber(2);
    EXPECT_EQ(page.state.viewport().gridTicks(), 192);
    // A number without a grid behind it leaves the present one, 192, in place.
    page.state.setGridByNumber(6);
    EXPECT_EQ(page.state.viewport().gridTicks(), 192);
}

TEST(MidiEditorNoteSteps, ReadOnlyPageCopiesButChangesNothing)
{
    Pa4xWorkspace set;
    MidiEditorPage params = set.page(0, 2);
    params.fixedStyle = editorStyle().item();
    MidiEditorState state(params);
    // Without notes to change, the comparison at the end would hold on an editable page too.
    ASSERT_TRUE(state.document().clip() && !state.document().clip()->notes.empty());
    const auto before = state.document().clip()->value();
    state.copyNotes();
    // The clipboard has to be filled here, so that the paste below is turned down by the page and
    // not for want of notes.
    EXPECT_FALSE(state.clipboard().empty());
    state.pasteNotes(false);
    state.stepVelocity(5);
    state.stepSemitone(1);
    state.shiftByGrid(1);
    // The slider does nothing on an empty selection, so the calls below are given something to
    // work on.
    state.selectAll();
    state.duplicateSelection();
    state.deleteSelected();
    state.setSelectionVelocity(10);
    // "50" is a good velocity; the refusal comes from the page being read-only.
    EXPECT_FALSE(state.applyVelocityText("50"));
    EXPECT_EQ(state.document().clip()->value(), before);
    EXPECT_TRUE(!state.document().history().canUndo());
}

} // namespace
} // namespace brovane::midi_editor::test

namespace brovane::midi_editor::test {
namespace {

// The pitches of a track's clip in a style shown on its own.
std::vector<int> pitchesIn(const formats::KorfItem& item, int track, int cv)
{
    // The workspace lends the page, and fixedStyle makes it show the given item in place of the
    // workspace's own style.
    Pa4xWorkspace set;
    MidiEditorPage params = set.page(0, track, cv);
    params.fixedStyle = item;
    MidiEditorState shown(params);
    std::vector<int> out;
    // A track without a clip gives an empty list, the same answer as a clip without notes.
    if (shown.document().clip())
        for (const EditNote& n : shown.document().clip()->notes)
            out.push_back(n.pitch);
    // Sorted so that comparisons do not depend on note order. Equal pitches stay in the list as
    // repeats.
    std::ranges::sort(out);
    return out;
}

TEST(MidiEditorWholeElement, StepsChangeEveryChordVariationAndKeepTheDrums)
{
    Pa4xWorkspace set;
    MidiEditorState s(set.page(0, 2));
    // Something is selected first, so that the empty selection below shows the mode clearing it.
    s.selectAll();
    s.document().setWholeElement(true);
    EXPECT_TRUE(s.document().wholeElement());
    EXPECT_TRUE(s.selection().empty());
    // The label names the kind of step and leaves out its direction.
    EXPECT_EQ(ClipDocument::wholeElementLabel(WholeElementStep::transposeUp), "Transpose");
    EXPECT_EQ(ClipDocument::wholeElementLabel(WholeElementStep::velocityDown), "Velocity");

    // Each step's edit walks every chord variation, as the whole-element run does.
    const auto edited = [&s](WholeElementStep step) {
        // Starts from a copy of the current style, and what the operation returns goes into the
        // next variation. The results below therefore do not build on one another: the erased
        // style is not made from the transposed one.
        formats::KorfItem item = *s.document().currentStyleItem();
        const auto operation = s.document().wholeElementOperation(step);
        for (int cv = 0; cv < 2; ++cv)
            item = operation(item, cv);
        return item;
    };
    const formats::KorfItem up = edited(WholeElementStep::transposeUp);
    // The page was opened on track 2 of the first variation, yet track 3 of the second has
    // changed.
    EXPECT_EQ(pitchesIn(up, 3, 1), (std::vector<int>{61}));     // ACC1 of CV2
    EXPECT_EQ(pitchesIn(up, 0, 0), (std::vector<int>{36, 38})); // the drums stay
    // Erase does not spare the drums as transposing does.
    const formats::KorfItem erased = edited(WholeElementStep::erase);
    EXPECT_TRUE(pitchesIn(erased, 3, 1).empty());
    EXPECT_TRUE(pitchesIn(erased, 0, 0).empty());
    // Notes on the grid already: the quantized style reads as before.
    EXPECT_EQ(pitchesIn(edited(WholeElementStep::quantize), 2, 0), pitchesIn(*s.document().currentStyleItem(), 2, 0));

    // A read-only page never switches it on.
    MidiEditorPage params = set.page(0, 2);
    params.fixedStyle = editorStyle().item();
    MidiEditorState shown(params);
    shown.document().setWholeElement(true);
    EXPECT_FALSE(shown.document().wholeElement());
}

} // namespace
} // namespace brovane::midi_editor::test

namespace brovane::midi_editor::test {
namespace {

// Joins the pitches in the order of ghostClips() without sorting them, so the expected lists below
// also check the order of the tracks.
std::vector<int> ghostPitches(const MidiEditorState& s)
{
    std::vector<int> out;
    for (const auto& [clip, colour] : s.viewport().ghostClips())
        for (const EditNote& n : clip->notes)
            out.push_back(n.pitch);
    return out;
}

TEST(MidiEditorGhostTracks, OtherTracksShowTheirFirstPatternAndNeverTheEditedOne)
{
    Pa4xWorkspace set;
    MidiEditorState s(set.page(0, 0)); // DRUM of Var1 CV1
    // BASS shows its first pattern by start tick (pattern 1), not the one listed first.
    s.viewport().toggleGhostTrack(2);
    s.viewport().toggleGhostTrack(1); // PERC has no pattern here
    s.viewport().toggleGhostTrack(0); // the edited track itself
    // The list keeps tracks in the order they were switched on, whether or not they have something
    // to draw. Of these three, BASS alone gives a clip.
    EXPECT_EQ(s.viewport().ghostTracks(), (std::vector<int>{2, 1, 0}));
    ASSERT_EQ(s.viewport().ghostClips().size(), 1u);
    // The colour goes with the track number and not with the place among the ghosts: BASS comes
    // first here but does not get track 0's 0x4FC3F7.
    EXPECT_EQ(s.viewport().ghostClips()[0].second, 0x66BB6Au);
    EXPECT_EQ(ghostPitches(s), (std::vector<int>{40, 43}));
    EXPECT_FALSE(s.viewport().ghostClip(1).has_value());
    // Drum rows take the ghost pitches even with the all-keys view off.
    s.viewport().setAllDrumKeys(false);
    // DRUM itself has the pitches 36 and 38, so a row for 43 can come from nothing but the BASS
    // ghost.
    s.viewport().rebuildDrumRows();
    ASSERT_TRUE(s.viewport().drumRows());
    EXPECT_TRUE(s.viewport().drumRowOf().contains(43));

    // Switched to BASS, its own ghost is not shown; the set stays for the next track.
    s.document().chooseTrack(2);
    EXPECT_EQ(ghostPitches(s), (std::vector<int>{36, 38})); // DRUM alone

    s.document().chooseTrack(3);
    // On a third track both show, in the order they were switched on: 40 and 43 of BASS before 36
    // and 38 of DRUM.
    EXPECT_EQ(ghostPitches(s), (std::vector<int>{40, 43, 36, 38}));
    // The ghosts follow the chosen chord variation: CV2 holds only ACC1.
    s.document().chooseChordVariation(1);
    // ACC1 is track 3, the one being edited, so no ghost is left.
    EXPECT_TRUE(ghostPitches(s).empty());

    s.viewport().showAllGhostTracks();
    // Tracks already on keep their places and the missing ones are added behind them. Track 3 is
    // left out because it is being edited.
    EXPECT_EQ(s.viewport().ghostTracks(), (std::vector<int>{2, 1, 0, 4, 5, 6, 7}));
    s.viewport().hideGhostTracks();
    EXPECT_TRUE(s.viewport().ghostTracks().empty());
    EXPECT_TRUE(s.viewport().ghostClips().empty());
}

TEST(MidiEditorGhostTracks, TheNextPageOfTheHostKeepsTheGhostsAndAReadOnlyOneDropsWholeElementMode)
{
    Pa4xWorkspace set;
    MidiEditorContext context;
    MidiEditorPage params = set.page(0, 2);
    params.embedded = true;
    params.context = &context;
    {
        // The block closes and destroys this page before the next one opens. What the next page
        // knows has to reach it through the shared params, whose context outlives both.
        MidiEditorState first(params);
        first.viewport().toggleGhostTrack(0);
        first.document().setWholeElement(true);
        first.close();
    }
    MidiEditorState next(params);
    EXPECT_EQ(next.viewport().ghostTracks(), (std::vector<int>{0}));
    EXPECT_TRUE(next.document().wholeElement());
    // Same context, but now a read-only page: the ghosts carry over and whole-element mode does
    // not, although the page before still has it on.
    params.fixedStyle = editorStyle().item();
    MidiEditorState shown(params);
    EXPECT_FALSE(shown.document().wholeElement());
    EXPECT_EQ(shown.viewport().ghostTracks(), (std::vector<int>{0}));
}

TEST(MidiEditorGhostTracks, Pa5xGhostsAreShiftedPastTheSetUpBarAndColoursCycle)
{
    auto source = std::make_shared<KstEditSource>("STYLE/Lead.stg",
                                                  formats::SharedBytes(testing::kstStyleArchive(leadInKstStyle())),
                                                  false, [](const formats::SharedBytes&) {});
    MidiEditorPage params;
    params.kstSource = source;
    MidiEditorState s(params);
    s.viewport().toggleGhostTrack(1);
    ASSERT_EQ(s.viewport().ghostClips().size(), 1u);
    const EditClip& bass = *s.viewport().ghostClips()[0].first;
    ASSERT_EQ(bass.notes.size(), 1u);
    EXPECT_EQ(bass.notes[0].start, 0); // 1536 less the set-up bar
    s.viewport().toggleGhostTrack(9);  // past the element's tracks: nothing drawn
    EXPECT_EQ(s.viewport().ghostClips().size(), 1u);
    // The colours repeat after eight tracks: track 8 looks like track 0, and track 9 takes the
    // second colour.
    for (const auto& [track, colour] :
         std::vector<std::pair<int, std::uint32_t>>{{0, 0x4FC3F7}, {7, 0xEC407A}, {8, 0x4FC3F7}, {9, 0xEF5350}})
        EXPECT_EQ(RollViewport::ghostColour(track), colour) << track;
}

} // namespace
} // namespace brovane::midi_editor::test

#include "app/formats/midi_file.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_engine/tests/synth_test_sources.h"
#include "testing/manual_ui_thread.h"
#include "testing/scratch_folder.h"
#include "testing/screens/scripted_file_dialogs.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

namespace brovane::midi_editor::test {
namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// vector, so a missing export shows up in the size checks.
std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MidiEditorExport, SuggestedNamesReplaceWhatNoFileNameHolds)
{
    Pa4xWorkspace set(editorStyle("Pop/Rock 1"));
    // The name is put together from style, element and track. The slash becomes one underscore,
    // and spaces stay.
    EXPECT_EQ(MidiEditorState(set.page(0, 2)).document().exportFileName(".mid"), "Pop_Rock 1 Var1 BASS.mid");
    testing::KstStyleSpec spec = leadInKstStyle();
    // The star and the colon are replaced in the same way, in the style's name and in the
    // element's.
    spec.name = "A*B";
    spec.elements[0].name = "Var:1";
    MidiEditorPage params;
    params.kstSource =
        std::make_shared<KstEditSource>("STYLE/Lead.stg", formats::SharedBytes(testing::kstStyleArchive(spec)), false,
                                        [](const formats::SharedBytes&) {});
    EXPECT_EQ(MidiEditorState(params).document().exportFileName(".wav"), "A_B Var_1 Drum.wav");
}

TEST(MidiEditorExport, MidiHoldsTheClipAloneAndAFailedWriteSaysSo)
{
    testing::ScratchFolder dir;
    testing::ScriptedFileDialogs dialogs;
    MidiEditorServices services;
    services.fileDialogs = &dialogs;
    Pa4xWorkspace set;
    MidiEditorState drums(set.page(0, 0), services); // DRUM: channel 10
    ASSERT_TRUE(drums.document().clip());
    drums.selectAll();
    drums.stepVelocity(-5); // unapplied edits go out as they stand
    const auto target = dir.path() / "drums.mid";
    dialogs.answerNext(target.string());
    drums.document().exportMidi();
    EXPECT_EQ(dialogs.requests().back().title, "Eksporto MIDI");
    EXPECT_EQ(dialogs.requests().back().suggestedName, "Edit Var1 DRUM.mid");
    EXPECT_EQ(drums.statusText(), "U ruajt " + target.string());
    const formats::MidiFile back = formats::readMidiFile(fileBytes(target));
    ASSERT_EQ(back.tracks.size(), 1u);
    // The mask 0xE0 lets 0x80 to 0x9F through, which is note off and note on of all channels.
    // Their data are pitch and then velocity.
    std::vector<std::pair<int, int>> notes; // status, velocity
    for (const formats::MidiEvent& e : back.tracks[0].events)
        if ((e.status & 0xE0) == 0x80 && e.data.size() == 2)
            notes.emplace_back(e.status, e.data[1]);
    // The low half of the status is the channel counted from 0, so 9 is channel 10. The note-ons
    // carry 100 - 5 = 95, the note-offs a release velocity of 64.
    EXPECT_EQ(notes, (std::vector<std::pair<int, int>>{{0x99, 95}, {0x89, 64}, {0x99, 95}, {0x89, 64}}));

    // A cancelled dialog does nothing; a place that cannot be written to keeps no file and says why.
    const auto status = drums.statusText();
    // An empty answer is a cancelled dialog; the status of the earlier save has to stay.
    dialogs.answerNext(std::nullopt);
    drums.document().exportMidi();
    EXPECT_EQ(drums.statusText(), status);
    {
        // A plain file now stands where a folder would be needed, so "file/under.mid" cannot be
        // created.
        std::ofstream(dir.path() / "file") << "x";
    }
    dialogs.answerNext((dir.path() / "file" / "under.mid").string());
    drums.document().exportMidi();
    ASSERT_TRUE(drums.statusText());
    // What is wrong in the user's words, naming the file ("filesystem error: ... Not a directory" before).
    EXPECT_EQ(*drums.statusText(),
              (dir.path() / "file" / "under.mid").string() + ": një pjesë e shtegut është skedar, jo dosje");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "file" / "under.mid"));
}

TEST(MidiEditorExport, WavNeedsSoundsAndRendersStereo16BitAt48k)
{
    testing::ScratchFolder dir;
    testing::ScriptedFileDialogs dialogs;
    MidiEditorServices services;
    services.fileDialogs = &dialogs;
    Pa4xWorkspace set;
    // These services have no soundBanks, and the export has to stop before it asks for a file.
    MidiEditorState none(set.page(0, 2), services);
    none.document().exportWav();
    EXPECT_EQ(none.statusText(),
              "Për WAV duhen tingujt e Brovane Synth: shto një SoundFont te Cilësimet ose hap një SET "
              "me tinguj USER.");
    EXPECT_TRUE(dialogs.requests().empty()); // no dialog

    auto source = std::make_shared<synth_engine::test::ScriptedSource>();
    // Answers any request with the same sine zone, so the result does not depend on which sound
    // the track calls for.
    source->answer = [](int, int, int, int, int, bool) {
        return synth_engine::ZoneList{std::make_shared<const synth_engine::SynthZone>(synth_engine::test::sineZone())};
    };
    services.soundBanks = [source] { return synth_engine::SoundSourceList{source}; };
    MidiEditorState bass(set.page(0, 2), services);
    const auto target = dir.path() / "bass.wav";
    dialogs.answerNext(target.string());
    // No task runner is set here, so the render is finished when the call returns and the file can
    // be read at once.
    bass.document().exportWav();
    EXPECT_EQ(dialogs.requests().back().title, "Eksporto WAV");
    EXPECT_EQ(bass.statusText(), "U ruajt " + target.string());
    const std::vector<std::uint8_t> wav = fileBytes(target);
    // The usual WAV header takes 44 bytes, so a longer file holds samples. This is an assertion
    // because the reads below index into the bytes.
    ASSERT_GT(wav.size(), 44u);
    // WAV stores its numbers with the low byte first.
    const auto u16 = [&](std::size_t at) { return wav[at] | (wav[at + 1] << 8); };
    EXPECT_EQ(u16(22), 2);                       // stereo
    EXPECT_EQ(u16(24) | (u16(26) << 16), 48000); // rate
    EXPECT_EQ(u16(34), 16);                      // bits
    // Sound in the first note (from tick 0), silence long after the clip's last note and tail.
    std::size_t data = 12;
    // Walks the chunks, each with 4 bytes of name, 4 of size and then its contents, until it meets
    // "data". The samples begin 8 bytes after that.
    while (data + 8 <= wav.size() && std::string(wav.begin() + data, wav.begin() + data + 4) != "data")
        data += 8 + (u16(data + 4) | (u16(data + 6) << 16));
    ASSERT_LT(data + 8, wav.size());
    int loud = 0;
    // A frame is 4 bytes, two channels of 16 bits. Frames 1000 to 5000 are about 21 to 104 ms at
    // 48000. The cast brings back the sign: 0xFFFF is -1 and not 65535.
    for (std::size_t at = data + 8 + 4 * 1000; at < data + 8 + 4 * 5000; at += 2)
        loud = std::max(loud, std::abs(static_cast<std::int16_t>(u16(at))));
    EXPECT_GT(loud, 1000);
}

TEST(MidiEditorExport, WavRendersOnTheTaskRunnersWorkerAndOnlyOneAtATime)
{
    testing::ScratchFolder dir;
    testing::ScriptedFileDialogs dialogs;
    testing::ManualUiThread ui;
    shell::ThreadTaskRunner runner(ui);
    MidiEditorServices services;
    services.fileDialogs = &dialogs;
    services.tasks = &runner;
    // Atomic because the worker may write it while the test's thread goes on.
    std::atomic<bool> renderedOnUi{false};
    auto source = std::make_shared<synth_engine::test::ScriptedSource>();
    source->answer = [&](int, int, int, int, int, bool) {
        if (ui.onUiThread())
            renderedOnUi = true;
        return synth_engine::ZoneList{std::make_shared<const synth_engine::SynthZone>(synth_engine::test::sineZone())};
    };
    services.soundBanks = [source] { return synth_engine::SoundSourceList{source}; };
    Pa4xWorkspace set;
    MidiEditorState bass(set.page(0, 2), services);
    const auto target = dir.path() / "bass.wav";
    dialogs.answerNext(target.string());
    bass.document().exportWav();
    const std::size_t asked = dialogs.requests().size();
    // A second export while the first renders asks for no file.
    bass.document().exportWav();
    // The first export counts as running until ui.runPending() delivers its end, so this holds
    // however quickly the worker finishes.
    EXPECT_EQ(dialogs.requests().size(), asked);
    runner.waitForAll();
    // The end reaches the editor only on the UI thread.
    EXPECT_NE(bass.statusText(), "U ruajt " + target.string());
    ui.runPending();
    EXPECT_EQ(bass.statusText(), "U ruajt " + target.string());
    EXPECT_FALSE(renderedOnUi);
    EXPECT_GT(fileBytes(target).size(), 44u);
}

TEST(MidiEditorExport, CancelStopsTheWavRenderAndLeavesTheFolderAsItWas)
{
    testing::ScratchFolder dir;
    testing::ScriptedFileDialogs dialogs;
    testing::ManualUiThread ui;
    shell::ThreadTaskRunner runner(ui);
    MidiEditorServices services;
    services.fileDialogs = &dialogs;
    services.tasks = &runner;
    // The first note holds the render until the test has pressed Cancel.
    std::promise<void> rendering;
    // exchange() hands the old true to one caller alone. That caller sets the promise, which would
    // throw if set twice, and then waits for pressed. Later calls go straight through.
    std::atomic<bool> first{true}, pressed{false};
    auto source = std::make_shared<synth_engine::test::ScriptedSource>();
    source->answer = [&](int, int, int, int, int, bool) {
        if (first.exchange(false)) {
            rendering.set_value();
            while (!pressed)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return synth_engine::ZoneList{std::make_shared<const synth_engine::SynthZone>(synth_engine::test::sineZone())};
    };
    services.soundBanks = [source] { return synth_engine::SoundSourceList{source}; };
    Pa4xWorkspace set;
    MidiEditorState bass(set.page(0, 2), services);
    const auto target = dir.path() / "bass.wav";
    // The unnamed stream closes at the end of this statement, so the text is on disk when
    // fileBytes() reads it.
    std::ofstream(target) << "the user's earlier file";
    const std::vector<std::uint8_t> before = fileBytes(target);

    dialogs.answerNext(target.string());
    bass.document().exportWav();
    // Waits until the worker is inside the render, so that Cancel meets a running one and not one
    // that has yet to begin.
    rendering.get_future().wait();
    ASSERT_TRUE(bass.document().exportingWav());
    // Cancel is a request: the status says it is under way, and the outcome comes later on the UI
    // thread.
    bass.document().cancelWavExport();
    EXPECT_EQ(bass.statusText(), "Po anulohet eksporti WAV...");
    // The worker is let go after Cancel, or the render might have finished first.
    pressed = true;
    runner.waitForAll();
    ui.runPending();
    EXPECT_FALSE(bass.document().exportingWav());
    EXPECT_EQ(bass.statusText(), "Eksporti WAV u anulua; " + target.string() + " nuk u shkrua.");
    EXPECT_EQ(fileBytes(target), before);
    // Nothing of the render is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"bass.wav"});

    // The next export is not cancelled by the last one's Cancel.
    dialogs.answerNext(target.string());
    // first is false by now, so the source answers without waiting. The earlier text had 23 bytes,
    // so a size above 44 shows that the target was replaced.
    bass.document().exportWav();
    runner.waitForAll();
    ui.runPending();
    EXPECT_EQ(bass.statusText(), "U ruajt " + target.string());
    EXPECT_GT(fileBytes(target).size(), 44u);
}

} // namespace
} // namespace brovane::midi_editor::test
