#pragma once
// A whole storable state of the synth: what a preset, the snapshot and the host's saved project keep. Bank,
// program, controller values and the playing notes are not part of it.

#include <array>
#include <cstdint>
#include <string>

namespace brovane::plugins::synth {

inline constexpr float defaultReverbSend = 40.0f / 127.0f;
// A channel's volume (CC7) before a host or a song moves it: 100, as General MIDI starts every channel and the app's
// engine does, so a note sounds as loud in both.
inline constexpr float defaultMidiVolume = 100.0f / 127.0f;
inline constexpr std::array<float, 9> defaultEffectValues{0.0f, 0.35f, 0.6f, 0.0f, 0.3f, 0.35f, 0.3f, 0.0f, 0.4f};

struct BuiltInScale {
    const char* name;
    std::array<float, 12> cents;
};
// The six scales a state names by position (scaleIndex).
inline constexpr std::array<BuiltInScale, 6> builtInScales{{
    {"Equal", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"Arabic (Rast)", {0, 0, 0, 0, -50, 0, 0, 0, 0, 0, 0, -50}},
    {"Bayati", {0, 0, -50, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"Pure Major", {0, 12, 4, 16, -14, -2, -10, 2, 14, -16, -4, -12}},
    {"Pure Minor", {0, 12, 4, 16, -14, -2, -10, 2, 14, -16, 18, -12}},
    {"Pythagorean", {0, -10, 4, -6, 8, -2, -12, 2, -8, 6, -4, 10}},
}};

struct ChannelSends {
    float reverb = defaultReverbSend;
    float delay = 0;
    float chorus = 0;
    bool operator==(const ChannelSends&) const = default;
};

struct SynthState {
    std::array<float, 16> volume{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::array<std::string, 16> soundKey;
    std::array<float, 16> glideTime{};
    std::array<bool, 16> glideOn{};
    std::array<ChannelSends, 16> sends{};
    std::int32_t scaleIndex = 0;
    std::int32_t tonic = 0;
    std::array<float, 12> tuningCents{};
    // The cents were given explicitly; without them a read state takes its scale's cents.
    bool hasTuning = false;
    std::array<float, 9> effectValues = defaultEffectValues;
    bool operator==(const SynthState&) const = default;
};

} // namespace brovane::plugins::synth
