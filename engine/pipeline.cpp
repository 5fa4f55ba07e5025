/*
 * Supplies the stages that runBlockPipeline applies to each chunk, plus the controls other threads
 * use to steer it. renderSlots must come first because it clears the buffers that the later stages
 * add to. Slots and the fast engine each have a lock, held while they render; gain and peak are
 * plain atomics.
 */
#include "engine/pipeline.h"

#include <chrono>

namespace brovane::engine {

std::int64_t clockNow()
{
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    // A reading of 0 is given as 1, so 0 never comes back as a time.
    return ticks == 0 ? 1 : static_cast<std::int64_t>(ticks);
}

std::int64_t clockFrequency()
{
    using Period = std::chrono::steady_clock::period;
    return static_cast<std::int64_t>(Period::den / Period::num);
}

void renderSlots(EngineState& state, float* left, float* right, std::int32_t m, std::uint64_t& frameCounter)
{
    std::fill_n(left, m, 0.0f);
    std::fill_n(right, m, 0.0f);
    // Held through all rendering, so loadPlugin cannot swap out a slot that is being processed.
    std::lock_guard lock(state.slotsLock);
    for (int i = 0; i < kSlotCount; ++i) {
        PluginSlot* slot = state.slots[static_cast<std::size_t>(i)].get();
        if (slot == nullptr || slot->crashed || slot->busyOffline || slot->processor == nullptr)
            continue;
        renderSlot(*slot, i, left, right, m, frameCounter);
    }
    frameCounter += static_cast<std::uint64_t>(m);
}

void mixStreamRings(EngineState& state, float* left, float* right, std::int32_t m)
{
    for (StreamRing& ring : state.rings)
        ring.mixInto(left, right, m);
}

void mixFastEngine(FastEngine& fast, float* left, float* right, std::int32_t m)
{
    if (!fast.enabled.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(fast.lock);
    // Tested again under the lock, as setFastEngine may have changed the pair since the check of
    // enabled.
    if (fast.callback == nullptr || fast.context == nullptr || m > kMaxChunk || m <= 0)
        return;
    // The buffer is not cleared: the callback writes all m frames.
    fast.callback(fast.context, fast.buffer.data(), m);
    const std::int16_t* buffer = fast.buffer.data();
    for (std::int32_t j = 0; j < m; ++j) {
        left[j] += buffer[2 * j] / 32768.0f;
        right[j] += buffer[2 * j + 1] / 32768.0f;
    }
}

std::int32_t setFastEngine(FastEngine& fast, BvRenderCallback callback, void* context)
{
    std::lock_guard lock(fast.lock);
    fast.callback = callback;
    fast.context = context;
    const bool on = callback != nullptr && context != nullptr;
    fast.enabled.store(on, std::memory_order_release);
    return on ? 1 : 0;
}

void setMasterGain(EngineState& state, float gain)
{
    // std::clamp would let a NaN through, since its comparisons are all false.
    if (std::isnan(gain))
        return;
    state.masterGain.store(std::clamp(gain, 0.0f, 1.5f), std::memory_order_relaxed);
}

void raisePeak(EngineState& state, float p)
{
    const float value = std::min(p, 1.0f);
    float stored = state.peak.load(std::memory_order_relaxed);
    // A failed exchange reloads stored: raising 0.5 to 0.8 while another thread stores 0.9 ends
    // the loop with 0.9 kept.
    while (value > stored && !state.peak.compare_exchange_weak(stored, value, std::memory_order_relaxed)) {
    }
}

float takePeak(EngineState& state)
{
    // Read and reset are one step, so a peak raised in between is not lost.
    return state.peak.exchange(0.0f, std::memory_order_relaxed);
}

} // namespace brovane::engine
