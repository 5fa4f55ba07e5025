#pragma once
// The block pipeline every device request runs: slots, stream rings, fast engine, master gain, peak.
// Nothing here allocates; the buffers exist before the first block.

#include "engine/engine_state.h"

#include <algorithm>
#include <cmath>

namespace brovane::engine {

// Clears left and right, then adds every active plug-in slot's output; advances the frame counter by m.
void renderSlots(EngineState& state, float* left, float* right, std::int32_t m, std::uint64_t& frameCounter);
void mixStreamRings(EngineState& state, float* left, float* right, std::int32_t m);
// Calls the registered render callback for m frames (at most 4096) and adds its output as value / 32768.
void mixFastEngine(FastEngine& fast, float* left, float* right, std::int32_t m);
// Registers the callback; 1 when both are non-null (mixing on), else 0 (mixing off). After it returns the
// previous callback is not called again.
std::int32_t setFastEngine(FastEngine& fast, BvRenderCallback callback, void* context);

// Clamped to 0..1.5; a gain that is not a number keeps the previous gain.
void setMasterGain(EngineState& state, float gain);
// Raises the stored peak to min(p, 1) when that is larger.
void raisePeak(EngineState& state, float p);
// Reads the peak and resets it to 0.
float takePeak(EngineState& state);

// One device request of n frames. `write(left, right, offset, frames)` stores each mixed chunk into the device's
// buffer; clipping happens there.
template <typename Writer> void runBlockPipeline(EngineState& state, MixBuffers& mix, std::int32_t n, Writer&& write)
{
    state.pullFrames.store(n, std::memory_order_relaxed);
    state.pullTime.store(clockNow(), std::memory_order_relaxed);
    float blockPeak = 0.0f;
    for (std::int32_t offset = 0; offset < n;) {
        const std::int32_t m = std::min(kMaxChunk, n - offset);
        float* left = mix.left.data();
        float* right = mix.right.data();
        renderSlots(state, left, right, m, mix.frameCounter);
        mixStreamRings(state, left, right, m);
        mixFastEngine(state.fast, left, right, m);
        const float gain = state.masterGain.load(std::memory_order_relaxed);
        if (gain != 1.0f) {
            for (std::int32_t j = 0; j < m; ++j) {
                left[j] *= gain;
                right[j] *= gain;
            }
        }
        for (std::int32_t j = 0; j < m; ++j)
            blockPeak = std::max({blockPeak, std::fabs(left[j]), std::fabs(right[j])});
        write(static_cast<const float*>(left), static_cast<const float*>(right), offset, m);
        offset += m;
    }
    raisePeak(state, blockPeak);
}

} // namespace brovane::engine
