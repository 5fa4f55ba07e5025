// Cuts a span of ticks on a grid: the pieces that chords fill, one per grid step.
#pragma once

#include "app/chord_pads/chord_render.h"

#include <cstdint>
#include <vector>

namespace brovane::chord_pads {

// Pieces from start to the next grid line, then line to line, the last cut at end; a last piece shorter than a
// quarter of the step joins the one before it. Empty when start >= end or step < 1.
std::vector<ChordTiming> harmonySegments(std::int64_t start, std::int64_t end, std::int64_t step);

} // namespace brovane::chord_pads
