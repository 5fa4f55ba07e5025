// Where a loop is cut: attacks found in it, any list of start frames brought to its canonical form, and the loop
// together with its slices and the keys they will sound on.
#pragma once

#include "app/style_ops/time_slice/loop_audio.h"

#include <cstdint>
#include <span>
#include <vector>

namespace brovane::style_ops {

// A Sound's keys 1..127 hold one slice each at most.
inline constexpr std::size_t kMaxSlices = 127;

// 0, then every distinct point strictly inside the loop, ascending, the first kMaxSlices kept.
std::vector<std::int64_t> normalizeSlicePoints(std::span<const std::int64_t> points, std::int64_t frames);

// Start frames of the loop's attacks, beginning with 0, not yet normalised. The sensitivity runs from 0 (only the
// strongest hits) to 1 (the faintest); values outside act as the nearest end.
std::vector<std::int64_t> detectSlicePoints(const LoopAudio& loop, double sensitivity);

struct SlicedAudio {
    LoopAudio audio;
    // Ascending, first 0, all below the frame count, at most kMaxSlices.
    std::vector<std::int64_t> starts;

    std::size_t sliceCount() const { return starts.size(); }
    std::int64_t sliceEnd(std::size_t slice) const;
    std::span<const std::int16_t> sliceSamples(std::size_t channel, std::size_t slice) const;
    // The key of slice 0; the others follow on consecutive keys, the highest at most 127.
    int firstKey() const;
};

} // namespace brovane::style_ops
