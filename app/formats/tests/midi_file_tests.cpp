/*
 * Tests the MIDI reader and writer against bytes assembled by hand, then the operations on events
 * in memory: sorting, Sound remapping and building a repeated note pattern. Events carry absolute
 * ticks, while the file stores the distance from the previous event, so many expected values turn
 * on that conversion. Small builders supply a file around one track and a sample with varied
 * events. Damaged input has to end in MidiFormatException with a fixed text, and events out of
 * order are refused on writing.
 */
#include "app/formats/midi_file.h"

#include "app/formats/tests/midi_test_support.h"

#include <gtest/gtest.h>

#include <set>

#include <random>
#include <string>

namespace brovane::formats {
namespace {

using ByteVector = std::vector<std::uint8_t>;

// Appends the lowest bytes of the value, highest first: 96 in two bytes becomes 0, 96. The count
// must not exceed 4, since a shift by 32 or more is undefined for a 32-bit value.
void appendBe(ByteVector& out, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void appendText(ByteVector& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

// The track count goes into the header only; one track chunk is written whatever it says, which
// lets a test announce a missing track. The header takes bytes 0 to 13, the track length bytes 18
// to 21, and the track starts at 22.
ByteVector fileWithTrack(ByteVector track, int trackCount = 1, int division = 96)
{
    ByteVector out{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    appendBe(out, static_cast<std::uint32_t>(trackCount), 2);
    appendBe(out, static_cast<std::uint32_t>(division), 2);
    appendText(out, "MTrk");
    appendBe(out, static_cast<std::uint32_t>(track.size()), 4);
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

// Both tracks carry their own end of track, so the writer adds none and a read gives back an equal
// file. The step from tick 400 to 20000 is 19600, above 16383, and so needs a delta of three
// bytes.
MidiFile sampleFile()
{
    MidiFile f;
    f.format = 1;
    f.division = 384;
    MidiTrack names;
    names.events = {ev(0, 0xFF, {'S', 'o', 'n', 'g'}, 0x03), ev(0, 0xFF, {0x07, 0xA1, 0x20}, 0x51),
                    ev(0, 0xFF, {}, 0x2F)};
    MidiTrack notes;
    notes.events = {ev(0, 0xB9, {0, 120}),           ev(0, 0xB9, {32, 64}),    ev(0, 0xC9, {5}),
                    ev(0, 0xF0, {0x43, 0x10, 0xF7}), ev(200, 0x99, {36, 100}), ev(400, 0x89, {36, 64}),
                    ev(20000, 0xE0, {0, 64}),        ev(20000, 0xD0, {30}),    ev(20001, 0xFF, {}, 0x2F)};
    f.tracks = {names, notes};
    return f;
}

TEST(MidiFile, WriteLayoutIsFullStatusWithAddedEndOfTrack)
{
    MidiFile f;
    f.format = 0;
    f.division = 96;
    MidiTrack t;
    // The delta of 200 is written as 0x81 0x48, which is 1 * 128 + 72. The second note repeats its
    // status byte, and the data value 0x7FF keeps only its low byte, 0xFF.
    t.events = {ev(0, 0x90, {60, 100}), ev(200, 0x90, {60, 0}), ev(200, 0xFF, {0x7FF}, 0x01)};
    f.tracks = {t};
    const ByteVector expected = fileWithTrack(
        {0x00, 0x90, 60, 100, 0x81, 0x48, 0x90, 60, 0, 0x00, 0xFF, 0x01, 0x01, 0xFF, 0x00, 0xFF, 0x2F, 0x00});
    ByteVector header = expected;
    header[9] = 0; // format 0
    EXPECT_EQ(writeMidiFile(f), header);
}

TEST(MidiFile, WriteReadWriteIsByteForByte)
{
    const MidiFile f = sampleFile();
    const ByteVector bytes = writeMidiFile(f);
    const MidiFile back = readMidiFile(bytes);
    EXPECT_EQ(back, f);
    EXPECT_EQ(writeMidiFile(back), bytes);
}

TEST(MidiFile, ReadsRunningStatusAndSkipsForeignChunks)
{
    // Running status through notes, then a meta event cancels nothing that follows with a new status.
    ByteVector track{0x00, 0x90, 60, 100, 0x10, 62, 100, 0x10, 60, 0, 0x00, 0xC0, 7, 0x00, 9, 0x00, 0xFF, 0x2F, 0x00};
    // The header announces one track, so the foreign chunk must be passed over by its length of 2
    // without being counted. The deltas of 0x10 then add up to ticks 16 and 32, and the lone 9
    // reuses status 0xC0.
    ByteVector bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
    appendText(bytes, "XFIH");
    appendBe(bytes, 2, 4);
    appendBe(bytes, 0xABCD, 2);
    appendText(bytes, "MTrk");
    appendBe(bytes, static_cast<std::uint32_t>(track.size()), 4);
    bytes.insert(bytes.end(), track.begin(), track.end());
    const MidiFile f = readMidiFile(bytes);
    ASSERT_EQ(f.tracks.size(), 1u);
    const std::vector<MidiEvent> expected{ev(0, 0x90, {60, 100}), ev(16, 0x90, {62, 100}), ev(32, 0x90, {60, 0}),
                                          ev(32, 0xC0, {7}),      ev(32, 0xC0, {9}),       ev(32, 0xFF, {}, 0x2F)};
    EXPECT_EQ(f.tracks[0].events, expected);
}

TEST(MidiFile, DamagedFilesGiveTheirTexts)
{
    const auto tooShortTrack = [] {
        ByteVector b = fileWithTrack({0x00, 0x90, 60, 100});
        // Byte 21 is the low byte of the track length: the chunk claims 40 bytes but holds 4.
        b[21] = 40;
        return b;
    }();
    const std::string track1 = "Pista 1 e skedarit MIDI mbaron para kohe";
    // Each case reaches a different check. 0xE728 has the top bit set, which marks SMPTE time.
    // 0x81 promises another byte that never comes, while five bytes are too many for one number.
    // The SysEx length 0x8F 0xFF 0xFF 0x7F is 33554431 with no data behind it, and must be
    // reported as a cut track.
    const std::vector<std::pair<ByteVector, std::string>> cases{
        {{}, kNotStandardMidiText},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 1, 0, 1, 0, 96}, kNotStandardMidiText},
        {fileWithTrack({0x00, 0xFF, 0x2F, 0x00}, 1, 0), kNotStandardMidiText},
        {fileWithTrack({0x00, 0xFF, 0x2F, 0x00}, 1, 0xE728), kMidiSmpteText},
        {fileWithTrack({0x81}), kMidiNumberCutText},
        {fileWithTrack({0x81, 0x81, 0x81, 0x81, 0x01}), kNotStandardMidiText},
        {fileWithTrack({0x00, 60, 100}), kMidiRunningStatusText},
        {fileWithTrack({0x00, 0x90, 60}), track1},
        {fileWithTrack({0x00, 0xFF, 0x01, 0x7F, 'a'}), track1},
        {fileWithTrack({0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F}), track1},
        {fileWithTrack({0x00, 0xF3, 1}), kNotStandardMidiText},
        {tooShortTrack, track1},
        {fileWithTrack({0x00, 0xFF, 0x2F, 0x00}, 2), "Skedarit MIDI i mungon pista 2"},
    };
    for (const auto& [bytes, text] : cases) {
        try {
            readMidiFile(bytes);
            ADD_FAILURE() << "no error for " << text;
        }
        catch (const MidiFormatException& e) {
            EXPECT_EQ(std::string(e.what()), text);
            // The screens translate the source text, which keeps its number apart.
            const std::set<std::string> sources{kNotStandardMidiText, kMidiTrackCutText,     kMidiNumberCutText,
                                                kMidiSmpteText,       kMidiTrackMissingText, kMidiRunningStatusText};
            EXPECT_TRUE(sources.contains(e.source())) << e.source();
        }
    }
}

TEST(MidiFile, WriterRefusesTicksGoingBack)
{
    MidiFile f;
    MidiTrack t;
    // Going from tick 10 to 5 would need a delta of -5, which the file's unsigned numbers cannot
    // hold.
    t.events = {ev(10, 0x90, {60, 1}), ev(5, 0x80, {60, 0})};
    f.tracks = {t};
    try {
        writeMidiFile(f);
        FAIL();
    }
    catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "MIDI events out of order");
    }
}

TEST(MidiFile, RandomBytesNeverCrashTheReader)
{
    // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    const ByteVector good = writeMidiFile(sampleFile());
    for (int round = 0; round < 3000; ++round) {
        ByteVector b = good;
        for (int k = 0; k < 1 + round % 5; ++k)
            b[14 + rng() % (b.size() - 14)] = static_cast<std::uint8_t>(rng());
        b.resize(b.size() - rng() % 8);
        try {
            // A successful read is fine too, but an exception of another type escapes the catch
            // and fails the test.
            readMidiFile(b);
        }
        catch (const MidiFormatException&) {
        }
    }
}

TEST(MidiFile, SortsKeepOrderAtOneTick)
{
    const std::vector<MidiEvent> in{ev(5, 0x90, {1, 1}), ev(5, 0x80, {2, 0}), ev(5, 0xB0, {7, 1}),
                                    ev(0, 0x90, {3, 1}), ev(5, 0x81, {4, 0}), ev(5, 0xFF, {}, 0x2F)};
    // At tick 5 the controller and meta events come first, then the note-offs, then the note-on,
    // with input order kept between the two note-offs. sortStable below looks at the tick alone.
    const std::vector<MidiEvent> classed{in[3], in[2], in[5], in[1], in[4], in[0]};
    EXPECT_EQ(stableSortEvents(in), classed);
    MidiTrack t{in};
    t.sortStable();
    const std::vector<MidiEvent> plain{in[3], in[0], in[1], in[2], in[4], in[5]};
    EXPECT_EQ(t.events, plain);
}

TEST(MidiFile, SoundAddressesAndRemap)
{
    MidiFile f;
    MidiTrack t;
    t.events = {ev(0, 0xB0, {0, 121}),  ev(0, 0xB0, {32, 64}), ev(0, 0xC0, {3}),     ev(0, 0xC1, {9}),
                ev(96, 0xB0, {32, 65}), ev(96, 0xC0, {4}),     ev(96, 0x90, {60, 1})};
    f.tracks = {t};
    // Bank values persist per channel: the last program change sets only LSB 65 and still uses MSB
    // 121 from tick 0. Channel 1 has no bank select and counts as bank 0, 0.
    EXPECT_EQ(f.soundAddresses(), (std::set<SoundAddress>{{121, 64, 3}, {0, 0, 9}, {121, 65, 4}}));

    const MidiFile r = remapMidiSoundSelects(f, {{{121, 65, 4}, {120, 2, 10}}, {{0, 0, 9}, {0, 0, 1}}});
    // Both Sounds on channel 0 share one MSB event. Remapping {121, 65, 4} writes 120 into it, so
    // the unmapped {121, 64, 3} now reads as {120, 64, 3}.
    EXPECT_EQ(r.soundAddresses(), (std::set<SoundAddress>{{120, 64, 3}, {0, 0, 1}, {120, 2, 10}}));
    EXPECT_EQ(r.tracks[0].events[4].data, (std::vector<int>{32, 2}));
    EXPECT_EQ(r.tracks[0].events[5].data, (std::vector<int>{10}));
    EXPECT_EQ(r.tracks[0].events[3].data, (std::vector<int>{1}));
}

TEST(MidiFile, RepeatNotePatternScalesKeysAndClamps)
{
    // Three slices over 1000 frames, the middle one empty in ticks at a unit of 4.
    const RepeatedNotes n = repeatNotePattern({0, 500, 501}, 1000, 384, 900);
    // Frame 500 of 1000 falls on tick 192 of 384, and so does 501, so the middle slice gets no
    // note but still uses up key 50. The third pass starts at 768, and its first note is cut from
    // 192 to 132 ticks to end at 900.
    const std::vector<SliceNote> expected{{0, 192, 49, 100, 64},
                                          {192, 192, 51, 100, 64},
                                          {384, 192, 49, 100, 64},
                                          {576, 192, 51, 100, 64},
                                          {768, 132, 49, 100, 64}};
    EXPECT_EQ(n.length, 900);
    EXPECT_EQ(n.notes, expected);

    std::vector<std::int64_t> many;
    for (int i = 0; i < 80; ++i)
        many.push_back(i * 10);
    // Keys rise by one per slice. From 49, 79 slices end at 127, the highest MIDI key; an 80th
    // would need 128, so the start drops to 25.
    EXPECT_EQ(repeatNotePattern(many, 800, 800, 800).notes.front().key, 25);
    many.resize(79);
    EXPECT_EQ(repeatNotePattern(many, 790, 790, 790).notes.back().key, 127);
    // A pattern of zero ticks could never advance towards the end, so it gives no notes.
    EXPECT_TRUE(repeatNotePattern({0}, 100, 0, 100).notes.empty());
}

} // namespace
} // namespace brovane::formats
