// The MIDI-to-style fuzz case over its committed seeds and over files made here: the short pass of every build.
#include "app/style_ops/fuzz/song_midi_fuzz.h"

#include "app/formats/bytes.h"
#include "testing/song_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace brovane::style_ops {
namespace {

const std::filesystem::path kSeeds =
    std::filesystem::path(BROVANE_SOURCE_DIR) / "app" / "style_ops" / "fuzz" / "song_seeds";

TEST(SongFuzzReplay, Seeds)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kSeeds)) {
        const formats::SharedBytes bytes = formats::readFileBytes(entry.path());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_TRUE(songMidiFuzzCase(bytes.data(), bytes.size()));
        ++count;
    }
    EXPECT_GE(count, 5);
}

TEST(SongFuzzReplay, CutAndDamagedSongs)
{
    formats::MidiFile song = testing::twelveChannelSong();
    const std::vector<std::uint8_t> whole = formats::writeMidiFile(song);
    const std::vector<std::uint8_t> marked = formats::writeMidiFile(styleFromSong(song).midiFile);
    for (const auto* bytes : {&whole, &marked})
        for (const std::size_t cut :
             {std::size_t{0}, std::size_t{14}, std::size_t{22}, bytes->size() / 3, bytes->size()}) {
            SCOPED_TRACE(cut);
            EXPECT_TRUE(songMidiFuzzCase(bytes->data(), cut));
        }
    std::vector<std::uint8_t> flipped = marked;
    for (std::size_t i = 30; i < flipped.size(); i += 97)
        flipped[i] ^= 0x5A;
    EXPECT_TRUE(songMidiFuzzCase(flipped.data(), flipped.size()));
}

// Writes the seed files by hand: --gtest_also_run_disabled_tests --gtest_filter=*WriteSeeds.
TEST(SongFuzzReplay, DISABLED_WriteSeeds)
{
    std::filesystem::create_directories(kSeeds);
    const auto write = [](const std::string& name, const formats::MidiFile& file) {
        const std::vector<std::uint8_t> bytes = formats::writeMidiFile(file);
        std::ofstream(kSeeds / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    formats::MidiFile tiny;
    tiny.format = 0;
    tiny.division = 96;
    tiny.tracks = {{{{0, 0xFF, {'v', '1', 'c', 'v', '1'}, 0x06},
                     {0, 0x99, {36, 100}, -1},
                     {0, 0x90, {60, 100}, -1},
                     {48, 0x89, {36, 0}, -1},
                     {96, 0x90, {60, 0}, -1},
                     {96, 0xFF, {'b', 'r'}, 0x06},
                     {120, 0x98, {40, 90}, -1},
                     {400, 0xFF, {}, 0x2F}}}};
    write("tiny_marked.mid", tiny);
    formats::MidiFile meta = tiny;
    meta.tracks[0].events.insert(meta.tracks[0].events.begin(), {{0, 0xFF, {0, 0, 0}, 0x51}, {0, 0xFF, {5, 0}, 0x58}});
    write("zero_tempo_five_one.mid", meta);
    formats::MidiFile drums;
    drums.format = 1;
    drums.division = 480;
    drums.tracks = {{{{0, 0xC9, {5}, -1}, {0, 0x99, {36, 100}, -1}, {100, 0x89, {36, 0}, -1}, {3840, 0xFF, {}, 0x2F}}},
                    {{{0, 0xFF, {'f', 'u', 'n', 'd'}, 0x06}, {10, 0xFF, {}, 0x2F}}}};
    write("drums_only.mid", drums);
    formats::MidiFile empty;
    empty.tracks = {{{{0, 0xFF, {}, 0x2F}}}};
    write("no_notes.mid", empty);
    const formats::MidiFile song = testing::twelveChannelSong();
    formats::MidiFile part = song;
    for (auto& track : part.tracks)
        track.events.erase(
            std::remove_if(track.events.begin(), track.events.end(),
                           [](const formats::MidiEvent& e) { return e.tick >= 4 * 1536 && !e.isEndOfTrack(); }),
            track.events.end());
    write("song_four_bars.mid", part);
    write("song_four_bars_marked.mid", styleFromSong(part).midiFile);
}

} // namespace
} // namespace brovane::style_ops
