/*
 * Renders one note into a caller's stereo buffer by driving a slot's processor block by block,
 * outside the live mix. renderOfflineNote claims the slot, silences it, plays the given events,
 * starts the note and stores the blocks, then silences the slot again and gives it back. One
 * RenderContext carries the sample position and the going flag through these steps; once
 * processSlotBlock clears going, the loops end and the remaining plug-in calls are skipped.
 */
#include "engine/offline_render.h"

#include <algorithm>
#include <cmath>

namespace brovane::engine {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr std::int32_t kBlock = 256;

// Gives a message to the slot; when its events do not all fit, the full list is played first so nothing is lost.
void feed(RenderContext& context, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    // midiToEvents returns false while the event list is full. Processing a block empties the
    // list, then the same message is tried again; a fault ends the loop.
    while (context.going && !midiToEvents(*context.slot, context.slotIndex != 0, status, data1, data2))
        processSlotBlock(context, kBlock, nullptr);
}

} // namespace

float processSlotBlock(RenderContext& context, std::int32_t frames, float* destination)
{
    PluginSlot& slot = *context.slot;
    slot.processContext.projectTimeSamples = static_cast<TSamples>(context.position);
    slot.processContext.continousTimeSamples = static_cast<TSamples>(context.position);
    ProcessData& data = slot.buffers.data;
    data.numSamples = frames;
    const int r = safeProcess(slot.processor, data);
    // Cleared after a failed block too, so no event is played twice.
    slot.eventList.clear();
    slot.parameterChanges.clear();
    context.position += static_cast<std::uint64_t>(frames);
    if (r == -1) {
        slot.crashed = true;
        context.going = false;
        return 0.0f;
    }
    const float* left = nullptr;
    const float* right = nullptr;
    if (r == 1 && data.numOutputs >= 1 && data.outputs[0].numChannels >= 1) {
        const AudioBusBuffers& bus = data.outputs[0];
        // A channel whose silence flag is set reads as zeros, whatever its buffer holds. A mono
        // bus feeds both sides.
        left = (bus.silenceFlags & 1) == 0 ? bus.channelBuffers32[0] : nullptr;
        if (bus.numChannels >= 2)
            right = (bus.silenceFlags & 2) == 0 ? bus.channelBuffers32[1] : nullptr;
        else
            right = left;
    }
    float peak = 0.0f;
    for (std::int32_t i = 0; i < frames; ++i) {
        const float a = left != nullptr ? left[i] : 0.0f;
        const float b = right != nullptr ? right[i] : 0.0f;
        // A skipped frame keeps what destination held before, which is the zero fill when
        // renderOfflineNote is the caller.
        if (!std::isfinite(a) || !std::isfinite(b))
            continue;
        peak = std::max({peak, std::fabs(a), std::fabs(b)});
        if (destination != nullptr) {
            destination[2 * i] = a;
            destination[2 * i + 1] = b;
        }
    }
    return peak;
}

void silenceSlot(RenderContext& context)
{
    // On a slot other than 0 all 16 messages map to channel 0: the first releases its marked notes
    // and the rest find none.
    for (int c = 0; c < 16; ++c)
        feed(context, static_cast<std::uint8_t>(0xB0 + c), 123, 0);
    // About one second at most: 48000 / 256 gives 187 blocks. The first three are not judged, then
    // two quiet blocks in a row end the wait, so it takes at least five.
    const int blocks = std::max(8, static_cast<int>(context.sampleRate) / kBlock);
    int quiet = 0;
    for (int b = 0; b < blocks && context.going; ++b) {
        const float peak = processSlotBlock(context, kBlock, nullptr);
        if (b < 3)
            continue;
        quiet = peak < 0.0001f ? quiet + 1 : 0;
        if (quiet == 2)
            break;
    }
}

std::int32_t checkRenderArguments(int slotIndex, const float* out, int note, std::int32_t totalFrames,
                                  std::int32_t sampleRate, bool withEvents, const std::int32_t* events,
                                  std::int32_t eventCount)
{
    // The length limit is 600 seconds, or 28,800,000 frames at 48000 Hz. Velocity and note length
    // are not tested here because renderOfflineNote clamps them.
    if (slotIndex < 0 || slotIndex >= kSlotCount || out == nullptr || note < 0 || note > 127 || totalFrames < 1 ||
        sampleRate < 8000 || sampleRate > 384000 ||
        static_cast<std::int64_t>(totalFrames) > static_cast<std::int64_t>(sampleRate) * 600)
        return -1;
    if (withEvents && (eventCount < 0 || eventCount > 64 || (eventCount > 0 && events == nullptr)))
        return -1;
    return 0;
}

std::int32_t renderOfflineNote(EngineState& state, int slotIndex, int note, int velocity, std::int32_t lengthFrames,
                               std::int32_t totalFrames, std::int32_t sampleRate, float* out,
                               const std::int32_t* events, std::int32_t eventCount)
{
    // midiToEvents turns a note-on with velocity 0 into a note-off, hence the minimum of 1. The
    // next clamp needs totalFrames to be at least 1, as checkRenderArguments ensures.
    velocity = std::clamp(velocity, 1, 127);
    lengthFrames = std::clamp(lengthFrames, 1, totalFrames);
    PluginSlot* slot = nullptr;
    {
        std::lock_guard lock(state.slotsLock);
        slot = state.slots[static_cast<std::size_t>(slotIndex)].get();
        if (slot == nullptr || slot->crashed || slot->busyOffline || slot->processor == nullptr)
            return -2;
        // renderSlots holds the same lock while it renders and skips busy slots, so from here on
        // the live mix leaves this processor alone and the lock can be released.
        slot->busyOffline = true;
    }
    const double oldRate = slot->processRate;
    const std::int32_t oldMode = slot->buffers.data.processMode;
    const bool rateChanged = std::fabs(oldRate - sampleRate) > 0.5;
    if (rateChanged)
        reconfigureSlot(*slot, kOffline, sampleRate);

    RenderContext context;
    context.slot = slot;
    context.slotIndex = slotIndex;
    context.sampleRate = sampleRate;
    // Filled first, so the frames after a fault stay silent.
    std::fill_n(out, 2 * static_cast<std::size_t>(totalFrames), 0.0f);
    silenceSlot(context);

    if (context.going && eventCount > 0 && events != nullptr) {
        for (std::int32_t k = 0; k < eventCount && context.going; ++k) {
            // Events are triples of status and two data bytes. Four blocks, 1024 frames, follow
            // each one before the next is sent.
            feed(context, static_cast<std::uint8_t>(events[3 * k] & 0xFF),
                 static_cast<std::uint8_t>(events[3 * k + 1] & 0x7F),
                 static_cast<std::uint8_t>(events[3 * k + 2] & 0x7F));
            for (int b = 0; b < 4 && context.going; ++b)
                processSlotBlock(context, kBlock, nullptr);
        }
        // 48000 / 2560 gives 18 blocks, 4608 frames or about a tenth of a second.
        const int settle = std::max(4, sampleRate / 2560);
        for (int b = 0; b < settle && context.going; ++b)
            processSlotBlock(context, kBlock, nullptr);
    }
    if (context.going)
        feed(context, 0x90, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity));

    for (std::int32_t s = 0; s < totalFrames && context.going; s += kBlock) {
        const std::int32_t length = std::min(kBlock, totalFrames - s);
        // A length of 1000 ends in the block at 768, at offset 232. A length equal to totalFrames
        // matches no block, and the closing silenceSlot releases the note instead.
        if (s <= lengthFrames && lengthFrames < s + length) {
            // The note-off keeps its place inside the block; the list is never full here, as the block before it
            // emptied it.
            Event event{};
            event.type = Event::kNoteOffEvent;
            event.sampleOffset = lengthFrames - s;
            event.noteOff.channel = 0;
            event.noteOff.pitch = static_cast<int16>(note);
            event.noteOff.velocity = 0.0f;
            event.noteOff.noteId = -1;
            event.noteOff.tuning = 0.0f;
            slot->eventList.addEvent(event);
            // This event does not pass through midiToEvents, so the mark is cleared here;
            // otherwise silenceSlot would release the note a second time.
            slot->noteTable[0][static_cast<std::size_t>(note)] = 0;
        }
        processSlotBlock(context, length, out + 2 * static_cast<std::size_t>(s));
    }
    if (context.going) {
        silenceSlot(context);
        if (rateChanged && context.going)
            reconfigureSlot(*slot, oldMode == kOffline ? kRealtime : oldMode, oldRate);
    }
    {
        std::lock_guard lock(state.slotsLock);
        slot->busyOffline = false;
    }
    // A fault during the closing silence also gives -3, although every block has been processed by
    // then.
    return context.going ? totalFrames : -3;
}

} // namespace brovane::engine
