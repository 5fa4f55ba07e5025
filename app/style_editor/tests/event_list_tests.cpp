// The event list: positions, hidden kinds, deleting, the note dialog's fields with their fall-backs and clamps, the
// Pa5X pads' notes, and the write-back of both models through the page state.
#include "app/formats/kst_archive.h"
#include "app/formats/kst_style.h"
#include "app/shell/user_error.h"
#include "app/style_editor/event_list.h"
#include "app/style_editor/measure_edit.h"
#include "app/style_editor/page/event_edit_actions.h"
#include "app/style_editor/page/style_opening.h"
#include "app/style_editor/tests/style_editor_fixture.h"
#include "app/style_ops/chord_variations.h"
#include "testing/pa5x_kst_fixture.h"

#include <gtest/gtest.h>

namespace brovane::style_editor::test {
namespace {

namespace fs = std::filesystem;

// Checks the event list from its text helpers up to the page actions that store an edit. The first
// tests work on plain clip values: positions go to text and back, a clip becomes list entries, and
// an entry or a dialog's texts become a changed copy of the clip. The pad test sends such a clip
// through an archive and back. The fixture tests follow one path: choose a file or track in the
// page state, take the clip, change the copy, commit it, then read the result from the style or
// the staged bytes.
TEST(EventList, PositionsBothWays)
{
    // A quarter is 384 ticks, so a 4/4 bar has 1536 and a 6/8 bar 6 * 192 = 1152. Tick 1151 in 6/8
    // is five beats (960) plus 191, the last tick of bar 1.
    const std::vector<std::tuple<std::int64_t, int, int, std::string>> written = {
        {0, 4, 4, "001.01.000"},    {1632, 4, 4, "002.01.096"},   {1152, 6, 8, "002.01.000"},
        {1151, 6, 8, "001.06.191"}, {153600, 4, 4, "101.01.000"},
    };
    for (const auto& [tick, numerator, denominator, text] : written)
        EXPECT_EQ(formatMbt(tick, numerator, denominator), text) << tick;
    // Bar and beat count from 1, ticks from 0. An empty part counts as its first value, so "2..7"
    // is 1536 + 0 + 7. The beat is not held inside the bar: "1.5.0" gives 4 * 384, the start of
    // bar 2.
    const std::vector<std::pair<std::string, std::int64_t>> read = {
        {"3", 3072}, {"1.5.0", 1536}, {" 002.01.096 ", 1632}, {"x", 0}, {"2..7", 1543}, {"", 0},
    };
    for (const auto& [text, tick] : read)
        EXPECT_EQ(parseMbt(text, 1536, 384), tick) << text;
}

formats::NoteClip mixedClip()
{
    formats::NoteClip clip;
    clip.length = 3072;
    // The later note is stored first on purpose, so that a note's index in the clip differs from
    // its place in the list, which is ordered by tick.
    clip.notes = {{1632, 96, 60, 100, 64}, {0, 48, 62, 90, 64}};
    clip.events = {{10, 3, {0x87, 0x64}, -1, {}},  {20, 6, {0x00, 0xC0}, -1, {}}, {30, 5, {0xB2}, -1, {}},
                   {40, 12, {0x90, 0xA0}, -1, {}}, {50, 21, {0x01}, -1, {}},      {60, 9, {0x2F}, 0x2F, {}}};
    return clip;
}

TEST(EventList, EntriesHiddenKindsAndDeleting)
{
    const formats::NoteClip clip = mixedClip();
    const std::vector<EventListEntry> all = eventListEntries(clip, {});
    ASSERT_EQ(all.size(), 7u); // the meta event is never listed
    EXPECT_EQ(all[0].title, "Nota D4");
    EXPECT_EQ(all[0].detail, "Vel 90  ·  D 48");
    EXPECT_EQ(all[1].title, "Control Change");
    // The stored data bytes carry the top bit, which the text drops: 0x87 becomes 7, and 0xB2
    // below becomes 50.
    EXPECT_EQ(all[1].detail, "7 / 100");
    EXPECT_EQ(all[3].title, "After Touch");
    EXPECT_EQ(all[3].detail, "50");
    EXPECT_EQ(all[5].title, "Other");
    EXPECT_EQ(all[6].title, "Nota C4");

    // "Other" stays whatever is hidden.
    const auto listed = eventListEntries(clip, {"Note", "Control Change", "After Touch", "Pitch Bend", "RX Noise"});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].title, "Other");
    // Seven entries less the two notes.
    EXPECT_EQ(eventListEntries(clip, {"Note"}).size(), 5u);

    // Entry 6 of the list is note 0 of the clip. Deleting must go by the stored note, not by the
    // list position; what stays is the D4.
    const formats::NoteClip noNote = withoutEntry(clip, all[6]);
    EXPECT_EQ(noNote.notes.size(), 1u);
    EXPECT_EQ(noNote.notes[0].pitch, 62);
    const formats::NoteClip noBend = withoutEntry(clip, all[2]);
    // Six stored events less one: the meta event, though not listed, survives the deletion.
    EXPECT_EQ(noBend.events.size(), 5u);
    EXPECT_EQ(noBend.notes, clip.notes);
    EXPECT_TRUE(std::none_of(noBend.events.begin(), noBend.events.end(),
                             [](const formats::PatternEvent& e) { return e.kind == 6; }));
}

TEST(EventList, NoteDialogFallsBackAndClamps)
{
    const formats::NoteClip clip = mixedClip();
    // Insert with the fields untouched: C4 at the start, velocity 100, length 96.
    const NoteEditTexts fresh = noteEditTexts(clip, std::nullopt, 4, 4);
    EXPECT_EQ(fresh.position, "001.01.000");
    const formats::NoteClip inserted = applyNoteEdit(clip, std::nullopt, fresh, 4, 4);
    ASSERT_EQ(inserted.notes.size(), 3u);
    // The new note is appended, not sorted in by its start, hence index 2 although it begins at
    // tick 0.
    EXPECT_EQ(inserted.notes[2], (formats::ClipNote{0, 96, 60, 100, 64}));

    // The texts stand in the order position, key, velocity, length. The clip is 3072 ticks long:
    // measure 3 would start at its end, so the start becomes 3071 and the length 1; from 1152 a
    // length of 5000 is cut to 3072 - 1152 = 1920. Velocity stops at 1, since a note-on with
    // velocity 0 means note-off in MIDI.
    struct Case {
        const char* what;
        NoteEditTexts texts;
        formats::ClipNote note;
    } cases[] = {
        {"key 200, velocity 0", {"002.01.096", "200", "0", "96"}, {1632, 96, 127, 1, 64}},
        {"measure 3", {"3", "60", "100", "96"}, {3071, 1, 60, 100, 64}},
        {"a length past the end", {"1.4", "60", "100", "5000"}, {1152, 1920, 60, 100, 64}},
        {"beat 5 of a 4/4 bar", {"1.5.0", "60", "100", "96"}, {1536, 96, 60, 100, 64}},
        {"fields that are no numbers keep the note's values", {"1.1", "x", "", "?"}, {0, 96, 60, 100, 64}},
    };
    for (const Case& c : cases) {
        // Index 0 is the stored note at tick 1632; an edit replaces it in place, so the count
        // stays 2.
        const formats::NoteClip edited = applyNoteEdit(clip, 0, c.texts, 4, 4);
        ASSERT_EQ(edited.notes.size(), 2u) << c.what;
        EXPECT_EQ(edited.notes[0], c.note) << c.what;
    }
    const NoteEditTexts of = noteEditTexts(clip, 0, 4, 4);
    EXPECT_EQ(of.position, "002.01.096");
    EXPECT_EQ(of.key, "60");
}

TEST(EventList, PadNotesReadAndWriteTheirArchive)
{
    const formats::SharedBytes pad(testing::kstPadArchive(testing::kstClipMidi({{{0, 127, 100, 96}, {96, 60, 90}}})));
    formats::NoteClip clip = readPadNoteClip(pad);
    ASSERT_EQ(clip.notes.size(), 2u);
    EXPECT_TRUE(clip.events.empty());
    // The top key stays at 127 while the other moves from 60 to 61, so the clamp and the plain
    // step are both seen after the round trip.
    for (formats::ClipNote& note : clip.notes)
        note.pitch = std::clamp(note.pitch + 1, 0, 127);
    const formats::NoteClip back = readPadNoteClip(formats::SharedBytes(writePadNoteClip(pad, clip)));
    EXPECT_EQ(back.notes.at(0).pitch, 127);
    EXPECT_EQ(back.notes.at(1).pitch, 61);

    const formats::SharedBytes withoutMidi(formats::KstNode::root({formats::KstNode::leaf("Other", {})}).encode());
    // Writing needs the pad's MIDI as well, so it is refused with the same message as reading.
    for (const auto& run : std::vector<std::function<void()>>{[&] { readPadNoteClip(withoutMidi); },
                                                              [&] { writePadNoteClip(withoutMidi, clip); }}) {
        try {
            run();
            ADD_FAILURE() << "a pad without MIDI was read";
        }
        catch (const shell::UserError& e) {
            EXPECT_STREQ(e.what(), "Ky Pad s'ka MIDI.");
        }
    }
}

class EventEditStateTest : public ::testing::Test, protected EditorFixture {};

TEST_F(EventEditStateTest, Pa4xTrackEditsAreOneUndoStep)
{
    openSet(writeStyleSet(page.folder.path()));
    state->pa4xView();
    // Without a chosen track there is no clip to edit.
    EXPECT_EQ(state->eventEdits().eventEditClip(), std::nullopt);
    state->trackIndex = 3;
    formats::NoteClip clip = *state->eventEdits().eventEditClip();
    ASSERT_EQ(clip.notes.size(), 1u);
    // Measure 3 starts at 2 * 1536 = 3072. The style's clip is longer than that, so the start is
    // not clamped.
    clip = applyNoteEdit(clip, std::nullopt, {"3", "72", "80", "96"}, 4, 4);
    state->eventEdits().commitEventEdit(clip);
    EXPECT_EQ(state->message, "U krye: Event Edit. Zhbëj me butonin Undo.");
    const formats::NoteClip after = style_ops::chordVariationEditorTrack(*state->currentStyle(), 0, 0, 3);
    ASSERT_EQ(after.notes.size(), 2u);
    EXPECT_EQ(after.notes[1].start, 3072);
    EXPECT_EQ(after.notes[1].pitch, 72);
    EXPECT_EQ(workspace.undoJournal()->undoLabel(), "Event Edit: \"Dense\"");
}

TEST_F(EventEditStateTest, Pa5xClipsShowWithoutTheSetUpBarAndPadsEditTheirFile)
{
    testing::KstFolderSpec spec;
    spec.styles = {kstStyle("Setup", 2, true)};
    spec.pads = {"Hit", "Loop"};
    spec.soundBanks = false;
    const fs::path folder = page.folder.path() / "Setup.KST";
    testing::writeKstFolder(folder, spec);
    // The dialog's answer has to be queued before the action that asks for it.
    page.fileDialogs.answerNext(folder.string());
    state->opening().openSetForEditing();
    state->kstStyleFile = state->kstDocument()->styles.front().fileName;
    state->trackIndex = 0;
    const formats::NoteClip shown = *state->eventEdits().eventEditClip();
    ASSERT_EQ(shown.notes.size(), 2u);
    EXPECT_EQ(shown.notes[0].start, 0); // bar 2 of the clip, the first after the set-up bar
    formats::NoteClip edited = shown;
    edited.notes[0].velocity = 50;
    // The shown clip begins after the set-up bar, so the commit must shift the notes back by one
    // bar: start 0 is written as 1536.
    state->eventEdits().commitEventEdit(edited);
    const formats::SharedBytes staged = workspace.kstEdits().at(*state->kstStyleFile);
    const formats::KstElement element = kstStyleElement(staged, "Var1");
    const formats::NoteClip written = element.clips.front().notePattern();
    EXPECT_EQ(written.notes.at(0).start, 1536);
    EXPECT_EQ(written.notes.at(0).velocity, 50);

    ASSERT_EQ(state->eventEdits().padFiles().size(), 2u);
    // As long as no pad path is set, the first pad counts as selected.
    EXPECT_EQ(state->eventEdits().selectedPadPath(), state->eventEdits().padFiles().front().relativePath);
    state->settings.padPath = state->eventEdits().padFiles().back().relativePath;
    state->eventEdits().editPadNotes("Transpose +1", [](formats::NoteClip clip) {
        for (formats::ClipNote& note : clip.notes)
            note.pitch = std::clamp(note.pitch + 1, 0, 127);
        return clip;
    });
    EXPECT_EQ(state->message, "U krye: Transpose +1. Zhbëj me butonin Undo.");
    // The pad is read with its staged edit, not as the folder on disk holds it.
    EXPECT_EQ(state->eventEdits().selectedPadClip().notes.at(0).pitch, 61);
    EXPECT_TRUE(workspace.kstEdits().contains(state->eventEdits().padFiles().back().relativePath));
    EXPECT_FALSE(workspace.kstEdits().contains(state->eventEdits().padFiles().front().relativePath));
}

} // namespace
} // namespace brovane::style_editor::test
