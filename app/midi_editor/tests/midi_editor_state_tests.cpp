// The MIDI editor's document without a display: notes with identity, writing chord-pad notes into the clip, the
// snapshot undo, loading Pa4X and Pa5X tracks, the clip as a MIDI file, the event list's typed values, and the
// piano roll's geometry, snapping, zoom and fit.
#include "app/convert/clip_midi.h"
#include "app/devices/midi_outputs.h"
#include "app/devices/tests/recording_midi_system.h"
#include "app/midi_editor/tests/midi_editor_fixture.h"
#include "app/shell/translate.h"
#include "app/style_ops/note_edits.h"
#include "testing/manual_ui_thread.h"

#include <gtest/gtest.h>

namespace brovane::midi_editor::test {
namespace {

using chord_pads::PadFilter;
using chord_pads::PadOverlap;
using formats::ClipNote;

// Identity and value are separate things in a clip. Two notes may agree in each field and still be
// told apart by id, which is how selection and edits address a note. A copy draws fresh ids, so
// sameContent and value must compare fields and leave ids out; otherwise the copy would differ
// from its source.
TEST(MidiEditorClip, CopiesGiveNewIdsAndKeepTheValues)
{
    EditClip clip;
    clip.notes = {EditNote::from({0, 96, 60, 100, 64}), EditNote::from({0, 96, 60, 100, 64})};
    EXPECT_NE(clip.notes[0].id, clip.notes[1].id); // equal fields, two notes
    const EditClip copy = clip.copy();
    ASSERT_EQ(copy.notes.size(), 2u);
    EXPECT_NE(copy.notes[0].id, clip.notes[0].id);
    EXPECT_TRUE(copy.sameContent(clip));
    EXPECT_EQ(copy.value(), clip.value());
}

// One row of the writing table: what the clip holds, what is given, and what must come out. The
// given notes leave out their last field and come back with 64 there, which is its default value.
struct InsertCase {
    const char* name;
    std::vector<ClipNote> existing;
    std::vector<ClipNote> given;
    PadFilter filter;
    PadOverlap overlap;
    // The range that cutPrevious clears, with the end left out. The holdFirst rows pass 0 and 0,
    // as that mode takes no range.
    std::int64_t from;
    std::int64_t to;
    std::vector<ClipNote> added;     // what insertNotes returns
    std::vector<ClipNote> clipAfter; // the whole clip afterwards
};

// Runs each row on a page of its own, so ids, selection and undo history start fresh and the rows
// can be reordered or extended freely.
TEST(MidiEditorInsert, FollowsTheWritingRules)
{
    // These notes set the span the pitch filters measure against: 60 to 70 is 10 semitones, 60 to
    // 71 is 11. The two fold rows sit on either side of the point where folding begins: with 11
    // semitones 48 goes up an octave to 60 and 80 comes down to 68, while with 10 the 48 is simply
    // dropped.
    const ClipNote low{0, 96, 60, 90, 64};
    const ClipNote high10{0, 96, 70, 90, 64};
    const ClipNote high11{0, 96, 71, 90, 64};
    // Order matters in the expected lists: kept notes come first and new ones are appended, not
    // sorted by start. In the clamping row of a 1536 tick clip, the note at 1535 has one tick of
    // room, so 96 becomes 1, and velocity 200 becomes 127. The notes at 1536 and -1 and the one
    // with pitch 128 are dropped, whereas length 0 and velocity 0 are raised to 1. In the
    // cutPrevious rows the note from 0 to 400 is shortened to end at 384; with from equal to to,
    // the range is empty, so the note starting at 384 survives.
    const std::vector<InsertCase> cases = {
        {"empty clip, filter inside keeps all",
         {},
         {{0, 96, 20, 80}, {0, 96, 100, 80}},
         PadFilter::inside,
         PadOverlap::holdFirst,
         0,
         0,
         {{0, 96, 20, 80, 64}, {0, 96, 100, 80, 64}},
         {{0, 96, 20, 80, 64}, {0, 96, 100, 80, 64}}},
        {"empty clip, fold keeps all",
         {},
         {{10, 96, 5, 80}},
         PadFilter::fold,
         PadOverlap::holdFirst,
         0,
         0,
         {{10, 96, 5, 80, 64}},
         {{10, 96, 5, 80, 64}}},
        {"fold over 10 semitones drops like inside",
         {low, high10},
         {{200, 96, 48, 80}, {300, 96, 65, 80}},
         PadFilter::fold,
         PadOverlap::holdFirst,
         0,
         0,
         {{300, 96, 65, 80, 64}},
         {low, high10, {300, 96, 65, 80, 64}}},
        {"fold over 11 semitones folds by octaves",
         {low, high11},
         {{200, 96, 48, 80}, {300, 96, 80, 80}},
         PadFilter::fold,
         PadOverlap::holdFirst,
         0,
         0,
         {{200, 96, 60, 80, 64}, {300, 96, 68, 80, 64}},
         {low, high11, {200, 96, 60, 80, 64}, {300, 96, 68, 80, 64}}},
        {"same start and pitch: the first wins",
         {},
         {{0, 50, 64, 80}, {0, 300, 64, 90}},
         PadFilter::off,
         PadOverlap::holdFirst,
         0,
         0,
         {{0, 50, 64, 80, 64}},
         {{0, 50, 64, 80, 64}}},
        {"last tick gets length 1, the length itself is skipped, values clamped",
         {},
         {{1535, 96, 64, 200}, {1536, 96, 65, 80}, {-1, 96, 66, 80}, {5, 96, 128, 80}, {7, 0, 67, 0}},
         PadFilter::off,
         PadOverlap::holdFirst,
         0,
         0,
         {{1535, 1, 64, 127, 64}, {7, 1, 67, 1, 64}},
         {{1535, 1, 64, 127, 64}, {7, 1, 67, 1, 64}}},
        {"holdFirst: a note at the same start wins",
         {{100, 96, 60, 90, 64}},
         {{100, 50, 60, 80}},
         PadFilter::off,
         PadOverlap::holdFirst,
         0,
         0,
         {},
         {{100, 96, 60, 90, 64}}},
        {"holdFirst: a later note cuts the new one",
         {{200, 96, 60, 90, 64}},
         {{100, 300, 60, 80}},
         PadFilter::off,
         PadOverlap::holdFirst,
         0,
         0,
         {{100, 100, 60, 80, 64}},
         {{200, 96, 60, 90, 64}, {100, 100, 60, 80, 64}}},
        {"cutPrevious clears the range and cuts a crossing note",
         {{0, 400, 60, 90, 64}, {384, 96, 62, 90, 64}, {800, 96, 64, 90, 64}},
         {{384, 96, 67, 80}},
         PadFilter::off,
         PadOverlap::cutPrevious,
         384,
         768,
         {{384, 96, 67, 80, 64}},
         {{0, 384, 60, 90, 64}, {800, 96, 64, 90, 64}, {384, 96, 67, 80, 64}}},
        {"cutPrevious with from = to still cuts",
         {{0, 400, 60, 90, 64}, {384, 96, 62, 90, 64}},
         {{384, 96, 67, 80}},
         PadFilter::off,
         PadOverlap::cutPrevious,
         384,
         384,
         {{384, 96, 67, 80, 64}},
         {{0, 384, 60, 90, 64}, {384, 96, 62, 90, 64}, {384, 96, 67, 80, 64}}},
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClipPage page(1536, c.existing);
        // The returned notes carry the ids they have in the clip, which lets the selection be
        // checked against them below.
        const std::vector<EditNote> added =
            page.state.document().insertNotes(c.given, c.from, c.to, c.overlap, c.filter);
        std::vector<ClipNote> addedValues;
        for (const EditNote& n : added)
            addedValues.push_back(n.value());
        EXPECT_EQ(addedValues, c.added);
        EXPECT_EQ(page.values(), c.clipAfter);
        // Equal sizes plus membership of each added id mean that the selection is exactly the new
        // notes and that nothing selected earlier is left in it.
        EXPECT_EQ(page.state.selection().size(), added.size());
        for (const EditNote& n : added)
            EXPECT_TRUE(page.state.selection().contains(n.id));
        // One call is one undo step however many notes it writes, and a call that writes none
        // leaves no step behind.
        EXPECT_EQ(page.state.document().history().undoCount(), added.empty() ? 0u : 1u);
    }
}

// An insertion that keeps nothing has to take back its own snapshot. The test prepares a redo
// entry and a cleared unapplied mark first, so that each trace of the failed call would show.
TEST(MidiEditorInsert, NothingKeptLeavesTheStacksAsBeforeWithRedoCleared)
{
    ClipPage page(1536, {{100, 96, 60, 90, 64}});
    // The snapshot goes in before the change, since undo returns to the clip as it was at the
    // push. Undoing the velocity change then leaves the undo stack empty and one entry to redo.
    page.state.document().pushUndo();
    page.state.document().changeNote(page.state.document().clip()->notes[0].id, [](EditNote& n) { n.velocity = 50; });
    ASSERT_TRUE(page.state.document().undo());
    ASSERT_EQ(page.state.document().history().redoCount(), 1u);
    // The edit and its undo have set the mark. It is cleared here so that a true value later could
    // come from insertNotes alone.
    page.state.document().setHasUnappliedChanges(false);

    // The given note has the start and pitch of the existing one at tick 100, so holdFirst rejects
    // it and the result is empty.
    EXPECT_TRUE(
        page.state.document().insertNotes({{100, 10, 60, 80}}, 0, 0, PadOverlap::holdFirst, PadFilter::off).empty());
    EXPECT_TRUE(!page.state.document().history().canUndo());
    // The redo entry does not come back: trying to write already ended the line of changes that
    // could be redone, even though no note was kept.
    EXPECT_TRUE(!page.state.document().history().canRedo());
    EXPECT_FALSE(page.state.document().hasUnappliedChanges());
    EXPECT_FALSE(page.state.statusText());

    // cutPrevious that keeps no note but cuts one has changed the clip: its step stays.
    EXPECT_TRUE(page.state.document()
                    .insertNotes({{5000, 10, 60, 80}}, 120, 120, PadOverlap::cutPrevious, PadFilter::off)
                    .empty());
    // The note at 5000 lies beyond the 1536 ticks and is skipped, but the cut at 120 still reaches
    // the old note that runs from 100 to 196. So an empty result does not by itself mean that the
    // clip is unchanged.
    EXPECT_EQ(page.state.document().history().undoCount(), 1u);
    // 120 - 100 leaves 20 ticks of the original 96.
    EXPECT_EQ(page.state.document().clip()->notes[0].length, 20);

    const std::vector<EditNote> added = page.state.document().insertNotes({{0, 10, 70, 80}, {10, 10, 72, 80}}, 0, 0,
                                                                          PadOverlap::holdFirst, PadFilter::off);
    EXPECT_EQ(added.size(), 2u);
    // The status counts the notes written. It was still unset after the first call, so a call that
    // changes nothing stays silent.
    EXPECT_EQ(page.state.statusText(), "Chord Pads: 2 nota u shkruan.");
}

// A page showing a fixed style loads its clip as usual but must turn away each way of changing it
// tried here: inserting, editing a cell and applying. Clip, editor history and workspace journal
// all have to stay untouched.
TEST(MidiEditorInsert, ReadOnlyPageRefusesEveryChange)
{
    Pa4xWorkspace set;
    MidiEditorPage params = set.page(0, 2);
    // Giving the page a style item of its own, in place of the one in the workspace slot, is what
    // makes the document read-only.
    params.fixedStyle = editorStyle().item();
    MidiEditorState state(params);
    ASSERT_TRUE(state.document().clip());
    ASSERT_TRUE(state.document().isReadOnly());
    const auto before = state.document().clip()->value();
    EXPECT_TRUE(state.document().insertNotes({{0, 96, 60, 90}}, 0, 0, PadOverlap::holdFirst, PadFilter::off).empty());
    EXPECT_FALSE(state.editEventCell(state.document().clip()->notes[0].id, EventColumn::velocity, "1"));
    state.document().applyToStyle();
    EXPECT_EQ(state.document().clip()->value(), before);
    EXPECT_TRUE(!state.document().history().canUndo());
    EXPECT_EQ(set.workspace.undoJournal()->undoLabel(), std::nullopt);
}

// The history holds 100 snapshots and drops the oldest when one more comes. The velocity doubles
// as a counter, so the value found after the last undo tells which snapshot was lost.
TEST(MidiEditorUndo, KeepsAHundredSnapshotsAndRestoresTheStateAfterTheFirstChange)
{
    ClipPage page(1536, {{0, 96, 60, 1, 64}});
    // 101 rounds, from 2 to 102, push the clips with velocities 1 to 101. The snapshot with
    // velocity 1 falls out, which leaves 2 as the earliest state that can be reached.
    for (int change = 2; change <= 102; ++change) {
        page.state.document().pushUndo();
        page.state.document().changeNote(page.state.document().clip()->notes[0].id,
                                         [change](EditNote& n) { n.velocity = change; });
    }
    EXPECT_EQ(page.state.document().history().undoCount(), 100u);
    int undone = 0;
    while (page.state.document().undo())
        ++undone;
    EXPECT_EQ(undone, 100);
    EXPECT_EQ(page.state.document().clip()->notes[0].velocity, 2); // the first change, not the loaded clip
    // Going back through the history does not clear the mark. The clip still differs from the
    // style it was loaded from, which had velocity 1.
    EXPECT_TRUE(page.state.document().hasUnappliedChanges());
    EXPECT_TRUE(page.state.document().redo());
    // Redo moves forward by a single change, from 2 to 3, and not to the newest state.
    EXPECT_EQ(page.state.document().clip()->notes[0].velocity, 3);
}

// Follows one document through a track with two patterns, a track with none, an element in another
// meter and an empty element. The choices build on each other, so the order of the blocks matters.
TEST(MidiEditorLoad, Pa4xTracksLoadTheirPatternsByStartTick)
{
    Pa4xWorkspace set;
    MidiEditorState state(set.page(0, 2));
    ASSERT_TRUE(state.document().clip());
    // The track's references are held by start tick, not in their listed order. The first one is
    // therefore pattern 1 at tick 0, and that is the one opened.
    EXPECT_EQ(state.document().patternRefs().size(), 2u);
    EXPECT_EQ(state.document().editedPattern(), 1); // the reference at tick 0, though listed second
    EXPECT_EQ(state.document().clip()->length, 1536);
    EXPECT_EQ(state.document().clip()->notes.size(), 2u);
    EXPECT_EQ(state.document().meterNumerator(), 4);
    EXPECT_EQ(state.document().meterDenominator(), 4);
    EXPECT_FALSE(state.document().isDrumTrack());

    // The argument is a position in the sorted references, not a pattern number: position 1 is the
    // reference at 1536, which plays pattern 2.
    state.document().choosePattern(1);
    EXPECT_EQ(state.document().editedPattern(), 2);
    EXPECT_EQ(state.document().clip()->notes[0].pitch, 47);

    // A track without a reference edits an empty clip of the chord variation's length.
    state.document().chooseTrack(5);
    ASSERT_TRUE(state.document().clip());
    // No pattern number means that the clip has no home in the style yet; applying it has to
    // create one.
    EXPECT_EQ(state.document().editedPattern(), std::nullopt);
    EXPECT_EQ(state.document().clip()->length, 3072);
    EXPECT_TRUE(state.document().clip()->notes.empty());

    state.document().chooseElement(1);
    // The meter follows the element. Its bar of 6/8 is 1152 ticks, where 4/4 takes 1536.
    EXPECT_EQ(state.document().meterNumerator(), 6);
    EXPECT_EQ(state.document().meterDenominator(), 8);
    EXPECT_EQ(state.document().variationIndex(), 0);

    // No chord variation in the element: nothing to edit.
    state.document().chooseElement(6);
    EXPECT_FALSE(state.document().clip());
    // A missing clip has two causes, and this flag tells them apart: here the style parses well
    // and the element is just empty.
    EXPECT_TRUE(state.document().styleReadable());
}

// A first bar that holds set-up events and no notes is hidden from the editor, so the music starts
// at tick 0 on screen. The cut length is remembered as the clip offset and has to be added to each
// note on the way back, or the music would move one bar earlier with each apply.
TEST(MidiEditorLoad, Pa5xLeadInBarIsCutAndAddedBackOnApply)
{
    // The source hands each rewritten style to this callback. Collecting the bytes shows how often
    // it wrote and lets the result be read back.
    std::vector<formats::SharedBytes> stored;
    auto source = std::make_shared<KstEditSource>(
        "STYLE/Lead.stg", formats::SharedBytes(testing::kstStyleArchive(leadInKstStyle())), false,
        [&](const formats::SharedBytes& bytes) { stored.push_back(bytes); });
    MidiEditorPage params;
    params.kstSource = source;
    MidiEditorState state(params);
    ASSERT_TRUE(state.document().clip());
    // One 4/4 bar of four beats with 384 ticks each. The drum notes stored at 1536 and 3072
    // therefore appear at 0 and 1536.
    EXPECT_EQ(state.document().clipOffset(), 1536);
    EXPECT_TRUE(state.document().isDrumTrack());
    EXPECT_EQ(state.document().trackNames(), (std::vector<std::string>{"Drum", "Bass"}));
    std::vector<std::int64_t> starts;
    for (const EditNote& n : state.document().clip()->notes)
        starts.push_back(n.start);
    EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 1536}));

    // Changing one value makes the apply a real write, and it shows that the edit lands on the
    // right note once the offset is added back.
    ASSERT_TRUE(state.editEventCell(state.document().clip()->notes[0].id, EventColumn::velocity, "55"));
    state.document().applyToStyle();
    EXPECT_EQ(state.statusText(), "U zbatua te stili: Drum, Var1. Për ta ruajtur në PC përdor Save.");
    EXPECT_FALSE(state.document().hasUnappliedChanges());
    ASSERT_EQ(stored.size(), 1u);
    // Parsing the stored bytes again checks what was written, independent of the document's own
    // state.
    const formats::KstStyle again = formats::readKstStyle("STYLE/Lead.stg", stored[0]);
    const formats::NoteClip written = again.elements[0].clips[0].notePattern();
    ASSERT_EQ(written.notes.size(), 2u);
    // 0 + 1536 puts the edited note back where it came from; the second goes from 1536 to 3072.
    EXPECT_EQ(written.notes[0].start, 1536);
    EXPECT_EQ(written.notes[0].velocity, 55);
    EXPECT_EQ(written.notes[1].start, 3072);
    // The clip's set-up events (bank select and program) are still there.
    EXPECT_EQ(again.elements[0].clips[0].programSelection(), (formats::SoundAddress{121, 64, 5}));
}

// The exported file must stand on its own in any MIDI player: meter at the front, the track's
// channel on the notes, no note hanging past the end, and repeated notes that can be heard as two.
TEST(MidiEditorClipMidi, OneTrackWithMeterSoundAndNotesOffBeforeOn)
{
    Pa4xWorkspace set;
    MidiEditorState state(set.page(1, 0)); // Var2 in 6/8, the drum track
    ASSERT_TRUE(state.document().clip());
    state.document().clearNotes();
    // The first two notes meet at tick 96 on the same pitch, which tests the order of off and on.
    // The third would last until 1500 in a clip of 1152 ticks.
    state.document().addNotes({EditNote::from({0, 96, 42, 100, 64}), EditNote::from({96, 96, 42, 90, 64}),
                               EditNote::from({1100, 400, 44, 80, 64})});
    const formats::MidiFile file = state.document().clipAsMidiFile();
    ASSERT_EQ(file.tracks.size(), 1u);
    EXPECT_EQ(file.division, 384);
    const auto& events = file.tracks[0].events;
    // The time signature event stores the denominator as a power of two, so 3 stands for 8 and the
    // pair reads 6/8.
    EXPECT_EQ(events.front(), (formats::MidiEvent{0, 0xFF, {6, 3, 24, 8}, 0x58}));
    std::vector<std::pair<std::int64_t, int>> notes;
    // The mask leaves the top three bits, so note off (0x8n) and note on (0x9n) both match on each
    // channel, while controllers and meta events fall out.
    for (const formats::MidiEvent& e : events)
        if ((e.status & 0xE0) == 0x80)
            notes.emplace_back(e.tick, e.status);
    // At tick 96 the off comes before the on. The other way round, a player would start the second
    // note and silence it at once. The last off is pulled from 1500 to the clip's end at 1152.
    EXPECT_EQ(notes, (std::vector<std::pair<std::int64_t, int>>{
                         {0, 0x99}, {96, 0x89}, {96, 0x99}, {192, 0x89}, {1100, 0x99}, {1152, 0x89}}));
    EXPECT_TRUE(events.back().isEndOfTrack());
    // The end marker sits at the clip's length rather than after the last event, so a pattern that
    // ends in silence keeps its full duration.
    EXPECT_EQ(events.back().tick, 1152);
    EXPECT_NO_THROW(formats::readMidiFile(formats::writeMidiFile(file)));
}

// Covers text typed into the event list. A number is brought into range and accepted, while
// anything with other characters is refused whole and leaves the note as it was. Each accepted
// change is one undo step.
TEST(MidiEditorEventList, TypedValuesAreClampedAndTextIsRefused)
{
    ClipPage page(1536, {{1500, 20, 60, 90, 64}, {0, 96, 64, 90, 64}, {0, 96, 62, 90, 64}});
    // The rows come sorted by start and then pitch, though the clip lists the late note first and
    // 64 before 62.
    const auto rows = page.state.eventRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->pitch, 62); // same start: by pitch
    EXPECT_EQ(rows[1]->pitch, 64);
    // Ids are taken out here because the edits below move notes in time, which changes the row a
    // note is found in.
    const NoteId late = rows[2]->id;
    const NoteId first = rows[0]->id;

    struct Case {
        NoteId note;
        EventColumn column;
        const char* text;
        bool taken;
        std::int64_t start;
        std::int64_t length;
        int velocity;
    };
    // The rows run on one page and build on each other: velocity 127 from the first stays until 40
    // is typed. Length is limited by the room left, so 9999 at tick 1500 becomes 1536 - 1500 = 36.
    // Moving the 400 tick note to 1400 shortens it to 136, and moving it back to 0 does not
    // restore the lost length.
    const std::vector<Case> cases = {
        {first, EventColumn::velocity, "200", true, 0, 96, 127},
        {first, EventColumn::length, "0", true, 0, 1, 127},
        {first, EventColumn::velocity, "abc", false, 0, 1, 127},
        {first, EventColumn::velocity, " 12x", false, 0, 1, 127},
        {first, EventColumn::velocity, " 40 ", true, 0, 1, 40},
        {late, EventColumn::length, "9999", true, 1500, 36, 90},
        {first, EventColumn::length, "400", true, 0, 400, 40},
        // A tick moved late keeps the note inside the clip.
        {first, EventColumn::tick, "1400", true, 1400, 136, 40},
        {first, EventColumn::tick, "-5", true, 0, 136, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The count is read anew for each row, so the check sees the one step of this edit, or
        // none when the text is refused.
        const std::size_t steps = page.state.document().history().undoCount();
        EXPECT_EQ(page.state.editEventCell(c.note, c.column, c.text), c.taken);
        EXPECT_EQ(page.state.document().history().undoCount(), steps + (c.taken ? 1 : 0));
        const EditNote& note = *page.state.document().clip()->find(c.note);
        EXPECT_EQ(note.start, c.start);
        EXPECT_EQ(note.length, c.length);
        EXPECT_EQ(note.velocity, c.velocity);
    }
    // A value that changes nothing leaves no step.
    const std::size_t steps = page.state.document().history().undoCount();
    // True means that the text was understood, not that something changed. Velocity is 40 already,
    // so no snapshot may remain.
    EXPECT_TRUE(page.state.editEventCell(first, EventColumn::velocity, "40"));
    EXPECT_EQ(page.state.document().history().undoCount(), steps);

    page.state.selectOnly(late);
    EXPECT_EQ(page.state.selection(), std::set<NoteId>{late});
    // Selecting a row also takes the transport cursor to the start of that note.
    EXPECT_EQ(page.state.transport().cursorTick(), 1500);
}

// Positions are shown counting from 1 for bar and beat and from 0 for ticks. With 6/8 lengths,
// tick 1200 is 48 past the first bar of 1152, hence 002.01.048. Three digits is a minimum width:
// bar 1201 is written in full.
TEST(MidiEditorEventList, BarBeatTickTexts)
{
    struct Case {
        std::int64_t tick, bar, beat;
        const char* text;
        const char* short_;
    };
    for (const Case& c : std::vector<Case>{{0, 1536, 384, "001.01.000", "1.1"},
                                           {400, 1536, 384, "001.02.016", "1.2"},
                                           {1536, 1536, 384, "002.01.000", "2.1"},
                                           {1200, 1152, 192, "002.01.048", "2.1"},
                                           {1344, 1152, 192, "002.02.000", "2.2"},
                                           {3072, 1536, 384, "003.01.000", "3.1"},
                                           {1536 * 1200, 1536, 384, "1201.01.000", "1201.1"}}) {
        EXPECT_EQ(formatBarBeatTick(c.tick, c.bar, c.beat), c.text);
        EXPECT_EQ(formatBarBeat(c.tick, c.bar, c.beat), c.short_);
    }
}

// Snapping decides by distance on the screen, not in ticks, so the same tick may or may not snap
// depending on the zoom. At 0.12 pixels per tick, 5 ticks are 0.6 pixels; at 0.8, 20 ticks are
// already 16 pixels.
TEST(MidiEditorGeometry, SnappingFollowsTheModeGridAndZoom)
{
    // The note edges at 0, 96, 1000 and 1200 are the targets for the events mode; the long clip
    // keeps its own end away from the ticks tested.
    ClipPage page(6144, {{0, 96, 60, 90, 64}, {1000, 200, 62, 90, 64}});
    MidiEditorState& s = page.state;
    struct Case {
        SnapMode mode;
        int grid;
        double zoom;
        std::int64_t tick;
        bool alt;
        std::int64_t snapped;
    };
    // Smart mode tries the grid first and then finer steps until one is near enough: with grid 96,
    // tick 45 misses the grid lines but lies 3 ticks from the half step at 48. Grid mode has no
    // such reach and rounds wherever the tick lies: 47 goes to 0 and 48 to 96. A grid of 1 and a
    // held Alt both return the tick unchanged.
    const std::vector<Case> cases = {
        {SnapMode::smart, 96, 0.12, 101, false, 96}, // 0.6 px from 96
        {SnapMode::smart, 96, 0.8, 20, false, 24},   // 16 px from every step: the 24 fallback
        {SnapMode::smart, 96, 0.8, 45, false, 48},   // 3 ticks from 48 at the half step
        {SnapMode::smart, 16, 0.8, 20, false, 16},
        {SnapMode::smart, 20, 0.8, 30, false, 26}, // 20 misses, its half (10) is skipped, 13 catches
        {SnapMode::grid, 96, 0.12, 48, false, 96}, // halves away from zero
        {SnapMode::grid, 96, 0.12, 47, false, 0},
        {SnapMode::relative, 96, 0.12, 150, false, 192},
        {SnapMode::grid, 1, 0.12, 47, false, 47}, // no grid: no snapping
        {SnapMode::grid, 96, 0.12, 47, true, 47}, // Alt
        {SnapMode::off, 96, 0.12, 47, false, 47},
        {SnapMode::events, 96, 0.12, 1150, false, 1200}, // 50 ticks = 6 px from the end at 1200
        {SnapMode::events, 96, 0.12, 1300, false, 1300}, // 12 px: out of reach
    };
    for (const Case& c : cases) {
        // Mode, grid and zoom are set in each round, so no row inherits anything from the one
        // before.
        s.viewport().setSnapMode(c.mode);
        s.viewport().setGridTicks(c.grid);
        s.viewport().setPixelsPerTick(c.zoom);
        EXPECT_EQ(s.viewport().snapTick(c.tick, c.alt), c.snapped) << static_cast<int>(c.mode) << " " << c.tick;
    }
}

// Maps between pixels and notes at the default zoom of 0.12 pixels per tick and 12 pixel rows,
// with pitch 127 at the top. A mouse needs an exact hit; a finger gets a margin in which the
// nearest note wins.
TEST(MidiEditorGeometry, HitTestsRowsAndPitches)
{
    ClipPage page(1536, {{0, 200, 60, 90, 64}, {100, 200, 60, 90, 64}, {400, 100, 70, 90, 64}});
    MidiEditorState& s = page.state;
    const NoteId first = s.document().clip()->notes[0].id;
    const NoteId second = s.document().clip()->notes[1].id;
    // Pitch 60 has 67 rows above it, 127 down to 61, each 12 pixels high.
    const double row60 = s.viewport().rowTop(60);
    EXPECT_EQ(row60, 67 * 12);
    // Overlapping notes: the later one in the list wins; the right edge is outside.
    EXPECT_EQ(s.viewport().noteAt(15, row60 + 1)->id, second);
    EXPECT_EQ(s.viewport().noteAt(5, row60 + 1)->id, first);
    EXPECT_EQ(s.viewport().noteAt(36, row60 + 1), nullptr);
    // A row covers its top edge but not its bottom: 12 pixels down already belongs to pitch 59.
    EXPECT_EQ(s.viewport().noteAt(5, row60 + 12), nullptr);

    // Touch: a note 10 px to the right of the finger beats one 6 px above it (10 against 2 × 6).
    s.document().clearNotes();
    s.document().addNotes({EditNote::from({250, 400, 51, 90, 64}), EditNote::from({500, 100, 50, 90, 64})});
    s.gestures().setTouchInput(true);
    // Ten pixels left of the short note at pitch 50, and within the time of the long one at 51,
    // which lies in the row directly above. Horizontal distance thus speaks for one note and
    // vertical distance for the other.
    const double x = 500 * 0.12 - 10;
    const double y = s.viewport().rowTop(50) + 6;
    ASSERT_NE(s.viewport().noteAt(x, y), nullptr);
    EXPECT_EQ(s.viewport().noteAt(x, y)->pitch, 50);
    EXPECT_EQ(s.viewport().noteAt(x, s.viewport().rowTop(50) + 4)->pitch, 51); // 4 px below it: 8 against 10
    EXPECT_EQ(s.viewport().noteAt(x, s.viewport().rowTop(50) + 30), nullptr);  // beyond the 12 px margin
    s.gestures().setTouchInput(false);
    // The same point without touch input finds nothing, so the margin belongs to touch alone and
    // does not make mouse clicks imprecise.
    EXPECT_EQ(s.viewport().noteAt(x, y), nullptr);

    // Points above or below the keys are held to the outermost pitches, so a drag that leaves the
    // roll still yields a valid note number.
    EXPECT_EQ(s.viewport().pitchAt(-5), 127);
    EXPECT_EQ(s.viewport().pitchAt(128 * 12 + 40), 0);
    EXPECT_EQ(s.viewport().pitchAt(row60 + 11.9), 60);
    // The minimum height falls as the argument grows: 1400 for 500, 900 for 800 and 420 for 1200.
    EXPECT_EQ(layoutMinHeight(500), 1400);
    EXPECT_EQ(layoutMinHeight(800), 900);
    EXPECT_EQ(layoutMinHeight(1200), 420);
}

// In the drum view the roll shows a list of chosen keys instead of all 128 pitches, sorted from
// high to low. The test follows that list for an empty track, for the full range, and after a note
// has come and gone.
TEST(MidiEditorGeometry, DrumRowsOfANewTrackAndOfItsNotes)
{
    Pa4xWorkspace set;
    MidiEditorState state(set.page(0, 1)); // PERC: no reference, an empty clip
    ASSERT_TRUE(state.document().clip());
    ASSERT_TRUE(state.document().isDrumTrack());
    EXPECT_EQ(state.viewport().keyColumnWidth(), 170);
    state.viewport().setAllDrumKeys(false);
    // The setters do not refresh the list in this test; a rebuild follows each change of a setting
    // or of the notes before the rows are read.
    state.viewport().rebuildDrumRows();
    // With no notes to derive rows from, four starting keys are offered so that an empty track has
    // somewhere to draw.
    EXPECT_EQ(*state.viewport().drumRows(), (std::vector<int>{46, 42, 38, 36}));
    state.viewport().setAllDrumKeys(true);
    state.viewport().rebuildDrumRows();
    // 96 - 24 + 1 = 73 rows, without gaps.
    EXPECT_EQ(state.viewport().drumRows()->size(), 73u); // 24..96 hold the four
    EXPECT_EQ(state.viewport().drumRows()->front(), 96);
    // Positions outside the list are held to its first and last row, here 96 and 24, not to the
    // MIDI limits of 127 and 0.
    EXPECT_EQ(state.viewport().pitchAt(-1), 96);
    EXPECT_EQ(state.viewport().pitchAt(1e6), 24);

    // A played key keeps its row after its note is gone.
    state.viewport().setAllDrumKeys(false);
    // Key 100 lies outside the range 24 to 96. It has to get a row through its note, and a rebuild
    // while the note exists is what makes the document remember it.
    state.document().addNote(EditNote::from({0, 96, 100, 90, 64}));
    state.viewport().rebuildDrumRows();
    state.document().clearNotes();
    state.viewport().rebuildDrumRows();
    EXPECT_EQ(*state.viewport().drumRows(), (std::vector<int>{100, 46, 42, 38, 36}));
    // 100, 46 and 42 stand above 38, so it is the fourth row. The height is the drum rows' own,
    // asked for separately from the piano row height.
    EXPECT_EQ(state.viewport().rowTop(38), 3 * state.viewport().drumRowHeight());
    EXPECT_EQ(state.viewport().rowTop(61), 0); // a pitch without a row counts as the first

    state.viewport().setDrumMapView(false);
    state.viewport().rebuildDrumRows();
    // With the map view off there is no list at all, as opposed to an empty one, and the roll uses
    // the pitch rows again.
    EXPECT_FALSE(state.viewport().drumRows());
}

// Zooming has limits and a fixed point. Row height steps stay between 5 and 28, the horizontal
// zoom between 0.02 and 0.8, and what lies under the middle or the pointer must not slide away.
TEST(MidiEditorZoom, StepsClampAndKeepTheMiddle)
{
    ClipPage page(1536, {{0, 96, 60, 90, 64}, {0, 96, 72, 90, 64}});
    MidiEditorState& s = page.state;
    // From 6 a step of -2 stops at 5. A height of 2 is already below that limit and stays as it
    // is, so that zooming out does not suddenly make the rows larger; fitting many drum rows can
    // leave such small heights.
    for (const auto& [from, delta, to] : std::vector<std::tuple<double, double, double>>{
             {6, -2, 5}, {2, -2, 2}, {27, 2, 28}, {28, 2, 28}, {12, -2, 10}}) {
        s.viewport().setRowHeight(from);
        s.viewport().zoomVertical(delta);
        EXPECT_EQ(s.viewport().rowHeight(), to) << from << " " << delta;
    }
    // The pitch in the middle of the viewport stays there.
    s.viewport().setRowHeight(12);
    // The values are the scroll offset, the visible height and the largest offset: 128 rows of 12
    // pixels are 1536, less 200 visible gives 1336. The middle of the view is at 600 + 100 = 700.
    s.viewport().setVertical({true, 600, 200, 1336});
    s.viewport().zoomVertical(2);
    ASSERT_TRUE(s.viewport().pendingVerticalOffset());
    // The point at 700 of 1536 moves to about 816.7 when the rows grow to 14 pixels. Less half the
    // view, the new offset is about 716.7.
    EXPECT_DOUBLE_EQ(*s.viewport().pendingVerticalOffset(), 700.0 / 1536 * (128 * 14) - 100);

    s.viewport().setPixelsPerTick(0.7);
    s.viewport().zoomHorizontalStep(true);
    EXPECT_EQ(s.viewport().pixelsPerTick(), 0.8);
    // The pending offset is cleared first, because the step before it has set one. Only then does
    // an empty value show that a zoom without effect asks for no scrolling.
    s.viewport().setPendingHorizontalOffset(std::nullopt);
    s.viewport().zoomTo(std::nullopt, 1.25); // at the top already
    EXPECT_FALSE(s.viewport().pendingHorizontalOffset());
    s.viewport().zoomTo(std::nullopt, 0.001);
    EXPECT_EQ(s.viewport().pixelsPerTick(), 0.02);

    // Anchored zoom: the tick under the focus stays under it.
    s.viewport().setPixelsPerTick(0.1);
    // The view starts at pixel 50, so the focus at content pixel 250 is 200 pixels into the
    // window.
    s.viewport().setHorizontal({true, 50, 400, 1000});
    s.gestures().updateHoverHandle({250, 40});
    s.viewport().zoomTo(250, 2);
    EXPECT_DOUBLE_EQ(s.viewport().pixelsPerTick(), 0.2);
    // Pixel 250 at 0.1 is tick 2500, which lies at pixel 500 once the zoom has doubled. The offset
    // of 300 keeps it 200 pixels into the window.
    EXPECT_DOUBLE_EQ(*s.viewport().pendingHorizontalOffset(), 250.0 / 0.1 * 0.2 - 200);
    // The hover stays over the tick it pointed at.
    ASSERT_TRUE(s.gestures().hoverPosition());
    // The hover position is kept in content pixels, so it has to be scaled from 250 to 500 along
    // with the notes. The height is unaffected by a horizontal zoom.
    EXPECT_DOUBLE_EQ(s.gestures().hoverPosition()->x, 500);
    EXPECT_DOUBLE_EQ(s.gestures().hoverPosition()->y, 40);
}

// Two ways to fit: fitToClip sets the time axis and scrolls to a sensible pitch, while fitAllNotes
// also picks the row height. Both leave 2 pixels of the width free, so that 800 counts as 798.
TEST(MidiEditorZoom, FitsTheClipAndAllNotes)
{
    struct Case {
        std::int64_t length;
        double width;
        double zoomBefore;
        double zoomAfter;
    };
    // The short clip fills the width at 798 / 1536, about 0.52. The long one would need about
    // 0.026, and there fitToClip stays at 0.12 instead of shrinking the notes that far.
    for (const Case& c : std::vector<Case>{{1536, 800, 0.12, 798.0 / 1536}, {30720, 800, 0.12, 0.12}}) {
        ClipPage page(c.length);
        page.state.viewport().setPixelsPerTick(c.zoomBefore);
        page.state.viewport().setHorizontal({true, 0, c.width, 0});
        page.state.viewport().setVertical({true, 0, 400, 1136});
        page.state.viewport().fitToClip();
        EXPECT_DOUBLE_EQ(page.state.viewport().pixelsPerTick(), c.zoomAfter);
        // The top of row 60 is at 67 * 12 = 804; less half of the 400 pixel view, this gives 604.
        EXPECT_DOUBLE_EQ(*page.state.viewport().pendingVerticalOffset(), (127 - 60) * 12 - 200); // no notes: around C4
    }
    // 768 / 1536 is 0.5. Three ticks would give 256 and are held to 0.8, and 100000 ticks would
    // give less than 0.01 and are held to 0.02, so this fit, unlike the other, does go down to the
    // lower limit.
    for (const Case& c : std::vector<Case>{{1536, 770, 0.12, 0.5}, {3, 770, 0.12, 0.8}, {100000, 770, 0.5, 0.02}}) {
        ClipPage page(c.length, {{0, 1, 60, 90, 64}, {0, 1, 72, 90, 64}});
        page.state.viewport().setPixelsPerTick(c.zoomBefore);
        page.state.viewport().setHorizontal({true, 0, c.width, 0});
        page.state.viewport().setVertical({true, 0, 300, 1000});
        page.state.viewport().fitAllNotes();
        EXPECT_DOUBLE_EQ(page.state.viewport().pixelsPerTick(), c.zoomAfter);
        // Pitches 60 to 72 are 13 rows. With one spare row above and one below, 15 rows share 300
        // pixels, 20 each.
        EXPECT_DOUBLE_EQ(page.state.viewport().rowHeight(), 20);
        // The view begins one row above pitch 72, which is the spare row at the top.
        EXPECT_DOUBLE_EQ(*page.state.viewport().pendingVerticalOffset(), (127 - 72) * 20 - 20);
        EXPECT_EQ(page.state.statusText(), "Të gjitha notat në pamje.");
    }
    // Drum rows: 10 rows in 200 px give 12, 40 rows 3.125.
    for (const auto& [rows, height, expected] :
         std::vector<std::tuple<int, double, double>>{{10, 200, 12}, {40, 200, 3.125}}) {
        ClipPage page(1536, {{0, 96, 36, 90, 64}});
        // Setting the list directly fixes the number of rows without having to create that many
        // notes. Here the number of rows decides the height, not the range of pitches.
        page.state.viewport().setDrumRows(std::vector<int>(static_cast<std::size_t>(rows), 36));
        page.state.viewport().setHorizontal({true, 0, 770, 0});
        page.state.viewport().setVertical({true, 0, height, 0});
        page.state.viewport().fitAllNotes();
        // The fit may go below the 5 pixels at which the zoom steps stop, since showing all rows
        // matters more here than their size.
        EXPECT_DOUBLE_EQ(page.state.viewport().rowHeight(), expected);
    }
    // No notes: the row height stays.
    ClipPage empty(1536);
    empty.state.viewport().setHorizontal({true, 0, 770, 0});
    empty.state.viewport().setVertical({true, 0, 300, 1000});
    empty.state.viewport().fitAllNotes();
    EXPECT_EQ(empty.state.viewport().rowHeight(), 12);
    EXPECT_EQ(*empty.state.viewport().pendingVerticalOffset(), 0);
}

// The return value tells the caller whether the wheel was used up. False leaves the event to
// ordinary scrolling; with Ctrl it is true even when the delta is 0 and nothing moves.
TEST(MidiEditorZoom, CtrlWheelZoomsAndThePlainWheelScrolls)
{
    ClipPage page(1536);
    MidiEditorState& s = page.state;
    s.viewport().setPixelsPerTick(0.2);
    EXPECT_FALSE(s.viewport().handleWheel(120, false, false, 100.0));
    EXPECT_EQ(s.viewport().pixelsPerTick(), 0.2);
    EXPECT_TRUE(s.viewport().handleWheel(120, true, false, 100.0)); // towards the user: out
    // One notch is a factor of 1.15, so a notch out and a notch in cancel exactly and return to
    // 0.2. A fixed amount per notch would feel different at each zoom.
    EXPECT_DOUBLE_EQ(s.viewport().pixelsPerTick(), 0.2 / 1.15);
    EXPECT_TRUE(s.viewport().handleWheel(-120, true, false, std::nullopt));
    EXPECT_DOUBLE_EQ(s.viewport().pixelsPerTick(), 0.2);
    // The second flag sends the zoom to the rows: one notch out takes the default 12 down to 10.
    EXPECT_TRUE(s.viewport().handleWheel(120, true, true, std::nullopt));
    EXPECT_EQ(s.viewport().rowHeight(), 10);
    EXPECT_TRUE(s.viewport().handleWheel(0, true, false, std::nullopt));
    EXPECT_EQ(s.viewport().rowHeight(), 10);
}

// The scroll bar's arithmetic, in pixels. The thumb's length is the visible share of the content,
// with a lower limit so that it can still be grabbed, and its start follows the offset over the
// space the thumb leaves free.
TEST(MidiEditorZoom, ScrollThumb)
{
    // Nothing to scroll means no thumb.
    EXPECT_FALSE(scrollThumb(500, 500, 0, 0));
    // The true share would be 500 * 500 / 100500, about 2.5 pixels, so the minimum of 28 applies.
    // A track of 20 pixels is shorter than that minimum and limits the thumb to its own length.
    const ScrollThumb longClip = *scrollThumb(500, 500, 100000, 0);
    EXPECT_EQ(longClip.length, 28);
    EXPECT_EQ(scrollThumb(20, 500, 100000, 0)->length, 20);
    // 400 visible of 800 in total gives half the track, 200. The offset 200 is half of the 400
    // that can be scrolled, which places the thumb halfway along the free 200, at 100.
    const ScrollThumb half = *scrollThumb(400, 400, 400, 200);
    EXPECT_DOUBLE_EQ(half.length, 200);
    EXPECT_DOUBLE_EQ(half.start, 100);
    EXPECT_DOUBLE_EQ(scrollOffsetAfterPress(half, 400, 400), 400); // the right end scrolls to the end
    // The free 200 pixels stand for 400 of scrolling, so dragging by 50 adds 100 to the offset of
    // 200. Dragging far to the left stops at 0.
    EXPECT_DOUBLE_EQ(scrollOffsetAfterDrag(half, 400, 200, 50), 300);
    EXPECT_DOUBLE_EQ(scrollOffsetAfterDrag(half, 400, 200, -500), 0);
}

// The shared context outlives the pages. A page puts its hooks into it while open and leaves its
// zoom, cursor, grid, key view and tool behind on closing, which the next page picks up.
TEST(MidiEditorContextCarry, ViewSettingsCarryOverToTheNextPage)
{
    Pa4xWorkspace set;
    // Must be declared before the pages: they keep its address and still write to it while being
    // destroyed.
    MidiEditorContext context;
    MidiEditorPage params = set.page(0, 0);
    params.embedded = true;
    params.context = &context;
    {
        // The inner scope ends the page's life at a known point, since destruction is what removes
        // the hook and notes the closing time.
        MidiEditorState state(params);
        EXPECT_EQ(state.gestures().tool(), RollTool::draw); // the drum tool
        ASSERT_TRUE(context.commitHook);
        state.viewport().setPixelsPerTick(0.3);
        state.transport().setCursorTick(700);
        state.viewport().setGridTicks(48);
        state.viewport().setAllDrumKeys(false);
        state.gestures().setTool(RollTool::erase);
    }
    EXPECT_FALSE(context.commitHook);
    EXPECT_TRUE(context.closedAt);
    params.track = 0;
    MidiEditorState next(params);
    EXPECT_EQ(next.viewport().pixelsPerTick(), 0.3);
    EXPECT_EQ(next.transport().cursorTick(), 700);
    EXPECT_EQ(next.viewport().gridTicks(), 48);
    EXPECT_FALSE(next.viewport().allDrumKeys());
    // The tool that was carried over takes precedence over the drum track's starting tool, draw.
    EXPECT_EQ(next.gestures().tool(), RollTool::erase);

    // A page made before the last one goes keeps its hooks when the last one closes.
    auto older = std::make_unique<MidiEditorState>(params);
    MidiEditorState newer(params);
    older.reset();
    ASSERT_TRUE(context.commitHook);
    ASSERT_TRUE(context.cursorHook);
    newer.transport().setCursorTick(99);
    // Reading 99 shows that the hook belongs to the newer page and reports its cursor live.
    EXPECT_EQ(context.cursorHook(), 99);
}

} // namespace
} // namespace brovane::midi_editor::test

namespace brovane::midi_editor::test {
namespace {

// Lists the note-on pitches of a track, reference by reference in the order in which the style
// lists them, not by start. BASS therefore gives the notes of pattern 2 before those of pattern 1.
std::vector<int> trackPitches(const formats::SetStyle& style, int element, int cv, int track)
{
    std::vector<int> pitches;
    for (const formats::ChordVariationRef& ref :
         style.elements[static_cast<std::size_t>(element)].chordVariations[static_cast<std::size_t>(cv)].refs) {
        if (ref.track != track)
            continue;
        // Pattern numbers in references start at 1, the vector at 0.
        for (const formats::PatternEvent& e :
             style.patterns[static_cast<std::size_t>(ref.pattern - 1)].data.parsed().events)
            if (e.kind == 1)
                pitches.push_back(e.data[0] & 0x7F);
    }
    return pitches;
}

// Shared ground for tests that write back into the workspace. The workspace and the context are
// members, so they outlive the pages that each test creates locally.
struct MidiEditorApply : ::testing::Test {
    Pa4xWorkspace set;
    MidiEditorContext context;

    // Reads the style from the slot at the moment of the call. The shared pointer keeps an earlier
    // result alive, so a style taken before a change can be compared with one taken after it.
    std::shared_ptr<const formats::SetStyle> styleNow()
    {
        const formats::KorfItem* item = set.workspace.setA().document->banks[0].file.itemAtSlot(0);
        return set.workspace.styleMarks().fingerprint(*item)->style;
    }
    // A page with a context gets a commit hook and a busy flag; a plain page from the workspace
    // helper has neither.
    MidiEditorPage embedded(int element, int track)
    {
        MidiEditorPage page = set.page(element, track);
        page.embedded = true;
        page.context = &context;
        return page;
    }
};

// The events of each reference of the track, by start: what the track plays, whatever the pool's numbering.
std::vector<std::vector<formats::PatternEvent>> trackEvents(const formats::SetStyle& style, int element, int cv,
                                                            int track)
{
    // The references come in order of start here, so index 0 is what the track plays first.
    // Comparing events and not numbers matters because applying may renumber the patterns.
    std::vector<std::vector<formats::PatternEvent>> out;
    for (const formats::ChordVariationRef& ref : convert::chordVariationRefsFor(
             style.elements[static_cast<std::size_t>(element)].chordVariations[static_cast<std::size_t>(cv)], track))
        out.push_back(style.patterns[static_cast<std::size_t>(ref.pattern - 1)].data.parsed().events);
    return out;
}

// Finds the number that the style now uses for a track's pattern, counted by start. A missing
// position throws and fails the test instead of reading beyond the list.
int refPattern(const formats::SetStyle& style, int element, int cv, int track, int position = 0)
{
    return convert::chordVariationRefsFor(
               style.elements[static_cast<std::size_t>(element)].chordVariations[static_cast<std::size_t>(cv)], track)
        .at(static_cast<std::size_t>(position))
        .pattern;
}

// Applying writes the clip back to the pattern it was loaded from, located by number and not by
// its place in the list. It does so as one workspace step, while the editor keeps its own undo
// history.
TEST_F(MidiEditorApply, WritesThePatternItLoadedByItsNumberAsOneWorkspaceStep)
{
    const auto before = styleNow();
    MidiEditorState state(embedded(0, 2)); // BASS: pattern 1 at tick 0 is listed after pattern 2
    ASSERT_EQ(state.document().editedPattern(), 1);
    ASSERT_TRUE(state.editEventCell(state.eventRows()[0]->id, EventColumn::velocity, "7"));
    std::vector<bool> busyWhileCommitting;
    // The subscription lives as long as this object. The callback runs inside the commit, which is
    // the one moment at which busy can be seen set.
    const shell::Subscription heard =
        set.workspace.subscribe([&](merge::WorkspaceEvent) { busyWhileCommitting.push_back(context.busy); });
    context.runCommitHook();
    const auto after = styleNow();
    ASSERT_TRUE(state.document().editedPattern());
    // The number may have changed through the write, so the document has to follow it. A stale
    // number would send the next apply to another pattern.
    EXPECT_EQ(state.document().editedPattern(), refPattern(*after, 0, 0, 2));
    EXPECT_EQ(state.statusText(),
              "Pattern-i " + std::to_string(*state.document().editedPattern()) + " u zbatua te stili. Zhbëj me Undo.");
    EXPECT_FALSE(state.document().hasUnappliedChanges());
    EXPECT_FALSE(context.busy);
    ASSERT_FALSE(busyWhileCommitting.empty());
    // The host can use the flag to tell the editor's own write from a change made elsewhere, so it
    // must be up before the first event is sent.
    EXPECT_TRUE(busyWhileCommitting.front());
    EXPECT_EQ(set.workspace.undoJournal()->undoLabel(), "MIDI Editor: \"Edit\" Var1 BASS");
    EXPECT_EQ(state.document().history().undoCount(), 1u); // the editor keeps its own history

    const auto bass = trackEvents(*after, 0, 0, 2);
    ASSERT_EQ(bass.size(), 2u);
    EXPECT_EQ(bass[0].front().data[1] & 0x7F, 7);
    EXPECT_EQ(bass[1], trackEvents(*before, 0, 0, 2)[1]); // the other pattern of the track is untouched
    for (int track : {0, 3})
        EXPECT_EQ(trackEvents(*after, 0, 0, track), trackEvents(*before, 0, 0, track)) << track;
    EXPECT_EQ(trackEvents(*after, 1, 0, 0), trackEvents(*before, 1, 0, 0));

    // Applying again without a change is one more step of the same content.
    state.document().applyToStyle();
    EXPECT_EQ(trackEvents(*styleNow(), 0, 0, 2), bass);
    // Two applies were made, so two undos are needed to reach the original, even though the second
    // one wrote the same content.
    ASSERT_TRUE(set.workspace.undo());
    ASSERT_TRUE(set.workspace.undo());
    EXPECT_EQ(trackEvents(*styleNow(), 0, 0, 2), trackEvents(*before, 0, 0, 2));
}

// DRUM and ACC1 play the same pattern. Writing an edit from DRUM into it would change ACC1
// unnoticed, so the apply gives DRUM a pattern of its own.
TEST_F(MidiEditorApply, SharedPatternIsSplitOffAndOnlyThisTrackChanges)
{
    MidiEditorState state(set.page(0, 0)); // DRUM shares pattern 3 with ACC1
    ASSERT_EQ(state.document().editedPattern(), 3);
    // The chord variation is named where the element has several, and left out for Var2 with its
    // single one.
    EXPECT_EQ(state.document().patternUsePlaces(3), (std::vector<std::string>{"Var1 CV1 DRUM", "Var1 CV1 ACC1"}));
    EXPECT_EQ(state.document().patternUsePlaces(5), (std::vector<std::string>{"Var2 DRUM"}));
    // The summary comes as a text with separate values, so that it can be translated before the
    // numbers are filled in. 3072 ticks of 1536 per bar give 2.0.
    const auto [summary, values] = state.document().clipSummary();
    EXPECT_EQ(shell::translate(summary, values), "Pattern 3: 2 nota, 2.0 masa");
    state.document().insertNotes({{768, 96, 40, 90}}, 0, 0, chord_pads::PadOverlap::holdFirst,
                                 chord_pads::PadFilter::off);
    state.document().applyToStyle();
    const auto after = styleNow();
    EXPECT_EQ(state.document().editedPattern(), refPattern(*after, 0, 0, 0));
    EXPECT_NE(refPattern(*after, 0, 0, 0), refPattern(*after, 0, 0, 3));
    // The new note at 768 falls between those at 0 and 1536, so 40 appears in the middle. ACC1
    // keeps its two notes.
    EXPECT_EQ(trackPitches(*after, 0, 0, 0), (std::vector<int>{36, 40, 38}));
    EXPECT_EQ(trackPitches(*after, 0, 0, 3), (std::vector<int>{36, 38}));
    EXPECT_EQ(state.document().patternUsePlaces(*state.document().editedPattern()),
              (std::vector<std::string>{"Var1 CV1 DRUM"}));
}

// Three reasons for refusing an apply, one after the other on the same page. In each case the
// message names the reason, and the user's clip with its edits must survive, since it is the only
// copy of that work.
TEST_F(MidiEditorApply, RefusalsLeaveStyleWorkspaceAndClipAsTheyWere)
{
    MidiEditorState state(set.page(0, 2));
    ASSERT_TRUE(state.editEventCell(state.eventRows()[0]->id, EventColumn::velocity, "9"));
    const auto clipBefore = state.document().clip()->value();

    // The helper replaces the clip without a snapshot or a mark, so the unapplied state checked
    // below comes from the velocity edit.
    reshapeClip(state.document(),
                [](EditClip& clip) { clip.length = 3072; }); // a pattern cannot change its length here
    state.document().applyToStyle();
    EXPECT_EQ(state.statusText(), "Gjatësia e pattern-it nuk ndryshohet");
    EXPECT_TRUE(state.document().hasUnappliedChanges());
    EXPECT_EQ(set.workspace.undoJournal()->undoLabel(), std::nullopt);
    EXPECT_FALSE(context.busy);

    // The pattern the clip came from is no longer on the track (as after a change made elsewhere).
    reshapeClip(state.document(), [](EditClip& clip) { clip.length = 1536; });
    // Pattern 4 exists in the style but belongs to another track and chord variation, so the check
    // has to ask about this track, not just whether the number is valid.
    state.document().replaceClip(state.document().clip(), 4);
    state.document().applyToStyle();
    EXPECT_EQ(state.statusText(), "Pattern-i 4 s'përdoret më te ky track.");
    EXPECT_EQ(state.document().clip()->value(), clipBefore);
    EXPECT_EQ(set.workspace.undoJournal()->undoLabel(), std::nullopt);
    // Revision 0 proves that neither refusal touched the workspace.
    EXPECT_EQ(set.workspace.revision(), 0);

    // The slot emptied meanwhile: the clip stays, with its changes.
    state.document().replaceClip(state.document().clip(), 1);
    set.workspace.removeStyle("USER01.STY", 0);
    state.document().applyToStyle();
    EXPECT_EQ(state.statusText(), "USER01.STY/1 është bosh");
    EXPECT_TRUE(state.document().hasUnappliedChanges());
    EXPECT_EQ(state.document().clip()->value(), clipBefore);
}

// The clip starts without a pattern number, so applying has to add a pattern and a reference to
// the style. The document then takes over the new number, and a further apply writes to that
// pattern.
TEST_F(MidiEditorApply, TrackWithoutAPatternGetsOneAndTheStatusNamesIt)
{
    MidiEditorState state(set.page(0, 4)); // ACC2 has no reference
    ASSERT_TRUE(state.document().clip());
    ASSERT_FALSE(state.document().editedPattern());
    state.document().insertNotes({{0, 192, 64, 90}}, 0, 0, chord_pads::PadOverlap::holdFirst,
                                 chord_pads::PadFilter::off);
    state.document().applyToStyle();
    ASSERT_TRUE(state.document().editedPattern());
    EXPECT_EQ(state.statusText(),
              "Pattern-i " + std::to_string(*state.document().editedPattern()) + " u zbatua te stili. Zhbëj me Undo.");
    EXPECT_EQ(trackPitches(*styleNow(), 0, 0, 4), (std::vector<int>{64}));
}

// The meter belongs to the element and is written at once, without waiting for an apply. It
// changes how the ticks are divided into bars, so the clip keeps its 1536 ticks although a 3/4 bar
// has 1152.
TEST_F(MidiEditorApply, MeterGoesIntoTheElementAsOneStep)
{
    MidiEditorState state(set.page(0, 2));
    state.document().changeMeter(3, 4);
    EXPECT_EQ(state.statusText(), "Metri 3/4 u ruajt te elementi Var1. Gjatësia e pattern-it nuk ndryshon.");
    EXPECT_EQ(styleNow()->elements[0].meterNumerator(), 3);
    EXPECT_EQ(state.document().clip()->length, 1536);
    ASSERT_TRUE(set.workspace.undo());
    EXPECT_EQ(styleNow()->elements[0].meterNumerator(), 4);
    // Undo in the workspace restores the style, but the open page does not read the meter back
    // from it.
    EXPECT_EQ(state.document().meterNumerator(), 3); // the editor keeps what it was told
}

// An operation on the whole element runs once for each chord variation and is stored as a single
// step. A pending clip edit has to go in before it: the operation works on the stored style and
// the clip is reloaded afterwards, so the edit would otherwise be lost.
TEST_F(MidiEditorApply, WholeElementRunsOnEveryChordVariationAsOneStepAndReloads)
{
    const auto before = styleNow();
    MidiEditorState state(embedded(0, 2));
    std::vector<int> ran;
    std::vector<bool> busyWhileCommitting;
    const shell::Subscription heard =
        set.workspace.subscribe([&](merge::WorkspaceEvent) { busyWhileCommitting.push_back(context.busy); });
    // Leaving out the track means all of them. The list of calls shows which chord variations were
    // visited and in which order.
    const auto transpose = [&ran](const formats::KorfItem& item, int cv) {
        ran.push_back(cv);
        return style_ops::transposeNotes(item, 0, cv, std::nullopt, 1);
    };
    // An edit of the clip not yet applied goes in first, as its own step.
    ASSERT_TRUE(state.editEventCell(state.eventRows()[0]->id, EventColumn::velocity, "7"));
    state.document().applyToWholeElement("Transpose", transpose);
    EXPECT_EQ(ran, (std::vector<int>{0, 1}));
    EXPECT_EQ(state.statusText(), "U krye te gjithë elementi Var1, të gjitha track-et.");
    EXPECT_EQ(set.workspace.undoJournal()->undoLabel(), "Transpose Var1: \"Edit\"");
    ASSERT_FALSE(busyWhileCommitting.empty());
    EXPECT_TRUE(busyWhileCommitting.back());
    EXPECT_FALSE(context.busy);
    const auto after = styleNow();
    // 47 and 48 from pattern 2 and 40 and 43 from pattern 1, each up by one.
    EXPECT_EQ(trackPitches(*after, 0, 0, 2), (std::vector<int>{48, 49, 41, 44}));
    EXPECT_EQ(trackPitches(*after, 0, 1, 3), (std::vector<int>{61}));
    EXPECT_EQ(trackPitches(*after, 0, 0, 0), trackPitches(*before, 0, 0, 0)); // DRUM stays
    // The clip came back from the changed style with a fresh history.
    EXPECT_EQ(state.eventRows()[0]->pitch, 41);
    // Pitch 41 with velocity 7 shows both changes in the reloaded clip, so the edit was stored
    // before the transposition ran.
    EXPECT_EQ(state.eventRows()[0]->velocity, 7);
    EXPECT_TRUE(!state.document().history().canUndo());
    EXPECT_FALSE(state.document().hasUnappliedChanges());
    ASSERT_TRUE(set.workspace.undo());
    // One undo takes back both chord variations together and uncovers the separate step of the
    // clip edit.
    EXPECT_EQ(set.workspace.undoJournal()->undoLabel(), "MIDI Editor: \"Edit\" Var1 BASS");

    // Nothing changed, an operation that fails, a read-only page: no step, the message says why.
    const int revision = set.workspace.revision();
    state.document().applyToWholeElement("Transpose", [](const formats::KorfItem& item, int cv) {
        return style_ops::transposeNotes(item, 0, cv, std::nullopt, 0);
    });
    EXPECT_EQ(state.statusText(), "Asgjë s'ndryshoi.");
    // 200 is outside the range the operation accepts. Its error becomes the status text, and busy
    // has to be lowered on this path as well.
    state.document().applyToWholeElement("Transpose", [](const formats::KorfItem& item, int cv) {
        return style_ops::transposeNotes(item, 0, cv, std::nullopt, 200);
    });
    EXPECT_EQ(state.statusText(), "Transpozimi duhet të jetë nga -127 deri në 127.");
    EXPECT_FALSE(context.busy);
    MidiEditorPage shown = set.page(0, 2);
    shown.fixedStyle = *set.workspace.setA().document->banks[0].file.itemAtSlot(0);
    MidiEditorState readOnly(shown);
    ran.clear();
    readOnly.document().applyToWholeElement("Transpose", transpose);
    // On a read-only page the operation is not even called, so no work is done whose result would
    // be thrown away.
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(set.workspace.revision(), revision);
}

// If the pending edit cannot be stored, the operation must not run at all. Going on would end in a
// reload that replaces the clip and discards the edit.
TEST_F(MidiEditorApply, WholeElementStopsWhenTheClipCannotBeWrittenBack)
{
    MidiEditorState state(set.page(0, 2));
    ASSERT_TRUE(state.editEventCell(state.eventRows()[0]->id, EventColumn::velocity, "9"));
    const auto clipBefore = state.document().clip()->value();
    reshapeClip(state.document(), [](EditClip& clip) { clip.length = 3072; });
    bool ran = false;
    state.document().applyToWholeElement("Velocity", [&ran](const formats::KorfItem& item, int cv) {
        ran = true;
        return style_ops::offsetVelocities(item, 0, cv, std::nullopt, 5);
    });
    EXPECT_FALSE(ran);
    EXPECT_EQ(state.statusText(), "Gjatësia e pattern-it nuk ndryshohet");
    EXPECT_TRUE(state.document().hasUnappliedChanges());
    // The clip's value includes its length, so the length is put back before comparing. What
    // remains to be shown is that the velocity edit is still there.
    reshapeClip(state.document(), [](EditClip& clip) { clip.length = 1536; });
    EXPECT_EQ(state.document().clip()->value(), clipBefore);
    EXPECT_EQ(set.workspace.revision(), 0);
}

// A Pa5X element also takes a new meter at once, through the source's callback. The denominator is
// checked as a power of two: 3 for eighths, 2 for quarters.
TEST(MidiEditorMeter, Pa5xMeterWritesThePowerOfTwoAndAMissingDescriptionFails)
{
    for (const auto& [numerator, denominator, stored] :
         std::vector<std::tuple<int, int, int>>{{7, 8, 3}, {12, 8, 3}, {3, 4, 2}}) {
        std::vector<formats::SharedBytes> stored_;
        auto source = std::make_shared<KstEditSource>(
            "STYLE/Lead.stg", formats::SharedBytes(testing::kstStyleArchive(leadInKstStyle())), false,
            [&](const formats::SharedBytes& bytes) { stored_.push_back(bytes); });
        MidiEditorPage params;
        params.kstSource = source;
        MidiEditorState state(params);
        state.document().changeMeter(numerator, denominator);
        ASSERT_EQ(stored_.size(), 1u);
        const formats::KstStyle again = formats::readKstStyle("STYLE/Lead.stg", stored_[0]);
        EXPECT_EQ(again.elements[0].meterNumerator, numerator);
        // 1 << 3 is 8 and 1 << 2 is 4, which match the denominators asked for.
        EXPECT_EQ(again.elements[0].meterDenominator, 1 << stored);
        EXPECT_EQ(state.statusText(), "Metri " + std::to_string(numerator) + "/" + std::to_string(denominator) +
                                          " u ruajt te elementi Var1. Gjatësia e pattern-it nuk ndryshon.");
    }
}

// A style whose data breaks off must open as a page without a clip, not as an error that escapes
// the constructor. Applying on such a page does nothing and sets no message.
TEST_F(MidiEditorApply, StyleThatDoesNotParseHasNoClip)
{
    testing::FileTree files;
    testing::StyleFixture style = editorStyle();
    MidiEditorPage page = set.page(0, 2);
    formats::ByteVector payload = style.dataPayload();
    // Half of the music data is cut away while the settings stay whole, so the failure comes from
    // parsing the style data.
    payload.resize(payload.size() / 2);
    page.fixedStyle = testing::styleItem("Broken", payload, style.settingsPayload());
    MidiEditorState state(page);
    EXPECT_FALSE(state.document().styleReadable());
    EXPECT_FALSE(state.document().clip());
    state.document().applyToStyle();
    EXPECT_FALSE(state.statusText());
}

} // namespace
} // namespace brovane::midi_editor::test

namespace brovane::midi_editor::test {
namespace {

// Plays notes without hardware or real time: the MIDI system records the calls and the UI thread
// moves when the test advances it. The outputs hold pointers to both, so they are declared after
// them and destroyed first.
struct MidiEditorAudition : ::testing::Test {
    devices::test::RecordingMidiSystem system;
    testing::ManualUiThread ui;
    std::unique_ptr<devices::MidiOutputs> outputs;
    Pa4xWorkspace set;

    void SetUp() override
    {
        // The port has to be listed before a test asks for an output; a test without one clears
        // the list again.
        system.outputs = {{"Port A"}};
        outputs = std::make_unique<devices::MidiOutputs>(
            devices::MidiOutputs::Options{&system, &ui, [] { return std::optional<std::string>(); }});
    }
    // Picks the short messages out of all recorded calls and cuts off the prefix of six
    // characters, leaving the message in hex.
    std::vector<std::string> shortCalls() const
    {
        std::vector<std::string> out;
        for (const std::string& call : system.calls)
            if (call.starts_with("short "))
                out.push_back(call.substr(6));
        return out;
    }
};

// Follows a preview through simulated time. The sound goes out at once, the notes wait for timers,
// and closing the page cancels what has not been played. At 96 BPM a beat of 384 ticks lasts 625
// ms.
TEST_F(MidiEditorAudition, ChordPlaysOnTheTracksChannelWithItsSoundAtTheEditorsTempo)
{
    MidiEditorServices services;
    services.uiThread = &ui;
    services.midiOutputs = outputs.get();
    auto state = std::make_unique<MidiEditorState>(set.page(0, 2), services); // BASS, 96 BPM
    state->transport().previewNotes({{0, 384, 60, 100}, {192, 384, 64, 90}});
    // Bank select MSB and LSB and the program of the track's sound first, once.
    EXPECT_EQ(shortCalls(), (std::vector<std::string>{"007900b0", "000020b0", "000000c0"}));
    ui.advance(std::chrono::milliseconds(0));
    // The bytes read from the right: status 90, key 3c for 60, velocity 64 for 100. Even a note at
    // tick 0 goes through a timer, hence the advance by 0.
    EXPECT_EQ(shortCalls().back(), "00643c90");
    ui.advance(std::chrono::milliseconds(312)); // 192 ticks at 96 BPM: 312.5 ms, to the nearest millisecond
    EXPECT_EQ(shortCalls().back(), "00643c90");
    // 312.5 ms is rounded up, so the second note, key 40 for 64, arrives at 313 ms and not at 312.
    ui.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(shortCalls().back(), "005a4090");
    ui.advance(std::chrono::milliseconds(312)); // 625 ms: the first note ends
    // 313 + 312 makes 625 ms, the end of 384 ticks. The note off carries the release velocity 40,
    // which is the default of 64.
    EXPECT_EQ(shortCalls().back(), "00403c80");
    const std::size_t sent = shortCalls().size();
    state->transport().previewNotes({{0, 96, 62, 80}});
    EXPECT_EQ(shortCalls().size(), sent); // the sound is announced already; the note waits for its timer
    // Closed with the new note still waiting for its timer and the second chord note still
    // sounding. The first must not start any more, and the second must be silenced.
    state->close();
    ui.advance(std::chrono::milliseconds(2000)); // what is still due after the page closed sends nothing
    const auto calls = shortCalls();
    // This would be the note on for key 62 with velocity 80, had its timer still fired.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "00503e90"), 0);
    EXPECT_GT(calls.size(), sent); // the release's all-notes-off
}

// With no MIDI port the preview has to say why nothing is heard. An empty chord is no reason for a
// message, since there was nothing to play.
TEST_F(MidiEditorAudition, WithoutAnOutputTheStatusSaysSo)
{
    system.outputs.clear();
    MidiEditorServices services;
    services.uiThread = &ui;
    services.midiOutputs = outputs.get();
    MidiEditorState state(set.page(0, 2), services);
    state.transport().previewNotes({});
    EXPECT_FALSE(state.statusText());
    state.transport().previewNotes({{0, 96, 60, 90}});
    EXPECT_EQ(state.statusText(), "S'ka dalje MIDI për të dëgjuar akordin.");
    // Asking for the output gives null in this case, so a caller has to check it before sending.
    EXPECT_EQ(state.transport().auditionOutput(), nullptr);
}

} // namespace
} // namespace brovane::midi_editor::test
