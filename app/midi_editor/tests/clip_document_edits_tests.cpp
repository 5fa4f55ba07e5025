// The document's own edits of the clip's notes: what each adds, removes or changes, in which order it visits the
// notes, what it returns, and that none of them takes a snapshot or marks the clip unapplied (the editor's steps do
// that around them); without a clip each one does nothing.
#include "app/midi_editor/tests/midi_editor_fixture.h"

#include <gtest/gtest.h>

namespace brovane::midi_editor::test {
namespace {

using formats::ClipNote;

// Four notes, two of them on key 60 with a gap between them.
const std::vector<ClipNote> kFourNotes = {{0, 96, 60, 100}, {96, 96, 62, 100}, {192, 96, 64, 100}, {384, 96, 60, 100}};

// Runs each edit of the document against a known set of notes and compares both its return value
// and the resulting note list, order included. The table test gives every case a fresh page and
// passes the ids in clip order, so ids[0] to ids[3] stand for the four starting notes. The later
// tests fix the order in which callbacks see the notes, and then repeat the edits with the clip
// removed.
std::vector<NoteId> idsOf(const ClipDocument& document)
{
    std::vector<NoteId> out;
    for (const EditNote& n : document.clip()->notes)
        out.push_back(n.id);
    return out;
}

TEST(MidiEditorDocumentEdits, EachEditChangesTheNotesAndLeavesUndoAndTheUnappliedMarkToTheCaller)
{
    const NoteId stranger = newNoteId(); // never in the clip
    const EditNote added = EditNote::from({600, 48, 70, 90});
    struct Case {
        const char* what;
        // The edit on the document whose notes have the ids given; returns its count (1/0 for a yes/no answer).
        std::function<std::size_t(ClipDocument&, const std::vector<NoteId>&)> edit;
        // Compared with what the edit returns; the cases without a count of their own turn a check
        // into 1 or 0.
        std::size_t count;
        // The whole list in stored order, which is not always order of start.
        std::vector<ClipNote> after;
    };
    const std::vector<Case> cases = {
        {"add one note",
         [&](ClipDocument& d, const auto&) {
             // The id is checked too: the note must go in as given, not under a new identity.
             d.addNote(added);
             return d.clip()->notes.back().id == added.id ? 1u : 0u;
         },
         1,
         {{0, 96, 60, 100}, {96, 96, 62, 100}, {192, 96, 64, 100}, {384, 96, 60, 100}, {600, 48, 70, 90}}},
        {"add notes after the others, in order",
         [](ClipDocument& d, const auto&) {
             // The later start is given first on purpose: the notes stay in the order passed and
             // are not sorted.
             d.addNotes({EditNote::from({10, 5, 1}), EditNote::from({0, 5, 2})});
             return d.clip()->notes.size();
         },
         6,
         {{0, 96, 60, 100}, {96, 96, 62, 100}, {192, 96, 64, 100}, {384, 96, 60, 100}, {10, 5, 1}, {0, 5, 2}}},
        {"remove what the predicate picks",
         [](ClipDocument& d, const auto&) {
             // Both notes on key 60 match, so the count is 2.
             return d.removeNotesWhere([](const EditNote& n) { return n.pitch == 60; });
         },
         2,
         {{96, 96, 62, 100}, {192, 96, 64, 100}}},
        {"remove by ids, passing over a stranger",
         [&](ClipDocument& d, const auto& ids) {
             // Three ids are listed but the result is 2: only notes really removed are counted.
             return d.removeNotes({ids[3], stranger, ids[1]});
         },
         2,
         {{0, 96, 60, 100}, {192, 96, 64, 100}}},
        {"clear",
         [](ClipDocument& d, const auto&) {
             d.clearNotes();
             return d.clip()->notes.size();
         },
         0,
         {}},
        {"change what the predicate picks",
         [](ClipDocument& d, const auto&) {
             // The bound is inclusive, so the note starting exactly at 96 changes too, which makes
             // three.
             return d.changeNotesWhere([](const EditNote& n) { return n.start >= 96; },
                                       [](EditNote& n) { n.velocity = 7; });
         },
         3,
         {{0, 96, 60, 100}, {96, 96, 62, 7}, {192, 96, 64, 7}, {384, 96, 60, 7}}},
        {"change by ids, passing over a stranger",
         [&](ClipDocument& d, const auto& ids) {
             // Pitches 64 and 60 become 76 and 72, while the unknown id neither counts nor stops
             // the rest.
             return d.changeNotes({ids[2], stranger, ids[0]}, [](EditNote& n) { n.pitch += 12; });
         },
         2,
         {{0, 96, 72, 100}, {96, 96, 62, 100}, {192, 96, 76, 100}, {384, 96, 60, 100}}},
        {"change one note",
         [](ClipDocument& d, const auto& ids) {
             return d.changeNote(ids[1], [](EditNote& n) { n.length = 10; }) ? 1u : 0u;
         },
         1,
         {{0, 96, 60, 100}, {96, 10, 62, 100}, {192, 96, 64, 100}, {384, 96, 60, 100}}},
        {"change a stranger",
         [&](ClipDocument& d, const auto&) {
             return d.changeNote(stranger, [](EditNote& n) { n.length = 10; }) ? 1u : 0u;
         },
         0, kFourNotes},
        {"split inside a note",
         [](ClipDocument& d, const auto& ids) {
             // The left part stays in place with length 40. The right part gets a new id, starts
             // at 40 with the remaining 96 - 40 = 56 ticks, and goes to the end of the list.
             const std::optional<EditNote> right = d.splitNote(ids[0], 40);
             return right && right->id != ids[0] && d.clip()->find(right->id) ? 1u : 0u;
         },
         1,
         {{0, 40, 60, 100}, {96, 96, 62, 100}, {192, 96, 64, 100}, {384, 96, 60, 100}, {40, 56, 60, 100}}},
        {"split on a note's end", [](ClipDocument& d, const auto& ids) { return d.splitNote(ids[0], 96) ? 1u : 0u; }, 0,
         kFourNotes},
        {"glue to the next note on the key",
         [](ClipDocument& d, const auto& ids) {
             // The partner is the next note on key 60, past the notes on other keys. The glued
             // note reaches the partner's end, 384 + 96 = 480, so it covers the gap, and the
             // partner leaves the clip.
             const std::optional<EditNote> partner = d.glueNextNote(ids[0]);
             return partner && partner->id == ids[3] ? 1u : 0u;
         },
         1,
         {{0, 480, 60, 100}, {96, 96, 62, 100}, {192, 96, 64, 100}}},
        {"glue without a next note on the key",
         [](ClipDocument& d, const auto& ids) { return d.glueNextNote(ids[1]) ? 1u : 0u; }, 0, kFourNotes},
        {"shape notes along a rising line",
         [](ClipDocument& d, const auto&) {
             // Starts run from 768 to 960 in steps of 96, both ends included, so u is 0, 0.5 and 1
             // and the pitches are 40, 42 and 44, each 48 ticks long.
             return d.addShapeNotes([](double u) { return u; }, 768, 960, 40, 44, 96, 48).size();
         },
         3,
         {{0, 96, 60, 100},
          {96, 96, 62, 100},
          {192, 96, 64, 100},
          {384, 96, 60, 100},
          {768, 48, 40, 100},
          {864, 48, 42, 100},
          {960, 48, 44, 100}}},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so no edit sees the result of another.
        ClipPage page(1536, kFourNotes);
        ClipDocument& document = page.state.document();
        // Checked beforehand, since the matching checks after the edit would prove nothing if
        // either state were already set.
        ASSERT_FALSE(document.history().canUndo()) << c.what;
        ASSERT_FALSE(document.hasUnappliedChanges()) << c.what;
        // Performs the edit, so it has to come before the checks of the notes and the undo state.
        EXPECT_EQ(c.edit(document, idsOf(document)), c.count) << c.what;
        EXPECT_EQ(page.values(), c.after) << c.what;
        EXPECT_FALSE(document.history().canUndo()) << c.what;
        EXPECT_FALSE(document.hasUnappliedChanges()) << c.what;
    }
}

TEST(MidiEditorDocumentEdits, PredicatesSeeEachNoteOnceInClipOrderAndChangesFollowTheListedIds)
{
    ClipPage page(1536, kFourNotes);
    ClipDocument& document = page.state.document();
    const std::vector<NoteId> ids = idsOf(document);

    // The roll's key delete drops each removed note from the selection from inside the predicate.
    std::vector<NoteId> asked;
    // The predicate has a side effect, so it must run exactly once for each note; a second call
    // would show up as a repeated id.
    document.removeNotesWhere([&](const EditNote& n) {
        asked.push_back(n.id);
        return n.id == ids[1];
    });
    // All four are asked, including those after the removed note.
    EXPECT_EQ(asked, ids);

    asked.clear();
    std::vector<NoteId> changed;
    document.changeNotesWhere(
        [&](const EditNote& n) {
            asked.push_back(n.id);
            return n.pitch == 60;
        },
        [&](EditNote& n) { changed.push_back(n.id); });
    // ids[1] is already gone. ids[2] is asked but has pitch 64, so it is missing from the changed
    // list below.
    EXPECT_EQ(asked, (std::vector<NoteId>{ids[0], ids[2], ids[3]}));
    EXPECT_EQ(changed, (std::vector<NoteId>{ids[0], ids[3]}));

    // By ids: in the order listed, not the clip's (quantizing runs in the listed order too).
    changed.clear();
    document.changeNotes({ids[3], ids[2], ids[1], ids[0]}, [&](EditNote& n) { changed.push_back(n.id); });
    // The listed order is kept, and the removed ids[1] is passed over.
    EXPECT_EQ(changed, (std::vector<NoteId>{ids[3], ids[2], ids[0]}));
}

TEST(MidiEditorDocumentEdits, WithoutAClipNothingHappens)
{
    ClipPage page(1536, kFourNotes);
    ClipDocument& document = page.state.document();
    // Taken while the clip still exists, so the calls below use an id that once named a real note.
    const NoteId id = document.clip()->notes[0].id;
    document.replaceClip(std::nullopt, std::nullopt);
    bool ran = false;
    // Records whether a change callback ran at all, which a returned count of 0 alone would not
    // show.
    const auto mark = [&ran](EditNote&) { ran = true; };
    // Matches every note, so a result of 0 can only come from the absent clip.
    const auto any = [](const EditNote&) { return true; };

    document.addNote(EditNote::from({0, 96, 60}));
    document.addNotes({EditNote::from({0, 96, 60})});
    document.clearNotes();
    EXPECT_EQ(document.removeNotesWhere(any), 0u);
    EXPECT_EQ(document.removeNotes({id}), 0u);
    EXPECT_EQ(document.changeNotesWhere(any, mark), 0u);
    EXPECT_EQ(document.changeNotes({id}, mark), 0u);
    EXPECT_FALSE(document.changeNote(id, mark));
    EXPECT_FALSE(document.splitNote(id, 48));
    EXPECT_FALSE(document.glueNextNote(id));
    EXPECT_TRUE(document.addShapeNotes([](double u) { return u; }, 0, 192, 40, 44, 96, 48).empty());
    // A fixed seed, so the run is repeatable.
    std::mt19937_64 rough(1);
    EXPECT_EQ(document.quantizeNotes({id}, QuantizeSettings{}, rough), 0);
    // Checked after all the edits that were given the callback.
    EXPECT_FALSE(ran);
    EXPECT_FALSE(document.clip());
}

} // namespace
} // namespace brovane::midi_editor::test
