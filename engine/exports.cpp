// The exported functions: argument checks, then the engine's state and threads. Nothing is thrown across them.

#include "engine/asio.h"
#include "engine/bv_api.h"
#include "engine/decode.h"
#include "engine/device.h"
#include "engine/editor.h"
#include "engine/engine_state.h"
#include "engine/host_thread.h"
#include "engine/offline_render.h"
#include "engine/pipeline.h"
#include "platform/text.h"

#include <cstdlib>
#include <thread>

namespace brovane::engine {
namespace {

// The library's one engine. Unloading the library stops the device's thread and then the host thread, so no
// thread is left running in unmapped code.
struct Engine {
    // Members are destroyed in reverse order: editors first, then host, whose destructor joins its
    // thread, and state last. A task still queued at that point can therefore still use the state,
    // so state must stay declared before host.
    EngineState state;
    HostThread host;
    EditorSystem editors{state, host};

    // The body runs before any member is destroyed, so the host thread can still take the teardown
    // task here.
    ~Engine()
    {
        // Slots are filled through bv_load, which starts the host thread. If it was never started
        // there is nothing to tear down, and asking it to run a task would start it during
        // unloading.
        if (host.started())
            host.runOnHostThread([this] {
                for (auto& slot : state.slots) {
                    std::unique_ptr<PluginSlot> held;
                    {
                        std::lock_guard lock(state.slotsLock);
                        // Moving the slot out under the lock leaves the table entry empty, so the
                        // audio thread no longer finds it. The teardown follows after the lock is
                        // released, so a slow plug-in does not hold up whoever waits for the lock.
                        held = std::move(slot);
                    }
                    teardownSlot(std::move(held));
                }
                return 0;
            });
        // Outside the condition, so the device is also closed when no host task ever ran.
        closeDevice(state);
    }
};

Engine engine;

// Turns a C++ exception from the body into the fallback value. Result is named by the caller, as
// the body's own return type may differ and is converted to it.
template <typename Result, typename Body> Result guarded(Result fallback, Body&& body) noexcept
{
    try {
        return body();
    }
    catch (...) {
        return fallback;
    }
}

bool validRing(std::int32_t ring)
{
    return ring >= 0 && ring < kRingCount;
}
// Slot numbers run from 0 to 16: slot 0 plus one slot for each of the 16 MIDI channels, see
// bv_midi.
bool validSlot(std::int32_t slot)
{
    return slot >= 0 && slot < kSlotCount;
}

// A null pointer and an empty text look the same afterwards. For the class name of bv_load, both
// select the module's first instrument class.
std::string textIn(const char16_t* text)
{
    return text == nullptr ? std::string() : brovane::platform::utf16ToUtf8(text);
}

// Closes the device when no ring and no slot needs it any more (host thread).
void closeDeviceWhenIdle()
{
    // Held over both the check and the close, as bv_stream_open holds it from opening a ring to
    // starting the device.
    std::lock_guard lock(engine.state.deviceLock);
    if (!deviceNeeded(engine.state))
        closeDevice(engine.state);
}

} // namespace
} // namespace brovane::engine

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
        // Capturing the local config by reference works because runOnHostThread blocks until the
        // task has run.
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
        // The list is built anew for this call, so an index taken from an earlier bv_asio_count
        // may be past its end and then yields 0.
        const auto drivers = listAsioDrivers();
        if (static_cast<std::size_t>(index) >= drivers.size())
            return 0;
        brovane::platform::copyText(drivers[static_cast<std::size_t>(index)].name, buffer, capacity);
        return 1;
    });
}

BV_EXPORT std::int32_t bv_asio_on()
{
    return engine.state.asioActive.load() ? 1 : 0;
}

// While the device is stopped this is 0, whatever buffer size was stored last.
BV_EXPORT std::int32_t bv_asio_frames()
{
    return engine.state.running.load() ? engine.state.asioBufferFrames.load() : 0;
}

BV_EXPORT std::int32_t bv_asio_panel()
{
    if (!engine.state.asioActive.load())
        return 0;
    // Only leaves a request in the state. A result of 1 means the request was stored, not that the
    // panel is on screen.
    engine.state.asioPanelRequest.store(true);
    return 1;
}

BV_EXPORT std::int32_t bv_exclusive()
{
    return engine.state.running.load() && engine.state.exclusiveActive.load() ? 1 : 0;
}

// Unlike its neighbours, this does not look at running, so it returns the stored rate whatever the
// device is doing.
BV_EXPORT std::int32_t bv_rate()
{
    return engine.state.deviceRate.load();
}

BV_EXPORT float bv_latency()
{
    return engine.state.running.load() ? engine.state.latencyMs.load() : 0.0f;
}

// The result -1 means that no count is available: the device is stopped or does not report xruns.
BV_EXPORT std::int32_t bv_xruns()
{
    if (!engine.state.running.load() || !engine.state.xrunsReported.load())
        return -1;
    // Keeping the low 31 bits makes the result non-negative, so a large count cannot be mistaken
    // for -1. For example, 0x80000005 is returned as 5.
    return static_cast<std::int32_t>(engine.state.deviceXruns.load() & 0x7FFFFFFF);
}

// The size of the latest device request, which runBlockPipeline stores before it splits the
// request into chunks.
BV_EXPORT std::int32_t bv_pull_frames()
{
    return engine.state.running.load() ? engine.state.pullFrames.load() : 0;
}

BV_EXPORT std::int32_t bv_since_pull_us()
{
    return sinceLastPullUs(engine.state);
}

// Reading resets the peak, so two callers polling it would each see only part of the maxima.
BV_EXPORT float bv_peak()
{
    return takePeak(engine.state);
}

// The pipeline loads the gain once per chunk, so a change takes effect at a chunk boundary,
// without a ramp.
BV_EXPORT void bv_master(float gain)
{
    setMasterGain(engine.state, gain);
}

BV_EXPORT void bv_silent(std::int32_t on)
{
    engine.state.silent.store(on != 0 ? 1 : 0);
}

// A null callback or context switches the mixing off and returns 0, which is also the result after
// an exception.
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
                // The lowest free ring wins: with rings 0 and 1 open, the result is 2. With all of
                // them open, the loop ends and the result is -1.
                if (ring.isOpen())
                    continue;
                ring.open();
                if (ensureDeviceRunning(state) != 0) {
                    // Without this, a failed start would leave the ring marked open with no caller
                    // knowing its number, and it would be lost to later calls.
                    ring.close();
                    return -1;
                }
                return i;
            }
            return -1;
        });
    });
}

// Runs on the caller's thread without going through the host thread, so a long host task such as
// loading a plug-in does not delay it.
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
    // Closed before the task is queued, so the idle check on the host thread no longer counts this
    // ring.
    engine.state.rings[static_cast<std::size_t>(ring)].close();
    guarded<int>(0, [] {
        return engine.host.runOnHostThread([] {
            closeDeviceWhenIdle();
            return 0;
        });
    });
}

// Returns -1 for a bad slot number, 3 when an exception was caught, and otherwise the code from
// loadPlugin, where 0 is success.
BV_EXPORT std::int32_t bv_load(std::int32_t slot, const char16_t* path, const char16_t* className, char16_t* error,
                               std::int32_t capacity)
{
    if (!validSlot(slot))
        return -1;
    return guarded<std::int32_t>(3, [&] {
        const std::string file = textIn(path);
        const std::string name = textIn(className);
        std::u16string text;
        const int code = engine.host.runOnHostThread([&] { return loadPlugin(engine.state, slot, file, name, text); });
        // Copied on success as well, so the buffer reflects this call and not an earlier failure.
        brovane::platform::copyText(text, error, capacity);
        return code;
    });
}

BV_EXPORT void bv_unload(std::int32_t slot)
{
    if (!validSlot(slot))
        return;
    guarded<int>(0, [&] {
        return engine.host.runOnHostThread([&] {
            std::unique_ptr<PluginSlot> held;
            {
                std::lock_guard lock(engine.state.slotsLock);
                held = std::move(engine.state.slots[static_cast<std::size_t>(slot)]);
            }
            // An empty slot passes a null pointer here. The idle check comes after the teardown,
            // when the table no longer holds the slot.
            teardownSlot(std::move(held));
            closeDeviceWhenIdle();
            return 0;
        });
    });
}

BV_EXPORT std::int32_t bv_list(const char16_t* path, char16_t* buffer, std::int32_t capacity)
{
    return guarded<std::int32_t>(-1, [&] {
        const std::string file = textIn(path);
        std::u16string names;
        const int count = engine.host.runOnHostThread([&] { return listInstrumentClasses(file, names); });
        // When the module cannot be loaded, the caller's buffer is left as it was.
        if (count >= 0)
            brovane::platform::copyText(names, buffer, capacity);
        return count;
    });
}

BV_EXPORT std::int32_t bv_name(std::int32_t slot, char16_t* buffer, std::int32_t capacity)
{
    if (!validSlot(slot))
        return 0;
    return guarded<std::int32_t>(0, [&] {
        // Held until the name is copied. bv_unload needs the same lock to take the slot out, so
        // the slot cannot be destroyed in between.
        std::lock_guard lock(engine.state.slotsLock);
        const auto& held = engine.state.slots[static_cast<std::size_t>(slot)];
        if (!held)
            return 0;
        brovane::platform::copyText(held->name, buffer, capacity);
        return 1;
    });
}

BV_EXPORT std::int32_t bv_program_name(std::int32_t slot, char16_t* buffer, std::int32_t capacity)
{
    if (!validSlot(slot) || buffer == nullptr || capacity <= 0)
        return 0;
    // Ends the text at once, so each later return of 0 leaves an empty string in the buffer.
    buffer[0] = 0;
    return guarded<std::int32_t>(0, [&] {
        std::u16string name;
        // A host task can return only an int, so the name comes back through the captured
        // variable, and the 0 is ignored.
        engine.host.runOnHostThread([&] {
            name = readProgramName(engine.state, slot);
            return 0;
        });
        if (name.empty())
            return 0;
        brovane::platform::copyText(name, buffer, capacity);
        return 1;
    });
}

BV_EXPORT std::int32_t bv_show(std::int32_t slot)
{
    if (!validSlot(slot))
        return 0;
    return guarded<std::int32_t>(0, [&] {
        return engine.host.runOnHostThread(
            [&] { return engine.editors.openEditor(slot, engine.state.silent.load() != 0); });
    });
}

BV_EXPORT std::int32_t bv_editor_open(std::int32_t slot)
{
    if (!validSlot(slot))
        return 0;
    // Answers from the caller's thread. The lock keeps the slot in place while its window is read,
    // and a non-zero window counts as open.
    std::lock_guard lock(engine.state.slotsLock);
    const auto& held = engine.state.slots[static_cast<std::size_t>(slot)];
    return held && held->window.load() != 0 ? 1 : 0;
}

BV_EXPORT void bv_close_editor(std::int32_t slot)
{
    if (!validSlot(slot))
        return;
    guarded<int>(0, [&] {
        return engine.host.runOnHostThread([&] {
            // Looked up on the host thread, where bv_unload also empties slots. The two tasks run
            // one after the other, so the slot stays valid while its editor closes.
            if (auto& held = engine.state.slots[static_cast<std::size_t>(slot)])
                closeEditor(*held);
            return 0;
        });
    });
}

BV_EXPORT void bv_midi(std::int32_t status, std::int32_t data1, std::int32_t data2)
{
    guarded<int>(0, [&] {
        const auto s = static_cast<std::uint8_t>(status & 0xFF);
        std::lock_guard lock(engine.state.slotsLock);
        // The low four bits of the status are the channel, and channel c belongs to slot c + 1.
        // Status 0x93 goes to slot 4, and if that is empty, to slot 0. The sum is at most 16, so
        // it needs no range check.
        PluginSlot* target = engine.state.slots[static_cast<std::size_t>((s & 0x0F) + 1)].get();
        if (target == nullptr)
            target = engine.state.slots[0].get();
        if (target != nullptr)
            queueMidi(*target, s, static_cast<std::uint8_t>(data1 & 0xFF), static_cast<std::uint8_t>(data2 & 0xFF));
        return 0;
    });
}

BV_EXPORT void bv_all_off()
{
    guarded<int>(0, [] {
        std::lock_guard lock(engine.state.slotsLock);
        for (auto& slot : engine.state.slots) {
            // Sends controller 123, All Notes Off, on each of the 16 channels (0xB0 to 0xBF). An
            // empty slot ends the loop before its first pass. The messages are only queued, so
            // notes stop when the slot next drains its queue.
            for (int channel = 0; slot && channel < 16; ++channel)
                queueMidi(*slot, static_cast<std::uint8_t>(0xB0 + channel), 123, 0);
        }
        return 0;
    });
}

BV_EXPORT std::int32_t bv_render_note(std::int32_t slot, std::int32_t note, std::int32_t velocity,
                                      std::int32_t lengthFrames, std::int32_t totalFrames, std::int32_t sampleRate,
                                      float* out)
{
    // Checked on the caller's thread, so bad arguments are refused without waiting for the host
    // thread. Velocity and length are not part of this check and go to the renderer as given.
    if (checkRenderArguments(slot, out, note, totalFrames, sampleRate, false, nullptr, 0) != 0)
        return -1;
    return guarded<std::int32_t>(-3, [&] {
        return engine.host.runOnHostThread([&] {
            return renderOfflineNote(engine.state, slot, note, velocity, lengthFrames, totalFrames, sampleRate, out,
                                     nullptr, 0);
        });
    });
}

BV_EXPORT std::int32_t bv_render_note2(std::int32_t slot, std::int32_t note, std::int32_t velocity,
                                       std::int32_t lengthFrames, std::int32_t totalFrames, std::int32_t sampleRate,
                                       const std::int32_t* events, std::int32_t eventCount, float* out)
{
    // Passing true includes the event list and its count in the check; the rest of the call
    // matches bv_render_note.
    if (checkRenderArguments(slot, out, note, totalFrames, sampleRate, true, events, eventCount) != 0)
        return -1;
    return guarded<std::int32_t>(-3, [&] {
        return engine.host.runOnHostThread([&] {
            return renderOfflineNote(engine.state, slot, note, velocity, lengthFrames, totalFrames, sampleRate, out,
                                     events, eventCount);
        });
    });
}

// On success the caller owns the samples and releases them with bv_free. The frame count is the
// number of values divided by the channels: 96000 values in two channels are 48000 frames.
BV_EXPORT std::int32_t bv_decode(const char16_t* path, float** samples, std::int64_t* frames, std::int32_t* sampleRate,
                                 std::int32_t* channels, char16_t* error, std::int32_t capacity)
{
    // Cleared before the arguments are checked, so after any failure the caller holds null, which
    // bv_free accepts.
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
            // An exception leaving a thread's function ends the process, and the surrounding
            // guarded call cannot catch it on another thread. It is therefore turned into an error
            // text here.
            try {
                decodeAudioFile(file, result);
            }
            catch (...) {
                result.error = u"Deshifrimi dështoi.";
            }
        });
        // After the join the decoder thread is gone, so result can be read without a lock.
        decoder.join();
        if (!result.error.empty()) {
            // A failed decode may have left a buffer behind. It is released here, since the caller
            // is never given the pointer.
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

BV_EXPORT void bv_free(float* samples)
{
    // Freed inside the library, so the memory goes back to the same C runtime that bv_decode uses.
    // Null is ignored.
    std::free(samples);
}
