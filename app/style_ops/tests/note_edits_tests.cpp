/*
 * Checks the edits made to notes in a style's tracks: velocity offsets, quantizing, transposing,
 * cleaning by kind of event, writing a whole clip, and clearing all music. Most tests build one
 * fixture in which two tracks share a pattern, edit one track, and read both back as NoteClips. An
 * edited track must get its own copy of a shared pattern, and an edit that changes nothing must
 * return the same data slice. The quantize arithmetic is tested on a bare NoteClip first, without
 * a style around it.
 */
#include "app/shell/user_error.h"
#include "app/style_ops/note_edits.h"

#include "app/style_ops/chord_variations.h"
#include "app/style_ops/editor_tracks.h"
#include "app/style_ops/style_structure.h"

#include "app/formats/korf_container.h"
#include "app/formats/style_layout.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brovane::style_ops {
namespace {

using formats::ClipNote;
using formats::KorfItem;
using formats::NoteClip;
using formats::PatternEvent;
using formats::StyleContent;
using testing::styleControl;
using testing::styleNoteOff;
using testing::styleNoteOn;

// The entry is dereferenced unchecked, so the item must contain a style data entry.
StyleContent contentOf(const KorfItem& item)
{
    return formats::parseStyleContent(formats::chunkPayload(*formats::styleDataEntry(item)));
}

// True only when both items use the same slice of data. Equal bytes in a new buffer do not count,
// so this tells "nothing to do" from "rewritten with the same content".
bool sameItem(const KorfItem& a, const KorfItem& b)
{
    return a.entries[0].chunk.isSameSliceAs(b.entries[0].chunk);
}

// The clip of track `track`'s reference in Var1's chord variation `cv`.
NoteClip clipOf(const KorfItem& item, int cv, int track)
{
    return chordVariationEditorTrack(item, 0, cv, track);
}

// Var1 CV0: track 3 plays pattern 1 from tick 0; track 4 plays pattern 1 too, from tick 768 (its start command).
// CV1: track 0 plays pattern 2.
testing::StyleFixture fixture()
{
    testing::StyleFixture f;
    // The two notes on key 60 at tick 0 are duplicates that differ in velocity. Controllers 0, 32
    // and 7 give the cleaning test something to pick from, and the note at 800 lies off the
    // sixteenth grid.
    f.patterns = {{0x0400,
                   1536,
                   {styleNoteOn(0, 60, 80), styleNoteOn(0, 60, 100), styleControl(10, 0, 1), styleControl(10, 32, 2),
                    styleControl(10, 7, 100), styleNoteOff(96, 60), styleNoteOff(96, 60), styleNoteOn(800, 64, 120),
                    styleNoteOff(900, 64)}},
                  {0x0200, 1536, {styleNoteOn(0, 36, 5), styleNoteOff(96, 36)}, {}}};
    testing::FixtureElement var1;
    // The fourth value of a reference is its start tick. Track 4 begins at 768, so the pattern's
    // note at 800 would sound at 1568, past the end at 1536, and the track shows two notes where
    // track 3 shows three.
    var1.chordVariations = {{1536, {{2, 3, 1}, {2, 4, 1, 768}}}, {1536, {{0, 0, 2}}}};
    f.elements[0] = var1;
    return f;
}

std::vector<int> velocities(const NoteClip& clip)
{
    std::vector<int> out;
    for (const ClipNote& n : clip.notes)
        out.push_back(n.velocity);
    return out;
}

TEST(NoteEdits, VelocityOffsets)
{
    const KorfItem style = fixture().item();
    struct Case {
        const char* what;
        int cv;
        std::optional<int> track;
        int delta;
        NoteEditRange range;
        // What track 3 must hold afterwards, whichever track was edited.
        std::vector<int> track3;
    } cases[] = {
        {"up to 127", 0, 3, 20, {}, {100, 120, 127}},
        {"range ends at 1536: tick 800 of the track starting at 768 is out", 0, 4, -100, {0, 1536}, {80, 100, 120}},
        {"keys below 64 only", 0, 3, -10, {0, std::nullopt, 0, 63}, {70, 90, 120}},
    };
    for (const Case& c : cases) {
        const KorfItem edited = offsetVelocities(style, 0, c.cv, c.track, c.delta, c.range);
        EXPECT_EQ(velocities(clipOf(edited, 0, 3)), c.track3) << c.what;
    }
    // Track 4 shares the pattern: its own copy changed, track 3's did not.
    const KorfItem shifted = offsetVelocities(style, 0, 0, 4, -100);
    EXPECT_EQ(velocities(clipOf(shifted, 0, 3)), (std::vector<int>{80, 100, 120}));
    EXPECT_EQ(velocities(clipOf(shifted, 0, 4)),
              (std::vector<int>{1, 1})); // its note at 800 plays at 1568, past the end
    // Drums are not skipped, and fall no lower than 1.
    EXPECT_EQ(velocities(clipOf(offsetVelocities(style, 0, 1, std::nullopt, -127), 1, 0)), std::vector<int>{1});

    // An offset of 0 is accepted and gives back the same slice, while offsets beyond 127 either
    // way are refused.
    EXPECT_TRUE(sameItem(offsetVelocities(style, 0, 0, std::nullopt, 0), style));
    for (int delta : {128, -128})
        EXPECT_THROW(offsetVelocities(style, 0, 0, 3, delta), shell::UserError);
    // Var1 has variations 0 and 1 only. Editing a missing one is refused, unlike writeTrackNotes,
    // which creates it.
    EXPECT_THROW(offsetVelocities(style, 0, 2, 3, 1), shell::UserError);
}

std::vector<std::pair<std::int64_t, std::int64_t>> startsAndLengths(const NoteClip& clip)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const ClipNote& n : clip.notes)
        out.emplace_back(n.start, n.length);
    return out;
}

TEST(NoteEdits, QuantizeOfAClip)
{
    NoteClip base;
    base.length = 1536;
    // Start, length, key and velocity. The last note lies 6 ticks before the end, so its nearest
    // grid position is the end itself.
    base.notes = {{10, 50, 60, 100}, {100, 30, 62, 100}, {140, 20, 64, 100}, {1530, 40, 65, 100}};
    using Places = std::vector<std::pair<std::int64_t, std::int64_t>>;
    struct Case {
        const char* what;
        int grid;
        double swing;
        double strength;
        bool lengths;
        Places places;
        int changed;
    } cases[] = {
        {"sixteenths", 96, 0.0, 1.0, false, {{0, 50}, {96, 30}, {96, 20}, {1535, 1}}, 4},
        {"half strength, to the nearest tick", 96, 0.0, 0.5, false, {{5, 50}, {98, 30}, {118, 20}, {1533, 3}}, 4},
        {"swing moves odd lines", 96, 0.5, 1.0, false, {{0, 50}, {144, 30}, {144, 20}, {1535, 1}}, 4},
        {"lengths to whole steps, at least one", 96, 0.0, 1.0, true, {{0, 96}, {96, 96}, {96, 96}, {1535, 1}}, 4},
        {"a grid of one tick changes nothing", 1, 0.0, 1.0, true, {}, 0},
    };
    for (const Case& c : cases) {
        NoteClip clip = base;
        const int changed = quantizeClipNotes(clip, {0, 1, 2, 3}, c.grid, c.swing, c.strength, c.lengths);
        // An empty list of places stands for "same as the base clip".
        EXPECT_EQ(startsAndLengths(clip), c.places.empty() ? startsAndLengths(base) : c.places) << c.what;
        EXPECT_EQ(changed, c.changed) << c.what;
    }
    // Only the chosen notes move; one already on the grid counts as unchanged.
    NoteClip clip = base;
    clip.notes[1].start = 96;
    // The list holds note indexes, and the result is how many of those notes changed.
    EXPECT_EQ(quantizeClipNotes(clip, {1}, 96, 0.0), 0);
    // Index 7 does not exist and is passed over; only note 0 moves, from 10 to 0.
    EXPECT_EQ(quantizeClipNotes(clip, {0, 7}, 96, 0.0), 1);
    EXPECT_EQ(clip.notes[2].start, 140);
}

TEST(NoteEdits, QuantizeAndTransposeOfStyleTracks)
{
    const KorfItem style = fixture().item();
    // Track 3's notes start at 0, 0 and 800: on the 1/8 grid 800 goes to 768.
    const KorfItem quantized = quantizeNotes(style, 0, 0, 3, 192, 0.0);
    // 800 / 192 is about 4.17, so the nearest grid position is 4 * 192 = 768.
    EXPECT_EQ(clipOf(quantized, 0, 3).notes.at(2).start, 768);
    EXPECT_EQ(clipOf(quantized, 0, 4).notes.size(), clipOf(style, 0, 4).notes.size());
    // The range starts at 900, after the last note at 800, so nothing is touched. Here the flag
    // for lengths comes before the strength, the reverse of quantizeClipNotes.
    EXPECT_TRUE(sameItem(quantizeNotes(style, 0, 0, 3, 96, 0.0, false, 1.0, {900, std::nullopt}), style));
    // Drums are quantized with all tracks.
    testing::StyleFixture offGrid = fixture();
    offGrid.patterns[1].events = {styleNoteOn(5, 36, 5), styleNoteOff(96, 36)};
    EXPECT_EQ(clipOf(quantizeNotes(offGrid.item(), 0, 1, std::nullopt, 96, 0.0), 1, 0).notes.at(0).start, 0);

    const auto pitches = [](const NoteClip& clip) {
        std::vector<int> out;
        for (const ClipNote& n : clip.notes)
            out.push_back(n.pitch);
        return out;
    };
    // Keys stop at 127 and 0 instead of wrapping round or dropping the note, so notes of different
    // pitch can end on one key.
    EXPECT_EQ(pitches(clipOf(transposeNotes(style, 0, 0, 3, 100), 0, 3)), (std::vector<int>{127, 127, 127}));
    EXPECT_EQ(pitches(clipOf(transposeNotes(style, 0, 0, 3, -127), 0, 3)), (std::vector<int>{0, 0, 0}));
    // The range covers keys 61 to 127, so only the note on 64 moves, to 66.
    EXPECT_EQ(pitches(clipOf(transposeNotes(style, 0, 0, 3, 2, {0, std::nullopt, 61, 127}), 0, 3)),
              (std::vector<int>{60, 60, 66}));
    // All tracks leave DRUM alone; the DRUM track chosen by itself moves.
    EXPECT_TRUE(sameItem(transposeNotes(style, 0, 1, std::nullopt, 5), style));
    EXPECT_EQ(pitches(clipOf(transposeNotes(style, 0, 1, 0, 5), 1, 0)), std::vector<int>{41});
    for (int semitones : {128, -128})
        EXPECT_THROW(transposeNotes(style, 0, 0, 3, semitones), shell::UserError);
}

TEST(NoteEdits, CleaningByKind)
{
    const KorfItem style = fixture().item();
    const auto controllers = [](const NoteClip& clip) {
        std::vector<int> out;
        // The controller number is taken from the low seven bits of the first data value.
        for (const PatternEvent& e : clip.events)
            if (e.kind == formats::kStyleKindControl)
                out.push_back(e.data[0] & 0x7F);
        return out;
    };
    struct Case {
        const char* what;
        TrackCleanKind kind;
        int controller;
        std::vector<int> notes;       // velocities left on track 3
        std::vector<int> controllers; // controllers left on track 3
    } cases[] = {
        {"any", TrackCleanKind::any, 0, {}, {}},
        {"notes", TrackCleanKind::notes, 0, {}, {0, 32, 7}},
        {"duplicates keep the louder", TrackCleanKind::duplicates, 0, {100, 120}, {0, 32, 7}},
        {"controller 0 takes 32 along", TrackCleanKind::control, 0, {80, 100, 120}, {7}},
        {"controller 7", TrackCleanKind::control, 7, {80, 100, 120}, {0, 32}},
        {"any control", TrackCleanKind::anyControl, 0, {80, 100, 120}, {}},
        {"pitch bend: none here", TrackCleanKind::pitchBend, 0, {80, 100, 120}, {0, 32, 7}},
    };
    for (const Case& c : cases) {
        const KorfItem cleaned = cleanTrackEvents(style, 0, 0, 3, c.kind, c.controller);
        const NoteClip clip = clipOf(cleaned, 0, 3);
        EXPECT_EQ(velocities(clip), c.notes) << c.what;
        EXPECT_EQ(controllers(clip), c.controllers) << c.what;
        // The other reference of the shared pattern keeps everything.
        EXPECT_EQ(velocities(clipOf(cleaned, 0, 4)), (std::vector<int>{80, 100})) << c.what;
        // Pitch bend is the one kind the fixture lacks, so it is the one row that must give back
        // the same slice.
        EXPECT_EQ(sameItem(cleaned, style), c.kind == TrackCleanKind::pitchBend) << c.what;
    }
    // Equal velocities: the first stays.
    testing::StyleFixture twins = fixture();
    // Both notes on key 60 now have velocity 80, so loudness cannot decide which one is kept.
    twins.patterns[0].events[1] = styleNoteOn(0, 60, 80);
    const NoteClip kept = clipOf(cleanTrackEvents(twins.item(), 0, 0, 3, TrackCleanKind::duplicates), 0, 3);
    EXPECT_EQ(velocities(kept), (std::vector<int>{80, 120}));
    EXPECT_EQ(kept.notes[0].releaseVelocity, 64);
}

TEST(NoteEdits, WrittenNotesReadBack)
{
    const KorfItem style = fixture().item();
    // The first note fills the whole bar, and the second has a release velocity of 10 to show that
    // this value survives too.
    const NoteClip clip{1536, {{0, 1536, 48, 90, 64}, {384, 96, 50, 91, 10}}, {styleControl(5, 11, 64)}};

    // Into the shared track: it gets a pattern of its own.
    const KorfItem written = writeTrackNotes(style, 0, 0, 4, clip, 1536);
    NoteClip expected = clip;
    expected.notes[0].length = 1535; // a note reaching the end stops one tick before it
    EXPECT_EQ(clipOf(written, 0, 4), expected);
    // Track 3 used the same pattern and still has its three notes, so the write did not go into
    // the shared one.
    EXPECT_EQ(velocities(clipOf(written, 0, 3)), (std::vector<int>{80, 100, 120}));
    EXPECT_EQ(chordVariationAt(contentOf(written), 0, 0).metaTrack.length, 1536);
    // Writing back what was just read changes nothing more: the cut to 1535 happens once and does
    // not creep.
    EXPECT_EQ(clipOf(writeTrackNotes(written, 0, 0, 4, clipOf(written, 0, 4)), 0, 4), expected);

    // A missing chord variation is created two bars long, on a track that had no pattern.
    const KorfItem created = writeTrackNotes(style, 0, 3, 2, clip, 3072);
    EXPECT_TRUE(hasChordVariation(contentOf(created), 0, 3));
    const NoteClip back = clipOf(created, 3, 2);
    // The variation keeps the 3072 ticks asked for, although the clip is only 1536 long.
    EXPECT_EQ(back.length, 3072);
    // Two notes and not four: the clip is written once and is not repeated over the second bar.
    EXPECT_EQ(back.notes.size(), 2u);

    // Refused: a variation an Intro cannot hold; the style given is unchanged.
    EXPECT_THROW(writeTrackNotes(style, 4, 2, 3, clip), shell::UserError);
}

TEST(NoteEdits, ClearingADenseStyleLeavesItsStructureWithoutANote)
{
    const KorfItem style = testing::denseStyleFixture().item();
    const KorfItem cleared = clearMusic(style);
    StyleContent before = contentOf(style);
    StyleContent after = contentOf(cleared);
    for (int e = 0; e < formats::kStyleElementCount; ++e) {
        // The test stops here if the sets of variations differ, since the lookups by number below
        // need each one in both styles.
        ASSERT_EQ(chordVariationMask(after.elements[static_cast<std::size_t>(e)]),
                  chordVariationMask(before.elements[static_cast<std::size_t>(e)]));
        for (const auto& [number, index] : numberedChordVariations(before.elements[static_cast<std::size_t>(e)])) {
            const formats::ChordVariation& was = chordVariationAt(before, e, number);
            const formats::ChordVariation& is = chordVariationAt(after, e, number);
            // Clearing must leave the variation's own track as it was; only the music of the
            // referenced patterns may go.
            EXPECT_EQ(is.metaTrack, was.metaTrack);
            ASSERT_EQ(is.refs.size(), was.refs.size());
            for (int track = 0; track < 8; ++track) {
                // The track is rendered through its references, so the check covers what the
                // variation would play and not just the stored patterns.
                const NoteClip clip = editorTrackFromPattern(renderTrackPattern(after, is, track, 1536));
                EXPECT_TRUE(clip.notes.empty() && clip.events.empty()) << e << " " << number << " " << track;
            }
        }
    }
    // A second clearing finds nothing to remove and so must return the same slice.
    EXPECT_TRUE(sameItem(clearMusic(cleared), cleared));
}

} // namespace
} // namespace brovane::style_ops
