#pragma once
// The preview part the sound-design dialogs play on: engine part 15 on MIDI channel 16, apart from the keyboard's
// thirteen parts, and the bend settings a designed tone plays with. UI thread.
#include "app/synth_window/synth_window.h"

#include <memory>
#include <optional>

namespace brovane::synth_window {

class TonePreview {
  public:
    explicit TonePreview(SynthWindow& window) : m_window(window) {}

    // The sound-design dialogs' preview part (engine part 15, channel 16): whether the synth runs, a sound to put
    // on it (none empties it and stops its notes) and its notes, which only the synth's port hears.
    synth_model::TonePreviewHooks makeHooks();
    // The app-wide bend settings; the defaults when the stored entry is damaged.
    synth_engine::JoystickSettings defaultBendSettings() const;
    // The bend a designed patch brings: none unless its "bendUp" or "bendDown" oscillator is audible, else the base
    // (the app-wide settings when none) with that side bending by the patch's own oscillator ("osc").
    std::optional<synth_engine::JoystickSettings>
    patchBendSettings(const synth_model::SynthPatch& patch,
                      const std::optional<synth_engine::JoystickSettings>& base = std::nullopt) const;
    // Puts the tone on the preview part with its voice and glide and its bend; none empties the part and stops its
    // notes.
    void load(std::shared_ptr<const synth_engine::SoundSource> source,
              std::optional<synth_engine::VoiceGlideSettings> glide);

  private:
    SynthWindow& m_window;
};

} // namespace brovane::synth_window
