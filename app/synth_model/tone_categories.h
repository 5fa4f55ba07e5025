#pragma once
// The categories under which "Vex Patches" files designed tones, the factory tones' categories, and the name a
// tone takes when its name field is left blank.
#include "app/synth_model/synth_patch.h"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::synth_model {

// The ten fixed categories in menu order; a tone with the empty text has no category.
inline constexpr std::array<std::string_view, 10> toneCategories = {"Lead", "Solo etnik", "Pad",   "Bass",    "Pluck",
                                                                    "Keys", "Organ",      "Brass", "Strings", "FX"};

// The factory tones of the first group, which leave "cat" empty, with their category, in table order.
const std::vector<std::pair<std::string_view, std::string_view>>& factoryToneCategories();

// The table's row, else the category the tone carries itself (worked out once for all tones); empty for a name
// that is no factory tone.
std::string factoryToneCategory(std::string_view name);

// The factory tone with an empty "cat" filled from the table; none for a name that is no factory tone.
std::optional<SynthPatch> factoryTone(std::string_view name);

// The save dialog's groups: the ten categories, then each other non-empty "cat" of the saved tones (name ->
// patch map; entries that are no map are left out) once, in the order met.
std::vector<std::string> toneCategoryChoices(const nlohmann::ordered_json& toneDesigns);

inline constexpr std::string_view defaultToneName = "Vex Tone";

// The name field without blanks at both ends, or the default name when nothing is left.
std::string toneNameFrom(std::string_view field);

} // namespace brovane::synth_model
