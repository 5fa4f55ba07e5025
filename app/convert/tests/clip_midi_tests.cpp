#include "app/convert/clip_midi.h"

#include "testing/style_conversion_fixtures.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <tuple>

namespace brovane::convert {
namespace {

using formats::MidiEvent;
using testing::styleNoteOff;
using testing::styleNoteOn;

// (tick, status, key) of each event.
std::vector<std::tuple<std::int64_t, int, int>> shape(const std::vector<MidiEvent>& events)
{
    std::vector<std::tuple<std::int64_t, int, int>> out;
    for (const MidiEvent& e : events)
        out.emplace_back(e.tick, e.status, e.data.empty() ? -1 : e.data[0]);
    return out;
}

formats::SetStyle decoded(const testing::StyleFixture& fixture)
{
    return formats::decodeSetStyle(fixture.item());
}

TEST(ClipMidi, TicksScaleToTheClipDivisionRoundingHalvesUp)
{
    testing::StyleFixture fixture;
    fixture.patterns = {
        {0x0400, 1536, {styleNoteOn(1, 60, 100), styleNoteOff(2, 60), styleNoteOn(2, 62, 90), styleNoteOff(3, 62)}}};
    testing::FixtureElement element;
    element.chordVariations = {{1536, {{1, 3, 1, 0, {}}}}};
    fixture.elements[0] = element;
    const formats::SetStyle style = decoded(fixture);
    using Row = std::tuple<int, std::vector<std::tuple<std::int64_t, int, int>>>;
    for (const auto& [ppq, expected] : {
             Row{384, {{1, 0x90, 60}, {2, 0x80, 60}, {2, 0x90, 62}, {3, 0x80, 62}}},
             // 1.25 → 1, 2.5 → 3 (note-off first at one tick), 3.75 → 4.
             Row{480, {{1, 0x90, 60}, {3, 0x80, 60}, {3, 0x90, 62}, {4, 0x80, 62}}},
         }) {
        const auto events = elementTrackNoteEvents(style, 0, 3, ppq);
        EXPECT_EQ(shape(events), expected) << "ppq " << ppq;
        EXPECT_EQ(events.front().data, (std::vector<int>{60, 100}));
        EXPECT_EQ(events[1].data, (std::vector<int>{60, 64})) << "note-offs carry velocity 64";
    }
}

TEST(ClipMidi, PatternsLoopToTheReferenceAndNotesAreCutAtItsEnd)
{
    const formats::SetStyle style = decoded(testing::conversionStyleFixture());
    // Element 0, variation 1, Acc2 (track 4): the 500-tick guitar figure from 384 to the end command at 1536.
    const auto events = elementTrackNoteEvents(style, 0, 4, 384, 1);
    const std::vector<std::tuple<std::int64_t, int, int>> expected = {
        {385, 0x90, 52}, {386, 0x80, 52},  {386, 0x90, 55},  {584, 0x80, 55},  {885, 0x90, 52},  {886, 0x80, 52},
        {886, 0x90, 55}, {1084, 0x80, 55}, {1385, 0x90, 52}, {1386, 0x80, 52}, {1386, 0x90, 55}, {1536, 0x80, 55}};
    EXPECT_EQ(shape(events), expected);

    // A two-bar variation over a one-bar groove plays it twice; a second reference at 768 adds its own notes.
    EXPECT_EQ(elementTrackNoteEvents(style, 0, 0, 384, 0).size(), 32u);
    EXPECT_EQ(elementTrackNoteEvents(style, 0, 1, 384, 1).front().tick, 768);
    // In 3/4 the variation (2304 ticks) cuts the second pass of the one-bar groove after 768 ticks.
    EXPECT_EQ(elementTrackNoteEvents(style, 5, 0, 384).size(), 2u * (8 + 4));
}

TEST(ClipMidi, NothingWithoutVariationReferenceOrNotes)
{
    const formats::SetStyle style = decoded(testing::conversionStyleFixture());
    EXPECT_TRUE(elementTrackNoteEvents(style, 10, 0, 384).empty()) << "element without chord variations";
    EXPECT_TRUE(elementTrackNoteEvents(style, 0, 5, 384).empty()) << "track without references";
    EXPECT_TRUE(elementTrackNoteEvents(style, 0, 7, 384).empty()) << "an empty pattern";
    EXPECT_TRUE(elementTrackNoteEvents(style, 0, 0, 384, 9).empty()) << "variation out of range";
}

TEST(ClipMidi, ReferencesOfOneTrackInStartOrder)
{
    formats::StyleChordVariation cv;
    cv.refs = {{1, 2, 1, 500, 10}, {1, 1, 2, 300, 10}, {1, 2, 3, 100, 10}, {1, 2, 4, 100, 10}};
    std::vector<int> patterns;
    for (const formats::ChordVariationRef& ref : chordVariationRefsFor(cv, 2))
        patterns.push_back(ref.pattern);
    EXPECT_EQ(patterns, (std::vector<int>{3, 4, 1}));
    EXPECT_TRUE(chordVariationRefsFor(cv, 0).empty());
}

TEST(ClipMidi, StrippingKeepsEverythingButNotes)
{
    for (const int format : {0, 1}) {
        formats::MidiFile midi = testing::pa5xTemplateClipMidi(480);
        midi.format = format;
        if (format == 0) {
            // One track holding set-up and notes.
            for (std::size_t t = 1; t < midi.tracks.size(); ++t)
                for (const MidiEvent& e : midi.tracks[t].events)
                    if (!e.isEndOfTrack())
                        midi.tracks[0].events.push_back(e);
            midi.tracks.resize(1);
            midi.tracks[0].events = formats::stableSortEvents(midi.tracks[0].events);
        }
        const formats::MidiFile stripped = formats::readMidiFile(stripClipNotes(formats::writeMidiFile(midi)));
        formats::MidiFile expected = midi;
        for (formats::MidiTrack& track : expected.tracks)
            std::erase_if(track.events, [](const MidiEvent& e) { return e.status == 0x90 || e.status == 0x80; });
        EXPECT_EQ(stripped, expected) << "format " << format;
    }
    EXPECT_THROW(stripClipNotes(std::vector<std::uint8_t>{'M', 'T', 'h', 'x'}), formats::MidiFormatException);
}

} // namespace
} // namespace brovane::convert
