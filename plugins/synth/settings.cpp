// The synth's settings as host parameters, and whole states applied, captured and handed to the audio thread.

#include "plugins/synth/voice_engine.h"

#include <algorithm>
#include <cmath>
#include <memory>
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
        case 14:
            channel.modWheel.store(unit(value), relaxed);
            break;
        case 15:
            channel.pressure.store(unit(value), relaxed);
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

namespace {

// The numbers of a state into the synth's atomics.
void storeValues(Synth& synth, const SynthState& state)
{
    for (std::size_t c = 0; c < synth.channels.size(); ++c) {
        ChannelSettings& channel = synth.channels[c];
        channel.volume.store(state.volume[c], relaxed);
        channel.glideTime.store(state.glideTime[c], relaxed);
        channel.glideOn.store(state.glideOn[c], relaxed);
        channel.reverbSend.store(state.sends[c].reverb, relaxed);
        channel.delaySend.store(state.sends[c].delay, relaxed);
        channel.chorusSend.store(state.sends[c].chorus, relaxed);
    }
    synth.scaleIndex.store(state.scaleIndex, relaxed);
    synth.tonic.store(state.tonic, relaxed);
    for (std::size_t d = 0; d < synth.tuningCents.size(); ++d)
        synth.tuningCents[d].store(state.tuningCents[d], relaxed);
    for (std::size_t e = 0; e < synth.effectValues.size(); ++e)
        synth.effectValues[e].store(state.effectValues[e], relaxed);
}

} // namespace

void Synth::applyState(SynthState& state)
{
    storeValues(*this, state);
    std::lock_guard lock(stateLock);
    for (std::size_t c = 0; c < channels.size(); ++c) {
        channels[c].soundKey.swap(state.soundKey[c]);
        shadowKeys[c] = channels[c].soundKey;
    }
    stateGeneration.fetch_add(1);
}

SynthState Synth::captureState()
{
    SynthState state;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        const ChannelSettings& channel = channels[c];
        state.volume[c] = channel.volume.load(relaxed);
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
    state.hasTuning = true;
    std::lock_guard lock(stateLock);
    state.soundKey = shadowKeys;
    return state;
}

namespace {

// The writing side of the hand-over: keys still waiting are taken back and written over, so the audio thread gets
// one record; the record it gave back is freed. Every allocation and free happens on the caller's thread, outside
// the lock.
template <class Write> void handOverKeys(Synth& synth, Write write)
{
    auto fresh = std::make_unique<Synth::KeyHandOver>();
    std::unique_ptr<Synth::KeyHandOver> applied;
    std::lock_guard lock(synth.stateLock);
    std::unique_ptr<Synth::KeyHandOver> record(synth.pendingKeys.exchange(nullptr, std::memory_order_acq_rel));
    if (!record)
        record = std::move(fresh);
    write(*record);
    applied.reset(synth.retiredKeys.exchange(nullptr, std::memory_order_acq_rel));
    synth.pendingKeys.store(record.release(), std::memory_order_release);
}

} // namespace

void Synth::handOverState(const SynthState& state)
{
    storeValues(*this, state);
    handOverKeys(*this, [&](KeyHandOver& record) {
        for (std::size_t c = 0; c < shadowKeys.size(); ++c) {
            record.keys[c] = state.soundKey[c];
            record.set[c] = true;
            shadowKeys[c] = state.soundKey[c];
        }
        stateGeneration.fetch_add(1);
    });
}

void Synth::handOverSoundKey(int channel, std::string key)
{
    if (channel < 0 || channel >= channelCount)
        return;
    const auto c = static_cast<std::size_t>(channel);
    // The replaced text goes with the record, freed on a thread of this kind.
    handOverKeys(*this, [&](KeyHandOver& record) {
        shadowKeys[c] = key;
        record.keys[c].swap(key);
        record.set[c] = true;
    });
}

void Synth::applyPendingState()
{
    if (pendingKeys.load(std::memory_order_relaxed) == nullptr ||
        retiredKeys.load(std::memory_order_acquire) != nullptr)
        return;
    KeyHandOver* record = pendingKeys.exchange(nullptr, std::memory_order_acq_rel);
    if (record == nullptr)
        return;
    // Swapped, not copied: the old keys travel back in the record.
    for (std::size_t c = 0; c < channels.size(); ++c)
        if (record->set[c])
            channels[c].soundKey.swap(record->keys[c]);
    retiredKeys.store(record, std::memory_order_release);
}

void Synth::sweepHandOvers()
{
    std::unique_ptr<KeyHandOver> applied;
    std::lock_guard lock(stateLock);
    applied.reset(retiredKeys.exchange(nullptr, std::memory_order_acq_rel));
}

std::array<std::string, 16> Synth::soundKeysAsTheyWillBe()
{
    std::lock_guard lock(stateLock);
    return shadowKeys;
}

} // namespace brovane::plugins::synth
