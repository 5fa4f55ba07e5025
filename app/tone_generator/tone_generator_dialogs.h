#pragma once
// The dialogs the sound designer's editors ask through: real Qt dialogs in the program (tone_generator/ui), answers
// from a script in tests. Each returns none when the user closed it without an answer.
#include "app/synth_model/set_sound_source.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brovane::tone_generator {

class ToneGeneratorDialogs {
  public:
    virtual ~ToneGeneratorDialogs() = default;
    // "Emri i preset-it të OSC-së" holding `initialName`: the text typed, as typed ("Ruaj" or Enter), or none
    // ("Anulo").
    virtual std::optional<std::string> showOscPresetNameDialog(const std::string& initialName) = 0;
    // "Zgjidh multisample-in" over the sounds, in their order: the sound chosen, or none ("Mbyll").
    virtual std::optional<synth_engine::SynthSound>
    showMultisamplePicker(const std::vector<synth_engine::SynthSound>& sounds) = 0;
    // A new sampler instrument for an oscillator; `done` hears the sound it made, or none.
    virtual void openSampler(std::function<void(std::optional<synth_engine::SynthSound>)> done) = 0;
};

} // namespace brovane::tone_generator
