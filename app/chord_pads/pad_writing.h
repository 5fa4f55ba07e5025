// How the chord pads write their notes into a clip: what happens to notes already there, and which pitches are
// kept. Both are stored by their member names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brovane::chord_pads {

// holdFirst: a note already sounding at a pitch keeps it, the new one gives way; cutPrevious: the range written
// is cleared first.
enum class PadOverlap { holdFirst, cutPrevious };
// off: every pitch; inside: only pitches within the clip's range; fold: pitches folded by octaves into a wide
// range first.
enum class PadFilter { off, inside, fold };

// How written chords share a span: evenly, or a chord every half bar, bar or two bars.
enum class PadFill { even, half, bar, twoBars };

std::string_view padOverlapName(PadOverlap overlap);
std::string_view padFilterName(PadFilter filter);
std::optional<PadOverlap> padOverlapNamed(std::string_view name);
std::optional<PadFilter> padFilterNamed(std::string_view name);

} // namespace brovane::chord_pads
