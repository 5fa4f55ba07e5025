// The synth's settings as host parameters, and whole states applied, captured and handed to the audio thread.

#include "plugins/synth/voice_engine.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace brovane::plugins::synth {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// x times 127 to the nearest integer, halves away from zero.
std::int32_t midiValue(double value)
{
    return static_cast<std::int32_t>(std::lround(value * 127.0));
}

float unit(double value)
{
    return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

} // namespace

void Synth::applyParameter(std::int32_t id, double value)
{
    if (id >= 0 && id < channelCount * 16) {
        const int c = id / 16;
        ChannelSettings& channel = channels[static_cast<std::size_t>(c)];
        switch (id % 16) {
        case 0:
            channel.bankMsb.store(midiValue(value), relaxed);
            break;
        case 1:
            channel.bankLsb.store(midiValue(value), relaxed);
            break;
        case 2:
            channel.program.store(midiValue(value), relaxed);
            break;
        case 3:
            channel.midiVolume.store(static_cast<float>(value), relaxed);
            break;
        case 4:
            channel.expression.store(static_cast<float>(value), relaxed);
            break;
        case 5:
            channel.pan.store(static_cast<float>(2 * value - 1), relaxed);
            break;
        case 6: {
            const bool down = midiValue(value) >= 64;
            channel.sustain.store(down, relaxed);
            if (!down)
                releaseSustainedVoices(c);
            break;
        }
        case 7:
            channel.bendSemitones.store(static_cast<float>((value - 0.5) * 4), relaxed);
            break;
        case 8:
            if (value > 0)
                stopVoices(c);
            break;
        case 9:
            channel.glideOn.store(midiValue(value) >= 64, relaxed);
            break;
        case 10:
            channel.glideTime.store(static_cast<float>(2 * value * value), relaxed);
            break;
        case 11:
            channel.reverbSend.store(unit(value), relaxed);
            break;
        case 12:
            channel.delaySend.store(unit(value), relaxed);
            break;
        case 13:
            channel.chorusSend.store(unit(value), relaxed);
            break;
        default:
            break;
        }
        return;
    }
    if (id >= 256 && id <= 264)
        effectValues[static_cast<std::size_t>(id - 256)].store(unit(value), relaxed);
    else if (id == 265)
        presetRequest.exchange(midiValue(value) + 1);
    else if (id == 266 && value >= 0.5)
        snapshotRequest.exchange(true);
}

void Synth::applyState(SynthState& state)
{
    for (std::size_t c = 0; c < channels.size(); ++c) {
        ChannelSettings& channel = channels[c];
        channel.volume.store(state.volume[c], relaxed);
        channel.soundKey.swap(state.soundKey[c]);
        channel.glideTime.store(state.glideTime[c], relaxed);
        channel.glideOn.store(state.glideOn[c], relaxed);
        channel.reverbSend.store(state.sends[c].reverb, relaxed);
        channel.delaySend.store(state.sends[c].delay, relaxed);
        channel.chorusSend.store(state.sends[c].chorus, relaxed);
    }
    scaleIndex.store(state.scaleIndex, relaxed);
    tonic.store(state.tonic, relaxed);
    for (std::size_t d = 0; d < tuningCents.size(); ++d)
        tuningCents[d].store(state.tuningCents[d], relaxed);
    for (std::size_t e = 0; e < effectValues.size(); ++e)
        effectValues[e].store(state.effectValues[e], relaxed);
    stateGeneration.fetch_add(1);
}

SynthState Synth::captureState()
{
    std::lock_guard lock(stateLock);
    SynthState state;
    if (pendingState) {
        state = *pendingState;
    }
    else {
        for (std::size_t c = 0; c < channels.size(); ++c) {
            const ChannelSettings& channel = channels[c];
            state.volume[c] = channel.volume.load(relaxed);
            state.soundKey[c] = channel.soundKey;
            state.glideTime[c] = channel.glideTime.load(relaxed);
            state.glideOn[c] = channel.glideOn.load(relaxed);
            state.sends[c] = {channel.reverbSend.load(relaxed), channel.delaySend.load(relaxed),
                              channel.chorusSend.load(relaxed)};
        }
        state.scaleIndex = scaleIndex.load(relaxed);
        state.tonic = tonic.load(relaxed);
        for (std::size_t d = 0; d < tuningCents.size(); ++d)
            state.tuningCents[d] = tuningCents[d].load(relaxed);
        for (std::size_t e = 0; e < effectValues.size(); ++e)
            state.effectValues[e] = effectValues[e].load(relaxed);
    }
    state.hasTuning = true;
    return state;
}

void Synth::handOverState(SynthState state)
{
    auto fresh = std::make_unique<SynthState>(std::move(state));
    std::unique_ptr<SynthState> dropped;
    std::unique_ptr<SynthState> applied;
    {
        std::lock_guard lock(stateLock);
        dropped = std::move(pendingState);
        applied = std::move(retiredState);
        pendingState = std::move(fresh);
        pendingStateReady.exchange(true);
    }
    // The old records are freed here, outside the lock.
}

void Synth::applyPendingState()
{
    if (!pendingStateReady.load())
        return;
    std::unique_lock lock(stateLock, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    if (pendingState) {
        applyState(*pendingState);
        // retiredState is empty here: every hand-over empties it before it fills pendingState.
        retiredState = std::move(pendingState);
    }
    pendingStateReady.store(false);
}

void Synth::dropPendingState()
{
    std::unique_ptr<SynthState> dropped;
    std::lock_guard lock(stateLock);
    dropped = std::move(pendingState);
    pendingStateReady.store(false);
}

} // namespace brovane::plugins::synth
