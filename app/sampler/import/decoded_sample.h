// What the audio readers hand to the importers and the sampler: one channel of 16-bit frames with what the file
// says about pitch and looping, and the engine decoder's multi-channel float audio.
#pragma once

#include "platform/media.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace brovane::sampler {

struct DecodedSample {
    std::vector<std::int16_t> samples;       // mono
    int sampleRate = 0;                      // as the file states it
    std::optional<std::pair<int, int>> loop; // frames, end exclusive
    int bitDepth = 0;                        // 32 or 64 for floats, 0 when the engine decoded the file
    std::optional<int> rootKey;              // 0..127
    int tuneCents = 0;
};

// The engine decoder's audio: interleaved floats at the file's rate.
using DecodedAudio = platform::DecodedAudio;

// Frames (already averaged over the channels, in -1..1 full-scale units or beyond) x 32767, rounded half away from
// zero and clamped to 16 bits.
std::int16_t fullScaleToInt16(double mean);

} // namespace brovane::sampler
