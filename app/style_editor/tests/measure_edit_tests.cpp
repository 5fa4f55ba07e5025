// Measures inserted and removed in Pa4X chord variations and Pa5X elements: where notes, controllers and meta
// events go, the limits, and shared patterns.
#include "app/formats/format_refusal.h"
#include "app/formats/set_style.h"
#include "app/shell/user_error.h"
#include "app/style_editor/measure_edit.h"
#include "app/style_editor/tests/style_editor_fixture.h"
#include "app/style_ops/editor_tracks.h"

#include <gtest/gtest.h>

namespace brovane::style_editor::test {
namespace {

// Each test builds a small style in memory, runs one measure edit on it, then decodes the returned
// item or archive again and compares note starts and lengths in ticks. A bar is 1536 ticks here
// and measures count from 1, so measure 2 covers ticks 1536 up to, but not including, 3072. The
// Pa4X tests go through decodeSetStyle and trackNotes, the Pa5X ones through kstStyleElement and
// clipEvents. The edit calls take the count before the measure, which is easy to swap by mistake.
// Refusals are compared as whole sentences, so rewording a message breaks these tests.
constexpr std::int64_t kBar = 1536;

// Turns the outcome of an edit into text, so that accepted and refused calls fit one table. The
// result of the edit is dropped. An exception of another type is not caught here and fails the
// test.
std::string refusal(const std::function<void()>& call)
{
    try {
        call();
    }
    catch (const shell::UserError& e) {
        return e.what();
    }
    // A refusal of the style operations the edit builds on.
    catch (const formats::FormatRefusal& e) {
        return e.what();
    }
    return "(accepted)";
}

// The notes (start, length) of the pattern the track's first reference in Var1's CV1 plays.
std::vector<std::pair<std::int64_t, std::int64_t>> trackNotes(const formats::SetStyle& style, int track)
{
    // Stays empty when the track has no reference in CV1, so a missing track shows up as a
    // mismatch in the comparison.
    std::vector<std::pair<std::int64_t, std::int64_t>> notes;
    for (const formats::ChordVariationRef& ref : style.elements[0].chordVariations[0].refs)
        if (ref.track == track) {
            // Pattern numbers in references start at 1 while the vector starts at 0, so the
            // reference must name a pattern.
            const auto clip =
                style_ops::editorTrackFromPattern(style.patterns[static_cast<std::size_t>(ref.pattern - 1)].data);
            for (const formats::ClipNote& note : clip.notes)
                notes.emplace_back(note.start, note.length);
            // Later references of the same track are left out; their notes would otherwise be
            // appended with starts that begin again from their own pattern.
            break;
        }
    return notes;
}

// Pattern and chord variation get the same length. With 31 bars the style sits one bar below the
// limit of 32, which lets one insertion pass and two fail.
StyleFixture longStyle(int bars)
{
    StyleFixture style;
    style.patterns = {notesPattern(bars * kBar, {{0, 96}}, 40)};
    FixtureElement var1;
    var1.chordVariations = {FixtureChordVariation{bars * kBar, {{1, 2, 1}}}};
    style.elements[0] = var1;
    return style;
}

TEST(Pa4xMeasures, LimitsAndRefusals)
{
    const formats::KorfItem four = denseStyle().item();
    const formats::KorfItem thirtyOne = longStyle(31).item();
    struct Case {
        const char* what;
        // The lambdas capture the two items by reference and run only in the loop below, so the
        // items must stay in scope until then.
        std::function<void()> call;
        std::string message;
    };
    // The two limits sit at different places: removing from measure 5 of four is refused, yet
    // inserting at measure 32 of 31 is accepted, because one past the last measure means
    // appending. Removing 9 measures from measure 1 reports the minimum length, not a missing
    // measure.
    const std::vector<Case> cases = {
        {"measure 0", [&] { editChordVariationMeasures(four, 0, 0, std::nullopt, false, 1, 0); },
         "Masa dhe gjatësia duhet të jenë të paktën 1."},
        {"count 0", [&] { editChordVariationMeasures(four, 0, 0, std::nullopt, true, 0, 1); },
         "Masa dhe gjatësia duhet të jenë të paktën 1."},
        {"end removing too much", [&] { editChordVariationMeasures(four, 0, 0, std::nullopt, true, 9, 1); },
         "Chord Variation duhet të mbetet të paktën 1 masë."},
        {"past the end", [&] { editChordVariationMeasures(four, 0, 0, std::nullopt, true, 1, 5); },
         "Kjo masë s'ekziston te ky Chord Variation."},
        {"31 + 2", [&] { editChordVariationMeasures(thirtyOne, 0, 0, std::nullopt, false, 2, 32); },
         "Chord Variation nuk mund të kalojë 32 masa."},
        {"31 + 1", [&] { editChordVariationMeasures(thirtyOne, 0, 0, std::nullopt, false, 1, 32); }, "(accepted)"},
        {"empty chord variation", [&] { editChordVariationMeasures(four, 6, 0, std::nullopt, false, 1, 1); },
         "Ky Chord Variation është bosh te ky element."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.call), c.message) << c.what;
    // The accepted case is run again outside the helper, since the helper throws the edited item
    // away and the new length has to be read from it.
    const auto grown = formats::decodeSetStyle(editChordVariationMeasures(thirtyOne, 0, 0, std::nullopt, false, 1, 32));
    EXPECT_EQ(grown.elements[0].chordVariations[0].length, 32 * kBar);
}

TEST(Pa4xMeasures, RemovingMeasureTwoOfFour)
{
    const auto style =
        formats::decodeSetStyle(editChordVariationMeasures(denseStyle().item(), 0, 0, std::nullopt, true, 1, 2));
    // Measure 2 is ticks 1536 to 3071. Of the notes at 0, 1536, 3072 and 4608 the second goes, and
    // the last two land on 1536 and 3072.
    EXPECT_EQ(style.elements[0].chordVariations[0].length, 3 * kBar);
    // One note a bar: the one of bar 2 goes, the later ones move a bar earlier.
    EXPECT_EQ(trackNotes(style, 0),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 96}, {kBar, 96}, {2 * kBar, 96}}));
    // The long note from the middle of bar 1 ends where bar 2 began.
    EXPECT_EQ(trackNotes(style, 3), (std::vector<std::pair<std::int64_t, std::int64_t>>{{768, 768}}));
    // Drum and Bass shared pattern 1: each has its own now.
    std::set<int> patterns;
    // A set drops duplicates, so its size equals the number of references only if no two of them
    // name the same pattern.
    for (const formats::ChordVariationRef& ref : style.elements[0].chordVariations[0].refs)
        patterns.insert(ref.pattern);
    EXPECT_EQ(patterns.size(), style.elements[0].chordVariations[0].refs.size());
}

TEST(Pa4xMeasures, InsertingAtTheStartMovesNotesButNotTheFirstControllers)
{
    formats::PatternData pattern;
    pattern.length = 2 * kBar;
    pattern.events = {testing::styleControl(0, 7, 100), testing::styleNoteOn(0, 60, 100),
                      testing::styleControl(200, 11, 90), testing::styleNoteOff(96, 60),
                      testing::styleMeta(2 * kBar, formats::kStyleMetaEndOfTrack, {})};
    // The events were listed out of tick order, with 200 before 96. The stable sort keeps the
    // controller at tick 0 ahead of the note that starts on the same tick.
    std::stable_sort(pattern.events.begin(), pattern.events.end(),
                     [](const auto& a, const auto& b) { return a.tick < b.tick; });
    // Called directly on a pattern: one bar goes in at tick 0, and the new length of three bars is
    // passed in by the caller.
    const formats::PatternData moved = shiftPatternMeasures(pattern, 0, kBar, false, 3 * kBar);
    const formats::NoteClip clip = style_ops::editorTrackFromPattern(moved);
    ASSERT_EQ(clip.notes.size(), 1u);
    EXPECT_EQ(clip.notes[0].start, kBar);
    std::vector<std::int64_t> controllers;
    for (const formats::PatternEvent& e : clip.events)
        if (e.kind == formats::kStyleKindControl)
            controllers.push_back(e.tick);
    // The controller at tick 0 stays, so its value already holds during the inserted bar. The one
    // at 200 moves with the music to 1736.
    EXPECT_EQ(controllers, (std::vector<std::int64_t>{0, kBar + 200}));
    EXPECT_EQ(moved.length, 3 * kBar);
}

TEST(Pa4xMeasures, OneTrackKeepsTheVariationsLength)
{
    // The track argument is 0 here instead of nullopt, so only Drum loses its first measure. The
    // variation must keep its four bars because the other tracks still fill them.
    const auto style = formats::decodeSetStyle(editChordVariationMeasures(denseStyle().item(), 0, 0, 0, true, 1, 1));
    EXPECT_EQ(style.elements[0].chordVariations[0].length, 4 * kBar);
    // The note of bar 2 has moved to tick 0. The unedited track also starts with a note there, so
    // the count of three on the next line is what proves the removal.
    EXPECT_EQ(trackNotes(style, 0).front(), (std::pair<std::int64_t, std::int64_t>{0, 96}));
    EXPECT_EQ(trackNotes(style, 0).size(), 3u);
    EXPECT_EQ(trackNotes(style, 2).size(), 4u); // Bass had shared Drum's pattern and keeps its notes
    const formats::KorfItem item = denseStyle().item();
    EXPECT_TRUE(editChordVariationMeasures(item, 0, 0, 7, true, 1, 1)
                    .entries[0]
                    .chunk.isSameSliceAs(item.entries[0].chunk)); // a track without music changes nothing
}

// Reads the archive afresh, so it sees what was written. An unknown element gives an empty list,
// while a clip index past the end throws.
std::vector<formats::MidiEvent> clipEvents(const formats::ByteVector& bytes, const std::string& element, int clip)
{
    const formats::KstStyle style = formats::readKstStyle("x.stg", formats::SharedBytes(bytes));
    for (const formats::KstElement& e : style.elements)
        if (e.name == element)
            return e.clips.at(static_cast<std::size_t>(clip)).events();
    return {};
}

TEST(Pa5xMeasures, RemovedProgramChangesGoToTheStartAndEveryClipEndsAtTheNewLength)
{
    testing::KstStyleSpec spec = kstStyle("Alpha");
    // A program change in bar 3 of the Drum clip.
    formats::MidiFile& drum = *spec.elements[0].clips[0].midi;
    // End-of-track has to be the last event of a MIDI track, so it is taken out before another
    // event is appended behind it.
    std::erase_if(drum.tracks[0].events, [](const formats::MidiEvent& e) { return e.isEndOfTrack(); });
    // Tick 3082 lies ten ticks into bar 3, the bar removed below, so the program change falls
    // inside the cut.
    drum.tracks[0].events.push_back(formats::MidiEvent{2 * kBar + 10, 0xC0, {7}, -1});
    const formats::SharedBytes bytes(testing::kstStyleArchive(spec));
    const formats::ByteVector edited = editKstElementMeasures(bytes, "Var1", std::nullopt, true, 1, 3);
    const formats::KstElement element = kstStyleElement(formats::SharedBytes(edited), "Var1");
    // The last note ends 96 ticks into bar 4: the element is a bar shorter.
    const std::int64_t length = maxElementTrackLength(kstStyleElement(bytes, "Var1")) - kBar;
    EXPECT_EQ(maxElementTrackLength(element), length);
    for (const formats::KstClip& clip : element.clips)
        EXPECT_EQ(clip.notePattern().length, length) << clip.name(); // Bass was one note long
    // Stays false if the program change was lost with its bar, so both a dropped event and one
    // left at a later tick fail. The mask ignores the channel in the low four bits of the status.
    bool programAtStart = false;
    for (const formats::MidiEvent& e : clipEvents(edited, "Var1", 0))
        if ((e.status & 0xF0) == 0xC0 && e.data == std::vector<int>{7})
            programAtStart = e.tick == 0;
    EXPECT_TRUE(programAtStart);
    EXPECT_EQ(element.clips[0].notePattern().notes.size(), 3u);
}

TEST(Pa5xMeasures, ASetUpBarIsNotCountedAndStartInsertsAfterIt)
{
    const formats::SharedBytes bytes(testing::kstStyleArchive(kstStyle("Setup", 2, true)));
    const formats::KstElement before = kstStyleElement(bytes, "Var1");
    // The set-up bar fills ticks 0 to 1535, so music starts at 1536 and the page's first measure
    // is measure 2 of the clip.
    ASSERT_EQ(formats::leadInTicks(before), kBar);
    // The page's "start" is measure 1 plus the set-up bar.
    const formats::ByteVector edited = editKstElementMeasures(bytes, "Var1", std::nullopt, false, 1, 2);
    const formats::KstElement after = kstStyleElement(formats::SharedBytes(edited), "Var1");
    EXPECT_EQ(maxElementTrackLength(after), maxElementTrackLength(before) + kBar);
    // The first note moves from 1536 to 3072, past both the set-up bar and the inserted one.
    EXPECT_EQ(after.clips[0].notePattern().notes.front().start, 2 * kBar);
    // Unlike clipEvents above, which returns an empty list, this lookup refuses an unknown element
    // name.
    EXPECT_EQ(refusal([&] { kstStyleElement(bytes, "Var9"); }), "Elementi s'u gjet te stili.");
    EXPECT_EQ(refusal([&] { editKstElementMeasures(bytes, "Var1", std::nullopt, false, 31, 1); }),
              "Chord Variation nuk mund të kalojë 32 masa.");
}

} // namespace
} // namespace brovane::style_editor::test
