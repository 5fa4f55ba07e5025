#pragma once
// The built-in maqam scales as cent offsets: which degrees above the tonic are lowered and by how much, and the
// tonic each scale starts on. The synth's microtuner and the organ pilot both tune by this one table.
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::synth_model {

struct MaqamPreset {
    std::string_view name;
    std::vector<std::pair<int, int>> offsets; // (semitones above the tonic, cents)
    std::optional<int> tonic;                 // the tonic the preset brings, when it brings one
};
// In the order the scale lists show them, "Equal" first.
const std::vector<MaqamPreset>& maqamPresets();
const MaqamPreset* findMaqamPreset(std::string_view name);

// Twelve cents offsets, C first, for a preset on a tonic; all 0 for a name that is no preset.
std::vector<int> maqamCentsTable(std::string_view preset, int tonic);

} // namespace brovane::synth_model
