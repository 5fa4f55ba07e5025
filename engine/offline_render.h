#pragma once
// Rendering one note of a loaded slot offline, on the host thread, with the slot taken out of the live mix.

#include "engine/engine_state.h"

#include <cstdint>

namespace brovane::engine {

struct RenderContext {
    PluginSlot* slot = nullptr;
    int slotIndex = 0;
    double sampleRate = 48000.0;
    std::uint64_t position = 0;
    bool going = true; // cleared when the plug-in throws or faults
};

// Processes one block of f frames; stores it at `destination` (interleaved stereo) when given. Returns the block's
// peak over its finite samples; frames holding an infinite or not-a-number sample are not stored.
float processSlotBlock(RenderContext& context, std::int32_t frames, float* destination);
// All notes off on the 16 channels, then blocks until the instrument is quiet.
void silenceSlot(RenderContext& context);
// The argument-checked body of the render exports: totalFrames, -2 or -3.
std::int32_t renderOfflineNote(EngineState& state, int slotIndex, int note, int velocity, std::int32_t lengthFrames,
                               std::int32_t totalFrames, std::int32_t sampleRate, float* out,
                               const std::int32_t* events, std::int32_t eventCount);
// The checks of the render exports in their order: 0 when the arguments may be rendered, else -1.
std::int32_t checkRenderArguments(int slotIndex, const float* out, int note, std::int32_t totalFrames,
                                  std::int32_t sampleRate, bool withEvents, const std::int32_t* events,
                                  std::int32_t eventCount);

} // namespace brovane::engine
