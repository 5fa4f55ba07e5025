#include "app/convert/clip_midi.h"

#include "testing/style_conversion_fixtures.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::convert {
namespace {

using formats::MidiEvent;
using formats::MidiFile;

formats::ByteVector trackRecord(std::size_t size, std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes)
{
    formats::ByteVector record(size, 0);
    for (const auto& [offset, value] : bytes)
        record[offset] = value;
    return record;
}

const MidiEvent kSysEx{0, 0xF0, {0x42, 0x30, 0x78, 0x06, 0x01, 0x00, 0x01, 0xF7}};

TEST(ClipControllers, RecordBytesGoIntoTheControllersTheTableNames)
{
    const formats::ByteVector record = trackRecord(66, {{16, 99}, {17, 128}, {28, 2}, {31, 33}, {49, 12}});
    const formats::ByteVector shortRecord = trackRecord(28, {{16, 50}});
    const formats::ByteVector badSysEx = trackRecord(30, {{28, 3}});
    struct Case {
        MidiEvent in;
        const formats::ByteVector* record;
        MidiEvent expected;
    };
    const MidiEvent meta{0, 0xFF, {7, 1}, 0x01};
    for (const Case& c : {
             Case{{5, 0xB3, {7, 10}}, &record, {5, 0xB3, {7, 99}}},
             Case{{0, 0xB0, {10, 64}}, &record, {0, 0xB0, {10, 64}}}, // the record byte is 128 or more
             Case{{0, 0xB0, {91, 1}}, &record, {0, 0xB0, {91, 33}}},
             Case{{0, 0xB0, {5, 1}}, &record, {0, 0xB0, {5, 12}}},
             Case{{0, 0xB0, {64, 1}}, &record, {0, 0xB0, {64, 1}}},      // not in the table
             Case{{0, 0xB0, {7, 1, 2}}, &record, {0, 0xB0, {7, 1, 2}}},  // not two data bytes
             Case{{0, 0xB0, {94, 1}}, &shortRecord, {0, 0xB0, {94, 1}}}, // offset beyond the record
             Case{{0, 0xB0, {7, 1}}, &shortRecord, {0, 0xB0, {7, 50}}},
             Case{kSysEx, &record, {0, 0xF0, {0x42, 0x30, 0x78, 0x06, 0x01, 0x00, 0x02, 0xF7}}},
             Case{kSysEx, &shortRecord, kSysEx}, // record of 28 bytes has no byte 28
             Case{kSysEx, &badSysEx, kSysEx},    // value above 2
             Case{meta, &record, meta},
             Case{{0, 0xC0, {7}}, &record, {0, 0xC0, {7}}},
         })
        EXPECT_EQ(applyControllerSettings(*c.record, c.in), c.expected) << c.in.status << " " << c.in.data[0];
    const std::vector<MidiEvent> track = {{0, 0xB0, {7, 1}}, {1, 0xB0, {64, 1}}, {2, 0xB0, {7, 2}}};
    EXPECT_EQ(applyControllerSettingsToTrack(track, record),
              (std::vector<MidiEvent>{{0, 0xB0, {7, 99}}, {1, 0xB0, {64, 1}}, {2, 0xB0, {7, 99}}}));
}

formats::SetStyle oneNoteStyle(int meterByte, std::int64_t variationLength, int variations = 1)
{
    testing::StyleFixture fixture;
    fixture.patterns = {{0x0400, 1536, {testing::styleNoteOn(0, 60, 100), testing::styleNoteOff(2, 60)}}};
    testing::FixtureElement element;
    element.meterByte = meterByte;
    for (int v = 0; v < variations; ++v)
        element.chordVariations.push_back({variationLength, {{1, 3, 1, 0, {}}}});
    element.tracks[3] = {77, {121, 5, 42}, 0, 127};
    fixture.elements[0] = element;
    fixture.trackVolumes[3] = 88;
    return formats::decodeSetStyle(fixture.item());
}

TEST(ClipMidiBuild, SetUpTrackTakesTheSoundExpressionAndTrackSettings)
{
    const formats::SetStyle style = oneNoteStyle(34, 1536);
    const MidiFile built =
        formats::readMidiFile(buildClipMidi(formats::writeMidiFile(testing::pa5xTemplateClipMidi(384)), style, 0, 3));
    ASSERT_EQ(built.tracks.size(), 2u);
    const std::vector<MidiEvent> expected = {
        {0, 0xB0, {0, 121}},
        {0, 0xB0, {32, 5}},
        {0, 0xC0, {42}},
        {0, 0xB0, {7, 88}},
        {0, 0xB0, {10, 64}},
        {0, 0xB0, {11, 77}},
        {0, 0xB0, {64, 7}},
        {0, 0xB0, {91, 0}},
        {0, 0xF0, {0x42, 0x30, 0x78, 0x06, 0x01, 0x00, 0x00, 0xF7}},
        // The template's end of track (bar 8) lies past the clip's end (one bar plus one bar of music).
        {3072, 0xFF, {}, 0x2F}};
    EXPECT_EQ(built.tracks[0].events, expected) << "no template note reaches the set-up track";
    EXPECT_EQ(built.tracks[1].events,
              (std::vector<MidiEvent>{{1536, 0x90, {60, 100}}, {1538, 0x80, {60, 64}}, {3072, 0xFF, {}, 0x2F}}));
}

TEST(ClipMidiBuild, APatternsControllersBendsAndAfterTouchPlayInTheClipOverTheTracksValues)
{
    testing::StyleFixture fixture;
    // A 768-tick groove under a 1536-tick variation plays twice; the CC7 at 700 of its second pass is cut by a
    // reference 1400 ticks long. A bank select stays out (the set-up selects the Sound); CC1, after touch and a bend
    // are carried as they are.
    const auto event = [](std::int64_t tick, int kind, std::initializer_list<std::uint8_t> data) {
        return formats::PatternEvent{tick, kind, data, -1, std::nullopt};
    };
    fixture.patterns = {
        {0x0400,
         768,
         {testing::styleControl(0, 7, 110), testing::styleNoteOn(0, 60, 100), testing::styleNoteOff(2, 60),
          testing::styleControl(50, 1, 20), testing::styleControl(60, 0, 5), event(70, 5, {0x80 | 33}),
          event(80, 6, {0x11, 0x80 | 0x50}), testing::styleControl(100, 91, 40), testing::styleControl(700, 7, 30)}}};
    testing::FixtureElement element;
    element.chordVariations = {{1536, {{1, 3, 1, 0, 1400}}}};
    element.tracks[3] = {77, {121, 5, 42}, 0, 127};
    fixture.elements[0] = element;
    fixture.trackVolumes[3] = 100;
    const formats::SetStyle style = formats::decodeSetStyle(fixture.item());

    const MidiFile built =
        formats::readMidiFile(buildClipMidi(formats::writeMidiFile(testing::pa5xTemplateClipMidi(384)), style, 0, 3));
    ASSERT_EQ(built.tracks.size(), 2u);
    EXPECT_NE(std::find(built.tracks[0].events.begin(), built.tracks[0].events.end(), MidiEvent{0, 0xB0, {7, 100}}),
              built.tracks[0].events.end())
        << "the set-up keeps the track's volume";
    const std::vector<MidiEvent> expected = {
        {1536, 0xB0, {7, 110}}, {1536, 0x90, {60, 100}},    {1538, 0x80, {60, 64}}, {1586, 0xB0, {1, 20}},
        {1606, 0xD0, {33}},     {1616, 0xE0, {0x11, 0x50}}, {1636, 0xB0, {91, 40}}, {2236, 0xB0, {7, 30}},
        {2304, 0xB0, {7, 110}}, {2304, 0x90, {60, 100}},    {2306, 0x80, {60, 64}}, {2354, 0xB0, {1, 20}},
        {2374, 0xD0, {33}},     {2384, 0xE0, {0x11, 0x50}}, {2404, 0xB0, {91, 40}}, {3072, 0xFF, {}, 0x2F}};
    EXPECT_EQ(built.tracks[1].events, expected);
}

TEST(ClipMidiBuild, BarsDivisionsAndFormats)
{
    struct Case {
        int meterByte;
        std::int64_t length;
        int division;
        int format;
        std::int64_t bar;
    };
    for (const Case& c : {Case{34, 1536, 384, 1, 1536}, Case{34, 1536, 480, 1, 1920}, Case{26, 1152, 384, 0, 1152},
                          Case{51, 1152, 384, 1, 1152}, Case{51, 1152, 480, 0, 1440}}) {
        const formats::SetStyle style = oneNoteStyle(c.meterByte, c.length, 2);
        MidiFile templ = testing::pa5xTemplateClipMidi(c.division);
        templ.format = c.format;
        if (c.format == 0)
            templ.tracks.resize(1);
        const MidiFile built = formats::readMidiFile(buildClipMidi(formats::writeMidiFile(templ), style, 0, 3));
        EXPECT_EQ(built.format, 1) << "format 0 becomes 1";
        EXPECT_EQ(built.division, c.division);
        ASSERT_EQ(built.tracks.size(), 3u);
        const std::int64_t end = c.length * c.division / 384 + c.bar;
        for (std::size_t k = 1; k < 3; ++k) {
            EXPECT_EQ(built.tracks[k].events.front().tick, c.bar) << "meter " << c.meterByte;
            EXPECT_EQ(built.tracks[k].events.back().tick, end);
        }
        EXPECT_EQ(built.tracks[0].events.back().tick, std::min<std::int64_t>(end, 8 * c.division))
            << "set-up events past the clip end are pulled back to it";
    }
}

TEST(ClipMidiBuild, TemplateWithoutTracksGivesAnEmptySetUpTrack)
{
    MidiFile empty;
    empty.format = 1;
    empty.division = 480;
    const MidiFile built =
        formats::readMidiFile(buildClipMidi(formats::writeMidiFile(empty), oneNoteStyle(34, 1536), 0, 3));
    ASSERT_EQ(built.tracks.size(), 2u);
    EXPECT_EQ(built.tracks[0].events, (std::vector<MidiEvent>{{3840, 0xFF, {}, 0x2F}}));
    EXPECT_THROW(buildClipMidi(std::vector<std::uint8_t>{1, 2, 3}, oneNoteStyle(34, 1536), 0, 3),
                 formats::MidiFormatException);
}

} // namespace
} // namespace brovane::convert
