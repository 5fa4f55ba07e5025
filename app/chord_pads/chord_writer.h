// How pad chords become notes of the edited track: where each chord sits and how long it lasts, inversions that
// keep the bass moving in small steps, and the bass line under the chords.
#pragma once

#include "app/chord_pads/chord.h"
#include "app/chord_pads/chord_render.h"
#include "app/chord_pads/pad_writing.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace brovane::chord_pads {

enum class PadBass { off, root, rootFifth, walking, umpa };

// (beats per bar, unit denominator), each at least 1.
std::pair<int, int> meterUnits(int barTicks, int beatTicks);

template <typename T> std::vector<T> cycleToLength(const std::vector<T>& items, std::size_t n)
{
    std::vector<T> out;
    if (items.empty())
        return out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k)
        out.push_back(items[k % items.size()]);
    return out;
}

// The bass intervals a chord may be inverted onto: the root, then its third (or suspended tone), then its fifth.
std::vector<int> inversionBassIntervals(const Chord& chord);
// Inner chords without a slash bass take the inversion whose bass lies nearest the bass before them.
std::vector<Chord> smoothBassInversions(const std::vector<Chord>& chords);

// A pitch of the class from E1 up (moved by octaves), an octave toward the previous bass note when that is closer
// and stays within 24..55.
int bassPitch(int pitchClass, int bassOctave, std::optional<int> previous);

struct BassLineSettings {
    int barTicks = 1536;
    int beatTicks = 384;
    std::optional<std::vector<int>> accentGroups;
    int bassOctave = 0;
    PadBass mode = PadBass::off;
    int velocity = 100;
};

// One note per onset of each timed chord: its bar's group starts (beats for a walking bass in quarter meters).
std::vector<ClipNote> bassLine(const std::vector<Chord>& chords, const std::vector<ChordTiming>& timings,
                               const BassLineSettings& settings);

} // namespace brovane::chord_pads
