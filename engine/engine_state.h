#pragma once
// The library-wide state of the engine: device status, mix controls, the fast engine and the rings.
//
// Lock order: device lock before slots lock; the fast-engine lock is never held while another lock is taken.
// The device's thread takes the slots lock and the fast-engine lock, never the device lock.

#include "engine/bv_api.h"
#include "engine/plugin_slot.h"
#include "engine/stream_ring.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace brovane::engine {

inline constexpr int kSlotCount = 17;
inline constexpr int kRingCount = 4;
inline constexpr int kMaxChunk = 4096;

struct DeviceConfig {
    std::u16string deviceName; // empty: the default endpoint; "ASIO: " + name: that ASIO driver
    std::int32_t sampleRate = 48000;
    std::int32_t bufferFrames = 512;
    std::int32_t bitDepth = 16;
    bool exclusive = false;

    bool operator==(const DeviceConfig&) const = default;
};

struct FastEngine {
    std::mutex lock;
    BvRenderCallback callback = nullptr;
    void* context = nullptr;
    std::atomic<bool> enabled{false};
    std::array<std::int16_t, 2 * kMaxChunk> buffer{};
};

// The mix buffers and frame counter of one device open, made before the first block.
struct MixBuffers {
    std::array<float, kMaxChunk> left{};
    std::array<float, kMaxChunk> right{};
    std::uint64_t frameCounter = 0;
};

struct EngineState {
    std::array<std::unique_ptr<PluginSlot>, kSlotCount> slots;
    std::mutex slotsLock;

    DeviceConfig config;
    std::recursive_mutex deviceLock;
    std::thread audioThread;

    std::atomic<bool> running{false};
    std::atomic<std::int32_t> deviceRate{0};
    std::atomic<bool> exclusiveActive{false};
    std::atomic<bool> asioActive{false};
    std::atomic<std::int32_t> asioBufferFrames{0};
    std::atomic<float> latencyMs{0.0f};
    // The device's own xruns over every device this library ran, and whether the running one tells of them.
    std::atomic<std::int64_t> deviceXruns{0};
    std::atomic<bool> xrunsReported{false};
    std::atomic<std::int32_t> pullFrames{0};
    std::atomic<std::int64_t> pullTime{0}; // clock ticks of the last device request; 0: none since the open
    std::atomic<float> peak{0.0f};
    std::atomic<float> masterGain{1.0f};
    std::atomic<std::int32_t> silent{0};
    std::atomic<bool> asioPanelRequest{false};
    std::atomic<bool> asioResetRequest{false};

    FastEngine fast;
    std::array<StreamRing, kRingCount> rings;
};

// The high-resolution clock behind the pull time, in ticks of clockFrequency() per second; never 0.
std::int64_t clockNow();
std::int64_t clockFrequency();

} // namespace brovane::engine
