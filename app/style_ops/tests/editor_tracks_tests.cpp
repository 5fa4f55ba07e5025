/*
 * Checks the conversions between pattern event lists, note clips and MIDI file notes, at 384 ticks
 * to a quarter note. A test builds a small pattern with pattern(), turns it into a clip with
 * editorTrackFromPattern, where every note has a start and a length, and compares it with literal
 * notes; the way back through patternFromEditorTrack is compared as events, by shape() or by
 * single ticks. Looping and rendering are judged on clips too, since repeats and cuts show there
 * as starts and lengths. The tests share no state.
 */
#include "app/style_ops/editor_tracks.h"

#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::style_ops {
namespace {

using formats::ClipNote;
using formats::MidiEvent;
using formats::NoteClip;
using formats::PatternData;
using formats::PatternEvent;
using testing::styleControl;
using testing::styleNoteOff;
using testing::styleNoteOn;

PatternData pattern(std::int64_t length, std::vector<PatternEvent> events)
{
    // An empty pattern already ends in its end event. That event is put behind the given ones, so
    // the list closes at `length` and no test has to write it. Nothing here sorts, so callers pass
    // the events in playing order.
    PatternData p = emptyPatternData(length);
    events.push_back(p.events.back());
    p.events = std::move(events);
    return p;
}

// (kind, tick, pitch, value) of each event: enough to compare orders.
std::vector<std::tuple<int, std::int64_t, int, int>> shape(const PatternData& p)
{
    std::vector<std::tuple<int, std::int64_t, int, int>> out;
    // -1 stands for a data byte the event lacks, so the end event, which has no data, reads (meta,
    // length, -1, -1).
    for (const PatternEvent& e : p.events)
        out.emplace_back(e.kind, e.tick, e.data.size() > 0 ? e.data[0] : -1, e.data.size() > 1 ? e.data[1] : -1);
    return out;
}

TEST(EditorTracks, ClipNotesBecomeOrderedPairs)
{
    const int on = formats::kStyleKindNoteOn;
    const int off = formats::kStyleKindNoteOff;
    const int meta = formats::kStyleKindMeta;
    struct Case {
        const char* what;
        NoteClip clip;
        // Velocities are expected with the top bit set while pitches stay plain: 1 becomes 0x81,
        // 100 (0x64) becomes 0xE4, a release of 64 becomes 0xC0. In the last case the note from
        // 384 would end at 768, the tick of the end event, so its off is written at 767.
        std::vector<std::tuple<int, std::int64_t, int, int>> expected;
    } cases[] = {
        {"velocity 0 is written as 1, 200 as 127",
         {768, {{0, 96, 60, 0, 64}, {96, 96, 62, 200, 10}}, {}},
         {{on, 0, 60, 0x81}, {off, 96, 60, 0xC0}, {on, 96, 62, 0xFF}, {off, 192, 62, 0x8A}, {meta, 768, -1, -1}}},
        {"a zero-length note's on precedes its off, another note's off precedes every on",
         {768, {{0, 96, 60, 100, 64}, {96, 0, 64, 100, 64}, {96, 48, 67, 100, 64}}, {}},
         {{on, 0, 60, 0xE4},
          {off, 96, 60, 0xC0},
          {on, 96, 64, 0xE4},
          {on, 96, 67, 0xE4},
          {off, 96, 64, 0xC0},
          {off, 144, 67, 0xC0},
          {meta, 768, -1, -1}}},
        {"a note reaching the end stops one tick before it; later notes are dropped",
         {768, {{384, 384, 60, 100, 64}, {768, 10, 61, 100, 64}}, {}},
         {{on, 384, 60, 0xE4}, {off, 767, 60, 0xC0}, {meta, 768, -1, -1}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shape(patternFromEditorTrack(c.clip)), c.expected) << c.what;
}

TEST(EditorTracks, PatternNotesPairWithTheEarliestOpenNote)
{
    PatternEvent prefixed = styleControl(10, 7, 100);
    prefixed.prefix = 0x11;
    PatternEvent noteOnZero = styleNoteOn(300, 62, 0);
    const PatternData p = pattern(768, {styleNoteOn(0, 60, 90), prefixed, styleNoteOn(48, 60, 80),
                                        styleNoteOff(96, 60, 20), styleNoteOff(100, 61), styleNoteOn(200, 62, 70),
                                        styleNoteOff(240, 60, 30), noteOnZero, styleNoteOn(600, 64, 50)});
    // The note-offs of key 60 at 96 and 240 close the notes from 0 and 48 in that order, giving
    // lengths 96 and 192. The velocity 0 note-on at 300 closes the note from 200 with release 64.
    // The note at 600 is never closed and runs to the pattern's end: 768 - 600 = 168.
    const NoteClip clip = editorTrackFromPattern(p);
    const std::vector<ClipNote> notes{
        {0, 96, 60, 90, 20}, {48, 192, 60, 80, 30}, {200, 100, 62, 70, 64}, {600, 168, 64, 50, 64}};
    EXPECT_EQ(clip.notes, notes);
    ASSERT_EQ(clip.events.size(), 2u); // the controller and the note-off without an open note
    EXPECT_EQ(clip.events[0].prefix, std::optional<std::uint8_t>(0x11));
    EXPECT_EQ(clip.events[1].tick, 100);

    // Back: the controller keeps its prefix, the orphan note-off its tick, the open note ends one tick early.
    const PatternData back = patternFromEditorTrack(clip);
    // Index 1, because only the note-on at tick 0 comes before the controller at tick 10.
    EXPECT_EQ(back.events[1].prefix, std::optional<std::uint8_t>(0x11));
    const auto orphan = std::find_if(back.events.begin(), back.events.end(), [](const PatternEvent& e) {
        return e.kind == formats::kStyleKindNoteOff && e.data[0] == 61;
    });
    ASSERT_NE(orphan, back.events.end());
    EXPECT_EQ(orphan->tick, 100);
    // The end event is last, so the one before it is the off of the note from 600.
    EXPECT_EQ(back.events[back.events.size() - 2].tick, 767);
}

TEST(EditorTracks, LoopingRepeatsAndCuts)
{
    const PatternData bar = pattern(1536, {styleNoteOn(0, 36, 100), styleNoteOff(96, 36), styleControl(100, 7, 90),
                                           styleNoteOn(728, 38, 100), styleNoteOff(928, 38)});
    // 3840 is two and a half times 1536, so the third pass is cut halfway. Its note at 3072 + 728
    // = 3800 still starts, but the off at 4000 falls outside, which leaves at most 40 ticks. The
    // controller at 100 sounds in all three passes, at 100, 1636 and 3172.
    const NoteClip looped = editorTrackFromPattern(loopPatternData(bar, 3840));
    EXPECT_EQ(looped.length, 3840);
    std::vector<std::int64_t> starts;
    for (const ClipNote& n : looped.notes)
        starts.push_back(n.start);
    EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 728, 1536, 2264, 3072, 3800}));
    EXPECT_LE(looped.notes.back().length, 40);
    EXPECT_EQ(looped.events.size(), 3u);

    // A target shorter than the source cuts the first pass: the off at 928 is lost, so the note
    // from 728 is closed at 799.
    const NoteClip cut = editorTrackFromPattern(loopPatternData(bar, 800));
    ASSERT_EQ(cut.notes.size(), 2u);
    EXPECT_EQ(cut.notes[1].length, 800 - 1 - 728);
    // A source of length 0 has no step to repeat by, so the result is simply the empty pattern of
    // the wanted length.
    EXPECT_EQ(loopPatternData(PatternData{0, {}}, 384), emptyPatternData(384));
}

TEST(EditorTracks, RenderingFollowsTheSequenceCommands)
{
    testing::StyleFixture fixture;
    fixture.patterns = {{0x0400, 384, {styleNoteOn(0, 60, 100), styleNoteOff(96, 60)}},
                        {0x0400, 768, {styleNoteOn(0, 72, 100), styleNoteOff(96, 72)}}};
    testing::FixtureElement var1;
    // Track 3 plays pattern 1 from 0 to 768, then pattern 2 from 768 to the end.
    var1.chordVariations = {{1536, {{2, 3, 1, 0, 768}, {2, 3, 2, 768, std::nullopt}}}};
    fixture.elements[0] = var1;
    const formats::StyleContent content = formats::parseStyleContent(fixture.dataPayload());
    const formats::ChordVariation& cv = *content.elements[0].chordVariations().front();
    // The first reference stops at 768, where the second starts. The second has no stop tick, so
    // it ends with the variation, at 1536.
    EXPECT_EQ(markerTick(cv, 1), 768);
    EXPECT_EQ(markerEndTick(cv, 0), 768);
    EXPECT_EQ(markerEndTick(cv, 1), 1536);

    const auto starts = [](const PatternData& p) {
        std::vector<std::pair<std::int64_t, int>> out;
        for (const ClipNote& n : editorTrackFromPattern(p).notes)
            out.emplace_back(n.start, n.pitch);
        return out;
    };
    using Starts = std::vector<std::pair<std::int64_t, int>>;
    // Pattern 1 is 384 ticks long and fills 0 to 768 with two passes; pattern 2 is as long as the
    // rest and plays once.
    EXPECT_EQ(starts(renderTrackPattern(content, cv, 3, 1536)), (Starts{{0, 60}, {384, 60}, {768, 72}}));
    // Lengthened: the last part runs on.
    EXPECT_EQ(starts(renderTrackPattern(content, cv, 3, 3072)),
              (Starts{{0, 60}, {384, 60}, {768, 72}, {1536, 72}, {2304, 72}}));
    // No reference names track 2, so there is nothing to render for it.
    EXPECT_TRUE(editorTrackFromPattern(renderTrackPattern(content, cv, 2, 1536)).notes.empty());
}

MidiEvent midi(std::int64_t tick, int status, std::vector<int> data)
{
    // The last field is the meta event type; channel messages have none and carry -1.
    return MidiEvent{tick, status, std::move(data), -1};
}

TEST(EditorTracks, MidiFileSourcesAndTheirNotes)
{
    formats::MidiFile file;
    file.division = 96;
    file.tracks.resize(2);
    file.tracks[0].events = {midi(0, 0x99, {36, 100}), midi(24, 0x90, {60, 90}),  midi(30, 0x99, {38, 0}),
                             midi(48, 0x80, {60, 33}), midi(60, 0x99, {36, 100}), midi(500, 0x89, {36, 0})};
    file.tracks[1].events = {MidiEvent{0, 0xFF, {'B', 'a', 's', 's'}, 3}, midi(0, 0xB1, {7, 100})};
    const std::vector<SmfTrackSummary> sources = listSmfTracks(file);
    ASSERT_EQ(sources.size(), 2u);
    // Channel 9 counts two notes, not three, because the note-on of key 38 has velocity 0. The
    // second file track holds only a name and a controller and gives no source. The first has no
    // name event, so its name comes from its position, counted from 1.
    EXPECT_EQ(sources[0], (SmfTrackSummary{0, 9, "Track 1", 2}));
    EXPECT_EQ(sources[1], (SmfTrackSummary{0, 0, "Track 1", 1}));

    // Division 96 against 384 multiplies file ticks by 4: on at 24 and off at 48 become 96 and
    // 192. For channel 9 below, the second note-on lands on 240 and the off at 500 on 2000, past
    // the limit of 1536.
    EXPECT_EQ(smfTrackNotes(file, sources[1], 1536), (std::vector<ClipNote>{{96, 96, 60, 90, 33}}));
    // The note-off past the limit closes the earliest open note at the limit; the other lasts to the limit.
    EXPECT_EQ(smfTrackNotes(file, sources[0], 1536),
              (std::vector<ClipNote>{{0, 1536, 36, 100, 0}, {240, 1296, 36, 100, 64}}));
    // Counted from file tick 24, the note before it is not taken.
    EXPECT_TRUE(smfTrackNotes(file, sources[1], 1536, 30).empty());
}

TEST(EditorTracks, ShiftingDropsWhatMovesBeforeTheStart)
{
    const NoteClip clip{3072, {{0, 96, 60, 100, 64}, {1600, 96, 62, 100, 64}}, {styleControl(0, 7, 1)}};
    // The length shrinks with the shift, 3072 - 1536 = 1536, and the note at 1600 moves to 64. The
    // note and the controller at 0 would land at -1536 and are dropped.
    const NoteClip shifted = shiftEditorTrack(clip, -1536);
    EXPECT_EQ(shifted, (NoteClip{1536, {{64, 96, 62, 100, 64}}, {}}));
    // A sounding note-on needs both the note-on status, on whatever channel, and a velocity above
    // 0, since MIDI treats velocity 0 as a note-off.
    EXPECT_TRUE(isSoundingNoteOn(midi(0, 0x93, {60, 1})));
    EXPECT_FALSE(isSoundingNoteOn(midi(0, 0x93, {60, 0})));
    EXPECT_FALSE(isSoundingNoteOn(midi(0, 0x83, {60, 1})));
}

} // namespace
} // namespace brovane::style_ops
