// Whole measures inserted into or removed from a Pa4X chord variation or a Pa5X element: notes after the place move,
// notes inside a removed range go, a note that sounds into a removed range ends where it starts, and events at
// tick 0 (the sounds, the first controllers) never move. Refusals are shell::UserError with the user's text.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/korf_types.h"
#include "app/formats/kst_style.h"
#include "app/formats/note_clip.h"
#include "app/formats/style_events.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brovane::style_editor {

inline constexpr int kMaxMeasures = 32;

// The pattern with `ticks` inserted at `start`, or removed from there, at the new length.
formats::PatternData shiftPatternMeasures(const formats::PatternData& pattern, std::int64_t start, std::int64_t ticks,
                                          bool remove, std::int64_t newLength);

// `count` measures at measure `measure` (from 1) of one chord variation, for one track or (none) all of them.
formats::KorfItem editChordVariationMeasures(const formats::KorfItem& style, int element, int chordVariation,
                                             std::optional<int> track, bool remove, int count, int measure);

// The element of that name as the style file reads; "Elementi s'u gjet te stili." when there is none.
formats::KstElement kstStyleElement(const formats::SharedBytes& bytes, std::string_view elementName);
// The longest clip of the element (its notes' pattern length), 0 when no clip has MIDI that reads.
std::int64_t maxElementTrackLength(const formats::KstElement& element);
// Ticks of one bar of the element's meter.
std::int64_t kstBarTicks(const formats::KstElement& element);

// The same on a Pa5X element, for one clip (by file name) or all clips with MIDI.
formats::ByteVector editKstElementMeasures(const formats::SharedBytes& bytes, std::string_view elementName,
                                           const std::optional<std::string>& clip, bool remove, int count, int measure);

} // namespace brovane::style_editor
