// A MIDI file this program writes, read by an independent reader (Debian's python3-mido).
#include "app/formats/midi_file.h"

#include "app/formats/tests/midi_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace brovane::formats {
namespace {

// Every kind of event the writer knows: text and tempo meta events, bank select and program change, SysEx, notes,
// pitch bend and channel pressure after a delta of several bytes, and a track left without its end of track.
MidiFile peerSample()
{
    MidiFile f;
    f.format = 1;
    f.division = 384;
    MidiTrack names;
    names.events = {ev(0, 0xFF, {'P', 'e', 'e', 'r'}, 0x03), ev(0, 0xFF, {0x07, 0xA1, 0x20}, 0x51),
                    ev(0, 0xFF, {3, 2, 24, 8}, 0x58), ev(0, 0xFF, {}, 0x2F)};
    MidiTrack notes;
    notes.events = {ev(0, 0xB9, {0, 120}),           ev(0, 0xB9, {32, 64}),    ev(0, 0xC9, {5}),
                    ev(0, 0xF0, {0x43, 0x10, 0xF7}), ev(200, 0x99, {36, 100}), ev(400, 0x89, {36, 64}),
                    ev(20000, 0xE0, {0, 64}),        ev(20000, 0xD0, {30}),    ev(20001, 0xFF, {}, 0x2F)};
    MidiTrack open;
    open.events = {ev(10, 0x92, {60, 90}), ev(10, 0x92, {64, 90}), ev(300, 0x82, {60, 0})};
    f.tracks = {names, notes, open};
    return f;
}

TEST(MidiFilePeer, MidoReadsTheSameEvents)
{
    if (std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-mido is not installed";
    const auto dir = std::filesystem::temp_directory_path() / ("brovane_mido_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::vector<std::uint8_t> bytes = writeMidiFile(peerSample());
    {
        std::ofstream(dir / "t.mid", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::ofstream(dir / "dump.py") << R"(import sys, mido
m = mido.MidiFile(sys.argv[1])
print(m.type, m.ticks_per_beat, len(m.tracks))
for i, t in enumerate(m.tracks):
    tick = 0
    for msg in t:
        tick += msg.time
        b = msg.bytes()
        print(i, tick, ' '.join('%d' % x for x in b))
)";
    const std::string cmd = "/usr/bin/python3 " + (dir / "dump.py").string() + " " + (dir / "t.mid").string() + " > " +
                            (dir / "out.txt").string();
    const int status = std::system(cmd.c_str());
    std::ifstream in(dir / "out.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    ASSERT_EQ(status, 0) << text;

    // mido gives meta messages as their file bytes (FF, type, length, data) and SysEx as F0 .. F7; the track without
    // an end of track gets the one the writer adds at its last tick.
    std::string expected = "1 384 3\n";
    const MidiFile f = peerSample();
    for (std::size_t i = 0; i < f.tracks.size(); ++i) {
        std::vector<MidiEvent> events = f.tracks[i].events;
        if (!events.back().isEndOfTrack())
            events.push_back(ev(events.back().tick, 0xFF, {}, 0x2F));
        for (const MidiEvent& e : events) {
            std::string line = std::to_string(i) + " " + std::to_string(e.tick) + " " + std::to_string(e.status);
            if (e.isMeta())
                line += " " + std::to_string(e.metaType) + " " + std::to_string(e.data.size());
            for (int d : e.data)
                line += " " + std::to_string(d);
            expected += line + "\n";
        }
    }
    EXPECT_EQ(text, expected);
}

} // namespace
} // namespace brovane::formats
