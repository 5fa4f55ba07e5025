#pragma once
// The preview part the sound-design dialogs play on: engine part 15 on MIDI channel 16, apart from the keyboard's
// thirteen parts, and the bend settings a designed tone plays with. UI thread.
#include "app/synth_window/synth_window.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brovane::synth_window {

// The app-wide bend settings ("synthBend"); the defaults when the stored entry is damaged.
synth_engine::JoystickSettings storedBendSettings(const shell::AppSettings& settings);

class TonePreview {
  public:
    // What the preview reaches of the window: whether the synth runs, the synth's port (what goes there only, not
    // the take) and the running engine, held for the caller's step.
    struct Links {
        std::function<bool()> engineOn;
        std::function<void(const std::vector<int>& message)> sendToPort;
        std::function<synth_model::EngineAccess()> engine;
    };
    // `mounted` is false once the window is gone; `slots` are the running synth's part sound slots.
    TonePreview(const shell::AppSettings& settings, std::weak_ptr<const bool> mounted,
                std::shared_ptr<synth_engine::PartSoundSlots> slots, Links links)
        : m_settings(settings), m_mounted(std::move(mounted)), m_slots(std::move(slots)), m_links(std::move(links))
    {
    }

    // The sound-design dialogs' preview part (engine part 15, channel 16): whether the synth runs, a sound to put
    // on it (none empties it and stops its notes) and its notes, which only the synth's port hears.
    synth_model::TonePreviewHooks makeHooks();
    // The app-wide bend settings; the defaults when the stored entry is damaged.
    synth_engine::JoystickSettings defaultBendSettings() const { return storedBendSettings(m_settings); }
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
    void send(const std::vector<int>& message) const;
    synth_model::EngineAccess engine() const;

    const shell::AppSettings& m_settings;
    std::weak_ptr<const bool> m_mounted;
    std::shared_ptr<synth_engine::PartSoundSlots> m_slots;
    Links m_links;
};

} // namespace brovane::synth_window
