#pragma once
// The built-in strip presets of the synth's parts: a name, the colour its tile is drawn in and the strip values,
// read with MixerStrip::applyJson (a key left out takes its default, so a preset replaces the whole strip and
// clears the third insert). The mixer shows them as tiles in this order; the factory performances name them.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::synth_model {

struct FactoryStripPreset {
    std::string name;
    std::uint32_t colour = 0; // opaque 0xRRGGBB
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
};

// The 28 presets in tile order (the mixer's strip preset tiles, its stripFactoryPresets, are this table).
const std::vector<FactoryStripPreset>& factoryStripPresets();
// The preset of that exact name, or none.
const FactoryStripPreset* findFactoryStripPreset(std::string_view name);

} // namespace brovane::synth_model
