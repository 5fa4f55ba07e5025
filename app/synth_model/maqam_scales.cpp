/*
 * Holds the maqam presets and turns one into cent offsets for the twelve pitch classes. Offsets
 * are stored by distance from the tonic, so a preset can be moved to another tonic.
 */
#include "app/synth_model/maqam_scales.h"

#include <algorithm>

namespace brovane::synth_model {

const std::vector<MaqamPreset>& maqamPresets()
{
    static const std::vector<MaqamPreset> presets = {
        {"Equal", {}, std::nullopt},
        {"Rast", {{4, -50}, {11, -50}}, 0},
        {"Bayati", {{2, -50}}, 2},
        {"Saba", {{2, -50}}, 2},
        {"Sikah", {{0, -50}, {7, -50}}, 4},
        {"Huzam", {{0, -50}, {7, -50}}, 4},
        {"Ushak", {{2, -50}}, 2},
        {"Hijaz", {}, 2},
        {"Hijazkar", {}, 0},
        {"Nahawand", {}, 0},
        {"Kurd", {}, 2},
        {"Ajam (Major)", {}, 0},
        {"Nikriz", {}, 0},
        {"Minor", {}, 9},
    };
    return presets;
}

const MaqamPreset* findMaqamPreset(std::string_view name)
{
    const auto& presets = maqamPresets();
    const auto it =
        std::find_if(presets.begin(), presets.end(), [name](const MaqamPreset& p) { return p.name == name; });
    // Points into the static table, so it stays valid for the rest of the run.
    return it != presets.end() ? &*it : nullptr;
}

std::vector<int> maqamCentsTable(std::string_view preset, int tonic)
{
    std::vector<int> cents(12, 0);
    if (const MaqamPreset* found = findMaqamPreset(preset))
        for (const auto& [degree, offset] : found->offsets)
            cents[static_cast<std::size_t>((((tonic + degree) % 12) + 12) % 12)] = offset;
    return cents;
}

} // namespace brovane::synth_model
