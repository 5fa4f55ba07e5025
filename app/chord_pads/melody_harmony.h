// Chooses chords for a melody: its span cut into segments on a grid, each segment given one chord of the key by
// a best-path search that weighs how well a chord fits the segment's notes against how well it follows the chord
// before. Pure functions; the panel puts the result on the pads.
#pragma once

#include "app/chord_pads/chord.h"
#include "app/chord_pads/keys_and_scales.h"
#include "app/formats/note_clip.h"

#include <array>
#include <cstdint>
#include <vector>

namespace brovane::chord_pads {

struct HarmonySegment {
    std::int64_t start = 0;
    std::int64_t length = 0;
    friend bool operator==(const HarmonySegment&, const HarmonySegment&) = default;
};

using PitchWeights = std::array<double, 12>;

// Grid cells from start to end; a last cell shorter than a quarter step joins the one before.
std::vector<HarmonySegment> harmonySegments(std::int64_t start, std::int64_t end, std::int64_t step);
std::vector<Chord> harmonyCandidates(int keyRoot, PadScale scale);
// The sounding ticks of each pitch class inside start..end; notes that start on the segment's downbeat weigh more.
PitchWeights segmentPitchWeights(const std::vector<formats::ClipNote>& notes, std::int64_t start, std::int64_t end);
bool isSilent(const PitchWeights& weights);
double chordTransitionScore(const Chord& previous, const Chord& next, bool nextSilent, int keyRoot, PadScale scale);
std::vector<Chord> chooseChordPath(const std::vector<formats::ClipNote>& notes,
                                   const std::vector<HarmonySegment>& segments, int keyRoot, PadScale scale);

} // namespace brovane::chord_pads
