#pragma once
// A Keyboard Set of a set open in Merge put on the synth's Upper 1-3 and Lower: the sound each of its addresses
// plays, and the picker's filter.
#include "app/shell/app_settings.h"
#include "app/synth_model/organ_keyboard_sets.h"
#include "app/synth_model/set_sound_source.h"

#include <cstddef>
#include <string>
#include <vector>

namespace brovane::synth_screen {

// A USER sound of the set's index at that address, playing with the set's samples under the label as its library;
// else the keyboard's factory sound, played as its General MIDI equivalent from the loaded libraries.
synth_engine::SynthSound organKeyboardSetSound(const shell::AppSettings& settings, const formats::SoundAddress& address,
                                               const merge::ResourceIndexPtr& index, const std::string& label);

// Positions of the entries whose name or label holds the search text (trimmed, any case), in list order; every
// position for a blank search.
std::vector<std::size_t> filterOrganKeyboardSets(const std::vector<synth_model::OrganKeyboardSet>& sets,
                                                 const std::string& search);

} // namespace brovane::synth_screen
