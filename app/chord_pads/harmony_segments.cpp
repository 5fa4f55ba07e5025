/*
 * Walks from grid line to grid line and folds a short tail into its neighbour, so the pieces cover
 * the span without gaps.
 */
#include "app/chord_pads/harmony_segments.h"

#include <algorithm>

namespace brovane::chord_pads {

std::vector<ChordTiming> harmonySegments(std::int64_t start, std::int64_t end, std::int64_t step)
{
    std::vector<ChordTiming> out;
    if (start >= end || step < 1)
        return out;
    for (std::int64_t tick = start; tick < end;) {
        const std::int64_t line = (tick / step + 1) * step;
        const std::int64_t next = std::min(line, end);
        out.push_back({tick, next - tick});
        tick = next;
    }
    // From 100 to 800 by 384, the tail of 32 is under 96, so the piece from 384 grows to 416.
    if (out.size() >= 2 && out.back().length < step / 4) {
        const std::int64_t last = out.back().length;
        out.pop_back();
        out.back().length += last;
    }
    return out;
}

} // namespace brovane::chord_pads
