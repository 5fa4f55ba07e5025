// The exported functions: argument checks, then the engine's state and threads. Nothing is thrown across them.

#include "engine/asio.h"
#include "engine/bv_api.h"
#include "engine/decode.h"
#include "engine/device.h"
#include "engine/engine_state.h"
#include "engine/host_thread.h"
#include "engine/pipeline.h"
#include "platform/text.h"

#include <cstdlib>
#include <thread>

namespace brovane::engine {
namespace {

// The library's one engine. Unloading the library stops the device's thread and then the host thread, so no
// thread is left running in unmapped code.
struct Engine {
    EngineState state;
    HostThread host;

    ~Engine() { closeDevice(state); }
};

Engine engine;

template <typename Result, typename Body>
Result guarded(Result fallback, Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

bool validRing(std::int32_t ring) { return ring >= 0 && ring < kRingCount; }

}  // namespace
}  // namespace brovane::engine

using namespace brovane::engine;

BV_EXPORT std::int32_t bv_audio_config(const char16_t* device, std::int32_t sampleRate, std::int32_t bufferFrames,
                                       std::int32_t bitDepth, std::int32_t exclusive)
{
    return guarded<std::int32_t>(-1, [&] {
        DeviceConfig config;
        config.deviceName = device == nullptr ? std::u16string() : std::u16string(device);
        config.sampleRate = sampleRate;
        config.bufferFrames = bufferFrames;
        config.bitDepth = bitDepth;
        config.exclusive = exclusive != 0;
        return engine.host.runOnHostThread([&] { return applyDeviceConfig(engine.state, config); });
    });
}

BV_EXPORT std::int32_t bv_asio_count()
{
    return guarded<std::int32_t>(0, [] { return static_cast<std::int32_t>(listAsioDrivers().size()); });
}

BV_EXPORT std::int32_t bv_asio_name(std::int32_t index, char16_t* buffer, std::int32_t capacity)
{
    return guarded<std::int32_t>(0, [&] {
        if (buffer == nullptr || capacity <= 0 || index < 0)
            return 0;
        const auto drivers = listAsioDrivers();
        if (static_cast<std::size_t>(index) >= drivers.size())
            return 0;
        brovane::platform::copyText(drivers[static_cast<std::size_t>(index)].name, buffer, capacity);
        return 1;
    });
}

BV_EXPORT std::int32_t bv_asio_on() { return engine.state.asioActive.load() ? 1 : 0; }

BV_EXPORT std::int32_t bv_asio_frames()
{
    return engine.state.running.load() ? engine.state.asioBufferFrames.load() : 0;
}

BV_EXPORT std::int32_t bv_asio_panel()
{
    if (!engine.state.asioActive.load())
        return 0;
    engine.state.asioPanelRequest.store(true);
    return 1;
}

BV_EXPORT std::int32_t bv_exclusive()
{
    return engine.state.running.load() && engine.state.exclusiveActive.load() ? 1 : 0;
}

BV_EXPORT std::int32_t bv_rate() { return engine.state.deviceRate.load(); }

BV_EXPORT float bv_latency() { return engine.state.running.load() ? engine.state.latencyMs.load() : 0.0f; }

BV_EXPORT std::int32_t bv_pull_frames() { return engine.state.running.load() ? engine.state.pullFrames.load() : 0; }

BV_EXPORT std::int32_t bv_since_pull_us() { return sinceLastPullUs(engine.state); }

BV_EXPORT float bv_peak() { return takePeak(engine.state); }

BV_EXPORT void bv_master(float gain) { setMasterGain(engine.state, gain); }

BV_EXPORT void bv_silent(std::int32_t on) { engine.state.silent.store(on != 0 ? 1 : 0); }

BV_EXPORT std::int32_t bv_fast_engine(BvRenderCallback callback, void* context)
{
    return guarded<std::int32_t>(0, [&] { return setFastEngine(engine.state.fast, callback, context); });
}

BV_EXPORT std::int32_t bv_stream_open()
{
    return guarded<std::int32_t>(-1, [] {
        return engine.host.runOnHostThread([] {
            EngineState& state = engine.state;
            std::lock_guard lock(state.deviceLock);
            for (std::int32_t i = 0; i < kRingCount; ++i) {
                StreamRing& ring = state.rings[static_cast<std::size_t>(i)];
                if (ring.isOpen())
                    continue;
                ring.open();
                if (ensureDeviceRunning(state) != 0) {
                    ring.close();
                    return -1;
                }
                return i;
            }
            return -1;
        });
    });
}

BV_EXPORT std::int32_t bv_stream_write(std::int32_t ring, const std::int16_t* frames, std::int32_t count)
{
    if (!validRing(ring))
        return 0;
    return engine.state.rings[static_cast<std::size_t>(ring)].write(frames, count);
}

BV_EXPORT std::int32_t bv_stream_fill(std::int32_t ring)
{
    if (!validRing(ring))
        return 0;
    return static_cast<std::int32_t>(engine.state.rings[static_cast<std::size_t>(ring)].queued());
}

BV_EXPORT std::int32_t bv_stream_under(std::int32_t ring)
{
    if (!validRing(ring))
        return 0;
    return static_cast<std::int32_t>(engine.state.rings[static_cast<std::size_t>(ring)].underruns());
}

BV_EXPORT void bv_stream_close(std::int32_t ring)
{
    if (!validRing(ring))
        return;
    engine.state.rings[static_cast<std::size_t>(ring)].close();
    guarded<int>(0, [] {
        return engine.host.runOnHostThread([] {
            std::lock_guard lock(engine.state.deviceLock);
            if (!deviceNeeded(engine.state))
                closeDevice(engine.state);
            return 0;
        });
    });
}

BV_EXPORT std::int32_t bv_decode(const char16_t* path, float** samples, std::int64_t* frames,
                                 std::int32_t* sampleRate, std::int32_t* channels, char16_t* error,
                                 std::int32_t capacity)
{
    if (samples != nullptr)
        *samples = nullptr;
    if (frames != nullptr)
        *frames = 0;
    if (path == nullptr || samples == nullptr || frames == nullptr || sampleRate == nullptr || channels == nullptr)
        return -1;
    return guarded<std::int32_t>(1, [&] {
        DecodeResult result;
        const std::string file = brovane::platform::utf16ToUtf8(path);
        // A thread of its own per call, so the decoder's set-up never depends on the caller's thread.
        std::thread decoder([&] {
            try {
                decodeAudioFile(file, result);
            } catch (...) {
                result.error = u"Deshifrimi dështoi.";
            }
        });
        decoder.join();
        if (!result.error.empty()) {
            std::free(result.samples);
            brovane::platform::copyText(result.error, error, capacity);
            return 1;
        }
        *samples = result.samples;
        *frames = result.count / result.channels;
        *sampleRate = result.sampleRate;
        *channels = result.channels;
        return 0;
    });
}

BV_EXPORT void bv_free(float* samples) { std::free(samples); }
