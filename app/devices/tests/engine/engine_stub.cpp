// A stand-in engine library with the exports the binding calls, scripted through stub_state().
// Built twice: whole, and without the exports the binding may do without (ENGINE_STUB_PARTIAL).
#include "app/devices/tests/engine/engine_stub.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
EngineStubState state;
// Plug-in loads come from workers while the test reads slot names.
std::mutex slotsLock;

void toAscii(const char16_t* text, char* out, std::size_t capacity)
{
    std::size_t i = 0;
    for (; text != nullptr && text[i] != 0 && i + 1 < capacity; ++i)
        out[i] = static_cast<char>(text[i]);
    out[i] = 0;
}

std::int32_t copyOut(const char* text, char16_t* buffer, std::int32_t capacity)
{
    if (buffer == nullptr || capacity < 1)
        return 0;
    // The texts are UTF-8 and the library answers in UTF-16, as the real one does (up to three-byte sequences).
    std::int32_t out = 0;
    for (const auto* in = reinterpret_cast<const unsigned char*>(text); *in != 0 && out + 1 < capacity; ++out) {
        char32_t c = *in++;
        const int more = c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= more == 2 ? 0x0F : more == 1 ? 0x1F : 0xFF;
        for (int k = 0; k < more && (*in & 0xC0) == 0x80; ++k)
            c = (c << 6) | (*in++ & 0x3F);
        buffer[out] = static_cast<char16_t>(c);
    }
    buffer[out] = 0;
    return 1;
}
} // namespace

STUB_EXPORT EngineStubState* stub_state()
{
    return &state;
}

STUB_EXPORT std::int32_t bv_audio_config(const char16_t* device, std::int32_t rate, std::int32_t frames,
                                         std::int32_t bits, std::int32_t exclusive)
{
    ++state.configCalls;
    toAscii(device, state.device, sizeof state.device);
    state.rate = rate;
    state.frames = frames;
    state.bits = bits;
    state.exclusive = exclusive;
    return 0;
}
STUB_EXPORT void bv_silent(std::int32_t on)
{
    state.silentValue = on;
    ++state.silentCalls;
}
STUB_EXPORT std::int32_t bv_stream_open()
{
    ++state.openCalls;
    if (state.failAll ||
        (state.failPrefix[0] != 0 && std::strncmp(state.device, state.failPrefix, std::strlen(state.failPrefix)) == 0))
        return -1;
    state.ringOpen = 1;
    return 0;
}
STUB_EXPORT std::int32_t bv_stream_write(std::int32_t ring, const std::int16_t* frames, std::int32_t count)
{
    if (ring != 0 || !state.ringOpen)
        return 0;
    ++state.writes;
    const int taken = std::min({count, state.capacity - state.fill, state.acceptLimit});
    std::memcpy(state.lastBlock, frames, sizeof(std::int16_t) * 2 * static_cast<std::size_t>(std::min(count, 128)));
    state.fill += std::max(taken, 0);
    return std::max(taken, 0);
}
STUB_EXPORT std::int32_t bv_stream_fill(std::int32_t ring)
{
    return ring == 0 ? state.fill : 0;
}
STUB_EXPORT std::int32_t bv_stream_under(std::int32_t ring)
{
    return ring == 0 ? state.underruns : 0;
}
STUB_EXPORT void bv_stream_close(std::int32_t ring)
{
    if (ring == 0) {
        ++state.closeCalls;
        state.ringOpen = 0;
    }
}
STUB_EXPORT std::int32_t bv_xruns()
{
    return state.xruns;
}
STUB_EXPORT float bv_latency()
{
    return state.latencyMs;
}
STUB_EXPORT std::int32_t bv_exclusive()
{
    return state.exclusiveActive;
}
STUB_EXPORT std::int32_t bv_name(std::int32_t slot, char16_t* buffer, std::int32_t capacity)
{
    std::lock_guard lock(slotsLock);
    if (slot < 0 || slot > 16 || state.slotNames[slot][0] == 0)
        return 0;
    copyOut(state.slotNames[slot], buffer, capacity);
    return 1;
}
STUB_EXPORT void bv_midi(std::int32_t status, std::int32_t data1, std::int32_t data2)
{
    if (state.midiCount < 64) {
        state.midi[state.midiCount][0] = status & 0xFF;
        state.midi[state.midiCount][1] = data1 & 0xFF;
        state.midi[state.midiCount][2] = data2 & 0xFF;
        ++state.midiCount;
    }
}
STUB_EXPORT void bv_all_off()
{
    ++state.allOffCalls;
}
STUB_EXPORT std::int32_t bv_load(std::int32_t slot, const char16_t* path, const char16_t* cls, char16_t* error,
                                 std::int32_t capacity)
{
    std::lock_guard lock(slotsLock);
    ++state.loadCalls;
    state.loadSlot = slot;
    toAscii(path, state.loadPath, sizeof state.loadPath);
    toAscii(cls, state.loadClass, sizeof state.loadClass);
    copyOut(state.loadResult == 0 ? "" : state.loadError, error, capacity);
    if (state.loadResult == 0 && slot >= 0 && slot <= 16)
        std::snprintf(state.slotNames[slot], sizeof state.slotNames[slot], "%s",
                      state.loadClass[0] != 0 ? state.loadClass : "Plugin");
    return state.loadResult;
}

#ifndef ENGINE_STUB_PARTIAL
STUB_EXPORT std::int32_t bv_asio_on()
{
    return state.asioOn;
}
STUB_EXPORT std::int32_t bv_asio_frames()
{
    return state.asioFrames;
}
STUB_EXPORT std::int32_t bv_asio_count()
{
    return state.asioCount;
}
STUB_EXPORT std::int32_t bv_asio_name(std::int32_t index, char16_t* buffer, std::int32_t capacity)
{
    if (index < 0 || index >= state.asioCount || index == state.asioNameRefused)
        return 0;
    return copyOut(state.asioNames[index], buffer, capacity);
}
STUB_EXPORT std::int32_t bv_since_pull_us()
{
    return state.sincePullUs;
}
STUB_EXPORT std::int32_t bv_pull_frames()
{
    return state.pullFrames;
}
STUB_EXPORT void bv_master(float gain)
{
    ++state.masterCalls;
    state.master = gain;
}
STUB_EXPORT std::int32_t bv_program_name(std::int32_t slot, char16_t* buffer, std::int32_t capacity)
{
    if (slot < 0 || slot > 16 || buffer == nullptr || capacity <= 0)
        return 0;
    buffer[0] = 0;
    if (state.programNames[slot][0] == 0)
        return 0;
    return copyOut(state.programNames[slot], buffer, capacity);
}
#endif
