#pragma once
// What an oscillator editor's preset menu and its sample buttons do to the tone being designed. The oscillator is
// named when the menu entry or button is chosen, and every change reaches the tone through the state's update, so
// the preview follows once after a burst of edits.
#include "app/shell/app_settings.h"
#include "app/shell/outcome.h"
#include "app/shell/text_params.h"
#include "app/synth_model/synth_patch.h"
#include "app/tone_generator/tone_generator_dialogs.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::tone_generator {

// Finds the edited oscillator in the tone an update hands over.
using OscillatorOf = std::function<synth_model::SynthOscillator&(synth_model::SynthPatch&)>;
// ToneGeneratorState::update: applies a change to the tone, redraws and schedules the preview.
using ToneUpdate = std::function<void(const std::function<void(synth_model::SynthPatch&)>&)>;

// Oscillator `index` (0-based) of the tone's twelve.
OscillatorOf ordinaryOscillator(int index);
// The dedicated oscillator "bendUp", "bendDown", "attack" or "release"; an unknown key throws std::out_of_range.
OscillatorOf dedicatedOscillator(std::string key);

// The initial text of the name dialog when an oscillator is saved as a preset.
inline constexpr std::string_view oscPresetInitialName = "OSC-ja ime";

// A choice of the preset menu for `oscillator` (as it was when the entry was chosen). "+save" asks for a name and
// stores the oscillator's preset; "user:" + name and "app:" + name apply that preset through `update`, leaving the
// sound source alone. The outcome is the status line's text; cancelled when nothing happened (the dialog
// cancelled, a blank name, a preset that no longer exists); "Gabim: {e}", with the tone untouched, for a stored
// preset holding a value of the wrong kind.
shell::Outcome chooseOscPreset(std::string_view value, const synth_model::SynthOscillator& oscillator,
                               const OscillatorOf& target, const ToneUpdate& update, ToneGeneratorDialogs& dialogs,
                               shell::AppSettings& settings, const shell::Translator& tr);

// "Zgjidh multisample...": the picker over `sounds`; a sound chosen becomes the oscillator's sample (its library
// key) and sample name through `update`. True when a sound was chosen.
bool pickMultisampleForOscillator(const std::vector<synth_engine::SynthSound>& sounds, const OscillatorOf& target,
                                  const ToneUpdate& update, ToneGeneratorDialogs& dialogs);

// A new sampler instrument for the oscillator: the sound it made, when it hears of one, becomes the
// oscillator's sample the same way. The sampler may answer after this returns: `update` must still reach the tone
// (or do nothing) then.
void newSamplerForOscillator(const OscillatorOf& target, ToneUpdate update, ToneGeneratorDialogs& dialogs);

} // namespace brovane::tone_generator
