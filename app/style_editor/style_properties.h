// Whole-style and per-element properties of a Pa4X style that the head row of the page changes: the Original
// Key/Chord of every accompaniment pattern and the length of a chord variation in bars.
#pragma once

#include "app/formats/korf_types.h"

#include <cstdint>
#include <string>

namespace brovane::style_editor {

// Every BASS..ACC5 pattern of every chord variation that holds patterns records the key (0..11) and chord type;
// DRUM and PERC stay. A track whose patterns have no field for it is left as it is. One verified edit; the same
// style when nothing changes. shell::UserError "Tonalitet i panjohur." for a key outside 0..11.
formats::KorfItem setStyleKey(const formats::KorfItem& style, int key, int chordType);

// The longest chord variation a meter holds: 65535 ticks in whole bars.
int maxChordVariationMeasures(std::int64_t barTicks);

// The chord variation cut or extended to `measures` bars of its element's meter. shell::UserError "CV Length
// duhet të jetë nga 1 deri në 32 masa." outside 1..32, and the limit text of cvLengthLimitText beyond 65535 ticks.
formats::KorfItem setCvLengthInMeasures(const formats::KorfItem& style, int element, int chordVariation, int measures);

inline constexpr const char* kCvLengthLimit = "Ky metër e lejon Chord Variation deri në {n} masa.";

} // namespace brovane::style_editor
