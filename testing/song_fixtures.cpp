/*
 * Builds a fixed song in memory as a multi-track MIDI file whose irregular bars are placed by bar
 * number. A head track of meta events comes first, then drums and bass, written together bar by
 * bar, then one track for each accompaniment channel. Notes are pushed as on/off pairs without
 * regard to time order, and a last pass sorts each track and closes it.
 */
#include "testing/song_fixtures.h"

#include <algorithm>
#include <array>

namespace brovane::testing {

using formats::MidiEvent;
using formats::MidiTrack;

namespace {

constexpr std::int64_t kBar = 1536;

void note(MidiTrack& track, int channel, std::int64_t start, std::int64_t length, int key, int velocity = 90)
{
    track.events.push_back({start, 0x90 | channel, {key, velocity}, -1});
    track.events.push_back({start + length, 0x80 | channel, {key, 64}, -1});
}

} // namespace

formats::MidiFile twelveChannelSong(int bars)
{
    // The special bars below go up to 71, so a shorter request is raised to keep them all in the
    // song.
    bars = std::max(bars, 90);
    formats::MidiFile file;
    file.format = 1;
    file.division = 384;
    MidiTrack head;
    // 0x07A120 is 500000 microseconds a quarter, which is 120 bpm; the meter's 4, 2 is 4/4, its
    // denominator a power of two.
    head.events = {
        {0, 0xFF, {'S', 'o', 'n', 'g'}, 0x03}, {0, 0xFF, {0x07, 0xA1, 0x20}, 0x51}, {0, 0xFF, {4, 2, 24, 8}, 0x58}};
    file.tracks.push_back(head);

    MidiTrack drums;
    drums.events.push_back({0, 0xC9, {16}, -1});
    MidiTrack bass;
    bass.events.push_back({0, 0xC1, {33}, -1});
    for (int b = 0; b < bars; ++b) {
        const std::int64_t at = b * kBar;
        if (b == 60) {
            note(drums, 9, at, 48, 36);
            continue;
        }
        note(drums, 9, at, 48, 36);
        note(drums, 9, at + 768, 48, 36);
        note(drums, 9, at + 384, 48, 60);
        note(drums, 9, at + 1152, 48, 60);
        const int hats = b == 23 || b == 55 ? 8 : b == 71 ? 6 : 0;
        for (int h = 0; h < hats; ++h)
            note(drums, 9, at + h * 192, 24, 42);
        note(bass, 1, at, 700, 38);
        note(bass, 1, at + 768, 700, 45);
    }
    file.tracks.push_back(drums);
    file.tracks.push_back(bass);

    constexpr std::array<int, 10> channels = {0, 2, 3, 4, 5, 6, 7, 8, 10, 11};
    constexpr std::array<int, 3> triad = {62, 66, 69}; // D, F#, A
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const int channel = channels[i];
        MidiTrack track;
        track.events.push_back({0, 0xC0 | channel, {40 + channel}, -1});
        const int perBar = static_cast<int>(i) + 1;
        for (int b = 0; b < bars; ++b) {
            if (b == 60)
                continue;
            const int count = channel == 11 && b == 46 ? perBar - 1 : perBar;
            // Whole-number division: 7 notes a bar give a step of 219, so the last starts at 1314
            // and ends at 1423, inside the bar.
            const std::int64_t step = kBar / perBar;
            for (int n = 0; n < count; ++n) {
                int key = triad[static_cast<std::size_t>(n % 3)] + (channel % 2 == 0 ? 0 : 12);
                if (channel == 0)
                    key = b >= 40 && b <= 47 ? 62 : 64;
                note(track, channel, b * kBar + n * step, step / 2, key);
            }
        }
        file.tracks.push_back(track);
    }
    for (MidiTrack& track : file.tracks) {
        // Sorting is needed because the drums push +768 before +384. End of track is added
        // afterwards so that it stays last, at tick 138240 for 90 bars.
        track.sortStable();
        track.events.push_back({std::int64_t{bars} * kBar, 0xFF, {}, 0x2F});
    }
    return file;
}

} // namespace brovane::testing
