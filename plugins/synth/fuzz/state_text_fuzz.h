#pragma once
// One fuzz case of the state text reader, shared by the libFuzzer entry and the seed replay of the tests: any
// bytes give a state whose values lie in their ranges, and that state's text reads back to the same text.

#include "plugins/synth/state_text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brovane::plugins::synth::fuzz {

inline bool within(float value, float low, float high)
{
    return value >= low && value <= high;
}

inline bool stateTextFuzzCase(const std::uint8_t* data, std::size_t size)
{
    const SynthState state = readStateText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (state.scaleIndex < 0 || state.scaleIndex > 5 || state.tonic < 0 || state.tonic > 11)
        return false;
    for (std::size_t c = 0; c < 16; ++c) {
        if (!within(state.volume[c], 0, 1.5f) || !within(state.glideTime[c], 0, 2) ||
            !within(state.sends[c].reverb, 0, 1) || !within(state.sends[c].delay, 0, 1) ||
            !within(state.sends[c].chorus, 0, 1))
            return false;
    }
    for (float cents : state.tuningCents) {
        if (!within(cents, -100, 100))
            return false;
    }
    for (float value : state.effectValues) {
        if (!within(value, 0, 1))
            return false;
    }
    const std::string text = writeStateText(state);
    return writeStateText(readStateText(text)) == text;
}

} // namespace brovane::plugins::synth::fuzz
