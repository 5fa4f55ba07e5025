#pragma once
// The 59 tones the sound designer starts from. Each is held as a builder, so every lookup makes a patch of its own
// that the caller may edit: nothing is shared between two results or with the table.
#include "app/synth_model/synth_patch.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::synth_model {

struct FactoryTone {
    std::string_view name; // shown as it stands, never translated
    SynthPatch (*make)(std::string name);

    SynthPatch build() const { return make(std::string(name)); }
};

// In table order, first "Saw Lead", last "Zurna Tallava (Arp)".
const std::vector<FactoryTone>& factoryTones();

// An exact match on the name, case and accents included; none for any other name.
const FactoryTone* findFactoryTone(std::string_view name);

// The tone as its builder makes it (tones of the first group leave "cat" empty); none for a name not in the table.
std::optional<SynthPatch> buildFactoryTone(std::string_view name);

} // namespace brovane::synth_model
