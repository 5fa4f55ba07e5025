#pragma once
// The ready presets of the synth's global effects (reverb and delay) and of its master bus. The mixer offers them
// (its tiles and its bus list) and the factory performances are built on them. One table each, in the order shown.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace brovane::synth_model {

// A reverb-and-delay preset: a partial effects map laid over the current (or default) effects, with the colour of
// its tile as opaque 0xRRGGBB. Presets with a synced delay carry no "delay": the time follows the tempo.
struct FactoryEffectsPreset {
    std::string name;
    std::uint32_t colour = 0;
    nlohmann::ordered_json values;
};

// A master bus preset: read with MasterBusSettings::applyJson, so every key it lacks takes its default.
struct FactoryBusPreset {
    std::string name;
    nlohmann::ordered_json values;
};

// The mixer names these effectFactoryPresets and masterBusFactoryPresets; they are the same tables.
const std::vector<FactoryEffectsPreset>& factoryEffectsPresets();
const std::vector<FactoryBusPreset>& factoryBusPresets();

// The preset of that exact name, or null.
const FactoryEffectsPreset* findFactoryEffectsPreset(const std::string& name);
const FactoryBusPreset* findFactoryBusPreset(const std::string& name);

} // namespace brovane::synth_model
