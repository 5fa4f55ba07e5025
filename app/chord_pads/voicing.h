// How a chord is laid out as MIDI pitches for one of three players, each voice-led from the chord before it.
#pragma once

#include "app/chord_pads/chord.h"

#include <optional>
#include <vector>

namespace brovane::chord_pads {

enum class PadPlayer { piano = 0, guitar = 1, synth = 2 };

using Voicing = std::vector<int>;

// Strings from low to high: E2 A2 D3 G3 B3 E4.
inline constexpr std::array<int, 6> kGuitarTuning{40, 45, 50, 55, 59, 64};

// A bass note under a closed voicing around the centre (60 + 12 x octave).
Voicing pianoVoicing(const Chord& chord, int centre, const std::optional<Voicing>& previous);
// A playable six-string shape, in string order, moved by the octave; a closed voicing around E3 when the chord
// has no shape.
Voicing guitarVoicing(const Chord& chord, int octave, const std::optional<Voicing>& previous);
// Bass and its octave, a drop-2 spread of the closed voicing and its top note an octave up; ascending.
Voicing wideVoicing(const Chord& chord, int centre, const std::optional<Voicing>& previous);

Voicing voicingFor(PadPlayer player, const Chord& chord, int octave, const std::optional<Voicing>& previous);

} // namespace brovane::chord_pads
