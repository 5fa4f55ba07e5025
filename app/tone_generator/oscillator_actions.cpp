#include "app/tone_generator/oscillator_actions.h"

#include "app/shell/translator.h"
#include "app/shell/user_error.h"
#include "app/synth_model/tone_design.h"

#include <stdexcept>

namespace brovane::tone_generator {

OscillatorOf ordinaryOscillator(int index)
{
    return [index](synth_model::SynthPatch& tone) -> synth_model::SynthOscillator& {
        return tone.oscillators.at(static_cast<std::size_t>(index));
    };
}

OscillatorOf dedicatedOscillator(std::string key)
{
    return [key = std::move(key)](synth_model::SynthPatch& tone) -> synth_model::SynthOscillator& {
        for (auto& [role, oscillator] : tone.special) {
            if (role == key) {
                return oscillator;
            }
        }
        throw std::out_of_range("no dedicated oscillator " + key);
    };
}

shell::Outcome chooseOscPreset(std::string_view value, const synth_model::SynthOscillator& oscillator,
                               const OscillatorOf& target, const ToneUpdate& update, ToneGeneratorDialogs& dialogs,
                               shell::AppSettings& settings, const shell::Translator& tr)
{
    if (value == "+save") {
        const std::optional<std::string> name = dialogs.showOscPresetNameDialog(tr(std::string(oscPresetInitialName)));
        if (!name) {
            return shell::Outcome::cancelled();
        }
        return synth_model::storeOscPreset(settings, *name, oscillator);
    }
    const std::optional<synth_model::ChosenOscPreset> chosen =
        synth_model::chosenOscPreset(value, settings.get("oscPresets"), tr);
    if (!chosen) {
        return shell::Outcome::cancelled();
    }
    // A preset from a settings file edited by hand may hold a value of the wrong kind: tried on a copy first, it
    // is refused with its error before the tone is touched.
    try {
        synth_model::SynthOscillator trial = oscillator;
        synth_model::applyOscPreset(trial, chosen->preset);
    }
    catch (const std::exception& e) {
        return shell::Outcome::failed("Gabim: {@e}", shell::nestedText("e", shell::userErrorSource(e)));
    }
    update([&](synth_model::SynthPatch& tone) { synth_model::applyOscPreset(target(tone), chosen->preset); });
    return shell::Outcome::done("Preseti \"{n}\" u vu te OSC-ja; burimi (vala ose sample-i) mbeti i njëjti.",
                                {{"n", chosen->shownName}});
}

namespace {

void takeSound(const synth_engine::SynthSound& sound, const OscillatorOf& target, const ToneUpdate& update)
{
    update([&](synth_model::SynthPatch& tone) {
        synth_model::SynthOscillator& o = target(tone);
        o.sample = sound.libraryKey();
        o.sampleName = sound.name;
    });
}

} // namespace

bool pickMultisampleForOscillator(const std::vector<synth_engine::SynthSound>& sounds, const OscillatorOf& target,
                                  const ToneUpdate& update, ToneGeneratorDialogs& dialogs)
{
    const std::optional<synth_engine::SynthSound> sound = dialogs.showMultisamplePicker(sounds);
    if (!sound) {
        return false;
    }
    takeSound(*sound, target, update);
    return true;
}

void newSamplerForOscillator(const OscillatorOf& target, ToneUpdate update, ToneGeneratorDialogs& dialogs)
{
    dialogs.openSampler([target, update = std::move(update)](std::optional<synth_engine::SynthSound> sound) {
        if (sound) {
            takeSound(*sound, target, update);
        }
    });
}

} // namespace brovane::tone_generator
