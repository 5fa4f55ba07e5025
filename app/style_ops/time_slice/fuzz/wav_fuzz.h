// Fuzz case of the loop reader, shared by the libFuzzer entry and the test that replays the seeds.
#pragma once

#include "app/style_ops/time_slice/loop_audio.h"
#include "app/style_ops/time_slice/slice_points.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace brovane::style_ops {

// True when the bytes are refused with a LoopFormatError or read as a well-formed loop: one or two channels of one
// length, no more frames than the bytes hold unless resampled (then within the bound), written back and read again
// unchanged, and cut at ascending points inside it.
inline bool wavFuzzCase(const std::uint8_t* data, std::size_t size)
{
    LoopAudio loop;
    try {
        loop = readTimeSliceWav(std::span<const std::uint8_t>(data, size));
    }
    catch (const LoopFormatError&) {
        return true;
    }
    if (loop.channels.empty() || loop.channels.size() > 2 || loop.sampleRate <= 0)
        return false;
    for (const auto& channel : loop.channels) {
        if (channel.size() != loop.frameCount())
            return false;
    }
    if (loop.frameCount() > std::max<std::size_t>(size, kLoopMaxResampledFrames))
        return false;
    if (readTimeSliceWav(writeLoopWav(loop)).channels != loop.channels)
        return false;
    if (loop.frameCount() <= (1u << 20)) {
        const auto detected = detectSlicePoints(loop, 0.7);
        const auto points = normalizeSlicePoints(detected, static_cast<std::int64_t>(loop.frameCount()));
        if (detected.empty() || detected.front() != 0 || points.size() > kMaxSlices)
            return false;
        if (!std::is_sorted(points.begin(), points.end()))
            return false;
    }
    return true;
}

} // namespace brovane::style_ops
