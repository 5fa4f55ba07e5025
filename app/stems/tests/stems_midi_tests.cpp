// Transcriptions as Standard MIDI Files: the conductor track's bytes, channels, bends and clamps of the stem tracks,
// chord markers, the per-stem files, and python3-mido reading every file back to the same events.
#include "app/stems/stems_midi.h"

#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace brovane::stems {
namespace {

using formats::MidiEvent;

// Copies the matching events in track order, so `.at(0)` is the first of its kind and `.back()`
// the last. Channel events carry metaType -1 here, which is why a call with -1 picks out the
// notes, bends and controllers.
std::vector<MidiEvent> ofType(const formats::MidiTrack& track, int metaType)
{
    std::vector<MidiEvent> out;
    for (const MidiEvent& event : track.events)
        if (event.metaType == metaType)
            out.push_back(event);
    return out;
}

// Widens each char to an int, because event data holds one int per byte. It suits ASCII only:
// where char is signed, a byte above 0x7F would turn negative, so the test of a name with ë spells
// out its codes by hand.
std::vector<int> metaTextOfAscii(const std::string& text)
{
    return {text.begin(), text.end()};
}

StemTranscription stem(std::string label, StemKind kind, TranscribeMode mode, std::vector<TranscribedNote> notes = {})
{
    return {std::move(label), kind, mode, std::move(notes)};
}

TEST(StemsMidi, ConductorTrackTempoMeterAndKey)
{
    // With an empty stem list the file still has its conductor track, so tempo and meter can be
    // checked without any notes around them.
    const auto file = buildStemsMidiFile({}, 120.0);
    ASSERT_EQ(file.tracks.size(), 1u);
    EXPECT_EQ(file.format, 1);
    EXPECT_EQ(file.division, 480);
    const auto& events = file.tracks[0].events;
    ASSERT_EQ(events.size(), 3u) << "without a scan: name, tempo and meter only";
    EXPECT_EQ(events[0], (MidiEvent{0, 0xFF, metaTextOfAscii("Brovane Stems"), 0x03}));
    // 120 beats a minute are 500000 microseconds per quarter note, and 500000 is 0x07A120, written
    // high byte first.
    EXPECT_EQ(events[1].data, (std::vector<int>{0x07, 0xA1, 0x20}));
    // Four beats, then the beat's note value as a power of two (2 means quarters), 24 MIDI clocks
    // per metronome click and 8 thirty-seconds per quarter.
    EXPECT_EQ(events[2].data, (std::vector<int>{4, 2, 24, 8}));
    // Twelve beats are written as 12/8: the exponent 3 means eighths, and 36 clocks make the click
    // a dotted quarter, which is three eighths.
    EXPECT_EQ(buildStemsMidiFile({}, 120.0, {12}).tracks[0].events[2].data, (std::vector<int>{12, 3, 36, 8}));
    // Tempos outside 20 < T < 300 are written, and converted, as 120.
    for (const double tempo : {300.0, 20.0, 0.0, -5.0}) {
        // Both limits, 300 and 20, are in the list because they are themselves refused. The note
        // is there to show that the replaced tempo also governs the conversion of seconds to
        // ticks, and not just the tempo event.
        const auto odd =
            buildStemsMidiFile({stem("Bass", StemKind::bass, TranscribeMode::mono, {{1.0, 1.5, 40, 90, {}}})}, tempo);
        EXPECT_EQ(odd.tracks[0].events[1].data, (std::vector<int>{0x07, 0xA1, 0x20})) << tempo;
        // At 120 and 480 ticks per quarter a second is 960 ticks, so 1.5 s is tick 1440.
        // Converting with the refused tempo of 300 would give 3600 instead.
        EXPECT_EQ(ofType(odd.tracks[1], -1).back().tick, 1440) << tempo; // the note-off at 1.5 s
    }
    // The first byte counts sharps, with flats as negative numbers in two's complement, and the
    // second is 1 for minor. A minor has neither sharps nor flats.
    EXPECT_EQ(keySignatureData(9, true), (std::vector<int>{0x00, 0x01}));
    // D minor has one flat: -1 as a byte is 0xFF.
    EXPECT_EQ(keySignatureData(2, true), (std::vector<int>{0xFF, 0x01}));
    // D flat major has five flats: -5 as a byte is 0xFB.
    EXPECT_EQ(keySignatureData(1, false), (std::vector<int>{0xFB, 0x00}));
    // Pitch class 6 could be spelled with six sharps or six flats; the sharps are the choice the
    // code keeps.
    EXPECT_EQ(keySignatureData(6, false), (std::vector<int>{0x06, 0x00}));
    ChordScan scan;
    scan.key = 2;
    scan.minor = true;
    // The key travels in the scan, so the same D minor as above has to come out of the conductor
    // track as event 0x59.
    const auto keyed = buildStemsMidiFile({}, 100.0, {16, 0.0, std::numeric_limits<double>::infinity(), &scan});
    EXPECT_EQ(ofType(keyed.tracks[0], 0x59).at(0).data, (std::vector<int>{0xFF, 0x01}));
}

TEST(StemsMidi, ChordMarkersOnEighthsOncePerName)
{
    // Each segment is start, end, root, quality and bass note. A root of -1 stands for no chord
    // and a bass of -1 for none given. The third segment repeats the first one's name after a gap,
    // to show that a gap does not bring the marker back.
    const std::vector<ChordSegment> chords = {{0.0, 1.1, 0, "", -1},  {1.1, 2.0, -1, "", -1}, {2.0, 3.0, 0, "", -1},
                                              {3.0, 4.3, 9, "m", -1}, {4.3, 5.0, 0, "", 4},   {10.0, 14.0, 7, "7", -1},
                                              {14.0, 20.0, 5, "", -1}};
    const auto markers = chordMarkerEvents(chords, 120.0, 0.0, std::numeric_limits<double>::infinity());
    ASSERT_EQ(markers.size(), 5u) << "C, no chord, C gives one marker";
    // At 960 ticks a second, 4.3 s is tick 4128, which is 17.2 eighths of 240 ticks and so moves
    // to 17 * 240 = 4080. The other starts already lie on an eighth.
    const std::vector<std::int64_t> ticks = {0, 2880, 4080, 9600, 13440};
    for (std::size_t i = 0; i < markers.size(); ++i) {
        EXPECT_EQ(markers[i].tick, ticks[i]) << i;
        EXPECT_EQ(markers[i].tick % 240, 0);
        EXPECT_EQ(markers[i].metaType, 0x06);
    }
    // A bass note that differs from the root follows a slash: root 0 over bass 4 is C/E.
    EXPECT_EQ(markers[2].data, metaTextOfAscii("C/E"));
    // From 12.5 s: the G7 that began at 10 s is at tick 0, and a segment starting at `to` is left out.
    const auto part = chordMarkerEvents(chords, 120.0, 12.5, 14.0);
    // Ticks count from the start of the range, and a chord already sounding there is moved up to
    // it, otherwise the excerpt would open without a chord name.
    ASSERT_EQ(part.size(), 1u);
    EXPECT_EQ(part[0].tick, 0);
    EXPECT_EQ(part[0].data, metaTextOfAscii("G7"));
}

TEST(StemsMidi, ChannelsProgramsAndTheBendRange)
{
    // Sixteen melodic stems are one more than the fifteen channels left beside the drum channel,
    // so the numbering has to wrap around.
    std::vector<StemTranscription> list;
    for (int i = 0; i < 16; ++i)
        list.push_back(stem("Acc " + std::to_string(i), StemKind::other, TranscribeMode::poly));
    const std::vector<TranscribedNote> kick = {{0.0, 0.1, 36, 100, {}}};
    // The drums go in at index 3, between melodic stems, to show that they use up no melodic
    // channel: the stem before them has channel 2 and the one after them channel 3.
    list.insert(list.begin() + 3, stem("Drums", StemKind::drums, TranscribeMode::drums, kick));
    list.push_back(stem("Drums 2", StemKind::drums, TranscribeMode::drums, kick));
    list.push_back(stem("Zëri", StemKind::vocals, TranscribeMode::mono));
    const auto file = buildStemsMidiFile(list, 120.0);
    ASSERT_EQ(file.tracks.size(), list.size() + 1);
    // Track 0 is the conductor, so stem `index` is track `index + 1`. The low four bits of the
    // first channel event's status are the channel; -1 means the track has none.
    const auto channelOf = [&](std::size_t index) {
        for (const MidiEvent& event : file.tracks[index + 1].events)
            if (!event.isMeta())
                return event.status & 0x0F;
        return -1;
    };
    // Melodic stems count upward and step over 9, which General MIDI keeps for percussion. The
    // sixteenth, Acc 15, wraps to 0 and the vocals after it get 1, while both drum stems share 9.
    const std::vector<int> expected = {0, 1, 2, 9, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 0, 9, 1};
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(channelOf(i), expected[i]) << i;
    // A melodic track without notes: name, program, RPN 0 and a range of 2 semitones.
    const auto& vocals = file.tracks.back().events;
    ASSERT_EQ(vocals.size(), 5u);
    // The letter ë is two bytes in UTF-8 but comes out as the single Latin-1 code 0xEB.
    EXPECT_EQ(vocals[0].data, (std::vector<int>{'Z', 0xEB, 'r', 'i'}));
    EXPECT_EQ(vocals[1], (MidiEvent{0, 0xC1, {53}, -1}));
    // Controllers 101 and 100, both set to 0, select registered parameter 0, the pitch bend range.
    // The data entry in controller 6 applies to whatever is selected, so it has to come after
    // them.
    EXPECT_EQ(vocals[2], (MidiEvent{0, 0xB1, {101, 0}, -1}));
    EXPECT_EQ(vocals[3], (MidiEvent{0, 0xB1, {100, 0}, -1}));
    EXPECT_EQ(vocals[4], (MidiEvent{0, 0xB1, {6, 2}, -1}));
    // List index 3 is track 4. Its three events are the name, the note-on and the note-off.
    const auto& drums = file.tracks[4].events;
    EXPECT_EQ(drums.size(), 3u) << "a drum track has no program change";
    EXPECT_EQ(drums[1], (MidiEvent{0, 0x99, {36, 100}, -1}));
    EXPECT_EQ(stemMidiProgram(StemKind::bass), 33);
    EXPECT_EQ(stemMidiProgram(StemKind::guitar), 25);
    EXPECT_EQ(stemMidiProgram(StemKind::piano), 0);
    EXPECT_EQ(stemMidiProgram(StemKind::other), 48);
}

TEST(StemsMidi, NotesClampsBendsAndTheirOrder)
{
    // The first note reaches past several limits: pitch 130 becomes 127, and velocity 0 becomes 1,
    // since a note-on with velocity 0 means note-off in MIDI. Its bends are pairs of a time and a
    // distance in semitones; the time runs from the start of the song, not from the note.
    const std::vector<TranscribedNote> notes = {
        {0.0, 0.5, 130, 0, {{0.1, 2.0}, {0.2, 1.0}, {0.3, 0.0}, {0.35, -1.0}, {0.4, -2.0}, {0.45, 3.0}}},
        {0.5, 0.5, -3, 200, {}},            // no length: one tick
        {1.0, 1.25, 60, 90, {{1.25, 1.0}}}, // a bend at the note's end is dropped
        {1.25, 1.5, 62, 90, {}},
    };
    const auto track = buildStemsMidiFile({stem("Bass", StemKind::bass, TranscribeMode::mono, notes)}, 120.0).tracks[1];
    // The first five events are the name, the program and the three controllers of the bend range,
    // which the previous test covers.
    std::vector<MidiEvent> body(track.events.begin() + 5, track.events.end());
    // Bends are 14-bit values, low seven bits first, with 8192 as the centre and 8191 steps for
    // two semitones. One semitone up is 8192 + 4095.5, rounded to 12288, or {0x00, 0x60}; one down
    // is 4097, or {0x01, 0x20}. The 3.0 is held at 16383. At tick 480 the bend returns to the
    // centre before the note-off, and the note-off precedes the next note-on.
    const std::vector<MidiEvent> expected = {
        {0, 0x90, {127, 1}, -1},       {96, 0xE0, {0x7F, 0x7F}, -1},  {192, 0xE0, {0x00, 0x60}, -1},
        {288, 0xE0, {0x00, 0x40}, -1}, {336, 0xE0, {0x01, 0x20}, -1}, {384, 0xE0, {0x01, 0x00}, -1},
        {432, 0xE0, {0x7F, 0x7F}, -1}, {480, 0xE0, {0x00, 0x40}, -1}, {480, 0x80, {127, 0}, -1},
        {480, 0x90, {0, 127}, -1},     {481, 0x80, {0, 0}, -1},       {960, 0x90, {60, 90}, -1},
        {1200, 0x80, {60, 0}, -1},     {1200, 0x90, {62, 90}, -1},    {1440, 0x80, {62, 0}, -1},
    };
    EXPECT_EQ(body, expected);
}

TEST(StemsMidi, SavedFilesReadBackHereAndInMido)
{
    testing::ScratchFolder scratch;
    ChordScan scan;
    scan.key = 0;
    scan.chords = {{0.0, 2.0, 0, "", -1}, {2.0, 4.0, 9, "m", -1}};
    const std::vector<StemTranscription> list = {
        stem("Bass", StemKind::bass, TranscribeMode::mono, {{0.0, 0.4, 36, 100, {{0.2, 0.5}}}, {0.5, 1.0, 43, 80, {}}}),
        stem("Drums", StemKind::drums, TranscribeMode::drums, {{0.0, 0.1, 36, 110, {}}, {0.5, 0.6, 38, 100, {}}}),
    };
    // Neither of the two nested folders exists yet, so saving has to create both.
    const auto folder = scratch.path() / "dalje" / "midi";
    const auto single = saveStemsMidi(list, folder, "Kënga", &scan, 12, 100.0);
    ASSERT_EQ(single, (std::vector<std::filesystem::path>{folder / "Kënga - Stems.mid"}));
    // The last argument asks for one file per stem, each named after its stem's label.
    const auto perStem =
        saveStemsMidi(list, folder, "Kënga", &scan, 12, 100.0, 0.0, std::numeric_limits<double>::infinity(), true);
    ASSERT_EQ(perStem.size(), 2u);
    EXPECT_EQ(perStem[1], folder / "Kënga - Drums.mid");
    const auto readBack = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        return formats::readMidiFile(bytes);
    };
    const auto file = readBack(single[0]);
    // The conductor track and one track for each of the two stems.
    EXPECT_EQ(file.tracks.size(), 3u);
    EXPECT_EQ(ofType(file.tracks[0], 0x06).size(), 2u);
    EXPECT_EQ(ofType(file.tracks[0], 0x58).at(0).data, (std::vector<int>{12, 3, 36, 8}));
    const auto one = readBack(perStem[0]);
    EXPECT_TRUE(ofType(one.tracks[0], 0x06).empty()) << "a file per stem has no markers";
    EXPECT_TRUE(ofType(one.tracks[0], 0x59).empty()) << "nor a key";
    // The meter of 12 passed in does not reach a file per stem, which falls back to 4/4.
    EXPECT_EQ(ofType(one.tracks[0], 0x58).at(0).data, (std::vector<int>{4, 2, 24, 8}));

    // mido, a reader of its own, sees the same channel events in the same places.
    if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-mido is not installed";
    // All three files are checked, since the single file and the files per stem are put together
    // differently.
    for (const auto& path : {single[0], perStem[0], perStem[1]}) {
        const auto dump = scratch.path() / "dump.txt";
        // The script sums mido's delta times into absolute ticks and prints track, tick and raw
        // bytes of every event that is not meta. The paths stand in single quotes because the file
        // names contain spaces.
        const std::string command = "/usr/bin/python3 -c \"import mido,sys\nf=mido.MidiFile(sys.argv[1])\nfor i,t in "
                                    "enumerate(f.tracks):\n  a=0\n  for m in t:\n    a+=m.time\n    if not "
                                    "m.is_meta: print(i,a,' '.join(str(b) for b in m.bytes()))\" '" +
                                    path.string() + "' > '" + dump.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << path;
        std::ifstream in(dump);
        std::stringstream expected;
        const auto ours = readBack(path);
        for (std::size_t t = 0; t < ours.tracks.size(); ++t)
            for (const MidiEvent& event : ours.tracks[t].events) {
                if (event.isMeta())
                    continue;
                // Builds the same line as the script, status and data in decimal. The bass program
                // change, for example, gives "1 0 192 33".
                expected << t << " " << event.tick << " " << event.status;
                for (const int b : event.data)
                    expected << " " << b;
                expected << "\n";
            }
        std::stringstream got;
        got << in.rdbuf();
        EXPECT_EQ(got.str(), expected.str()) << path;
        // Without this, two empty dumps would count as agreement.
        EXPECT_FALSE(expected.str().empty());
    }
}

} // namespace
} // namespace brovane::stems
