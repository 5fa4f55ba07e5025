#pragma once
// The synth mixer's actions on the window: showing the dialog, the user's Master Bus presets, the locked effect
// groups, and the channel strips' way into the running synth and the settings. UI thread.
#include "app/synth_window/synth_window.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::synth_window {

class MixerActions {
  public:
    // What the mixer reaches of the window: one state change of it (the change, then the page shows it), the
    // settings' save (a failure shows on the status line), the page's text prompt (trimmed, none when cancelled
    // or blank), the running synth, and the parts' own actions the strips offer. One left unset does nothing.
    struct Links {
        std::function<void(const std::function<void()>& change)> change;
        std::function<bool()> saveSettings;
        std::function<std::optional<std::string>(const std::string& title, const std::string& initial)> askText;
        std::function<bool()> engineOn;
        std::function<synth_model::EngineAccess()> engine;
        std::function<void(int part)> pushPartToEngine;
        std::function<void()> pushEffectsToEngine;
        std::function<void(double volume)> setMasterVolume;
        std::function<void(int part, const synth_engine::VoiceGlideSettings& settings)> applyPartVoiceGlide;
        std::function<std::vector<int>()> activePartIndexes;
        std::function<synth_engine::SynthSoundPtr(int part)> partSound;
        std::function<void(int part, bool on)> setPartMono;
        std::function<void(int part, double value)> setPartVolume;
        std::function<void(int part, double value)> setPartPan;
        std::function<void(int part, int controller, int value)> setPartCc;
        std::function<void(int part, bool otherSettingsOnly)> openVoiceGlideDialog;
        std::function<void(int part, const std::string& name)> loadUpperPresetNamed;
        std::function<void(int part)> saveUpperPreset;
    };
    // `effects` are the window's global effects (the engine gets a copy), `mounted` false once the window is gone.
    MixerActions(shell::PageContext& context, synth_model::SynthPlayState& play, synth_engine::SynthEffects& effects,
                 std::weak_ptr<const bool> mounted, Links links)
        : m_context(context), m_play(play), m_effects(effects), m_mounted(std::move(mounted)), m_links(std::move(links))
    {
    }

    shell::PageContext& context() { return m_context; }
    const shell::PageContext& context() const { return m_context; }
    synth_model::SynthPlayState& play() { return m_play; }
    const synth_model::SynthPlayState& play() const { return m_play; }
    synth_engine::SynthEffects& effects() { return m_effects; }
    bool mounted() const;

    // The page sets how the dialog shows; without it openMixer does nothing. The dialog returns once closed, and
    // the page takes the keyboard focus back for computer-keyboard playing.
    std::function<void()> showMixerDialog;
    void openMixer();
    // The user's Master Bus presets ("busPresets") in the order saved; a damaged entry that is no map is left out.
    std::vector<std::string> userBusPresetNames() const;
    std::optional<shell::Json> userBusPreset(const std::string& name) const;
    // Asks for a name and stores the current Master Bus under it (replacing one of that name); a failed write shows
    // on the status line and the preset stays in memory.
    void saveMasterBusPreset();
    // Removes the user preset of that name at once; an unknown name does nothing.
    void deleteMasterBusPreset(const std::string& name);
    // `fx` with the locked reverb and delay groups carrying the current effects' values.
    shell::Json keepLockedEffects(const shell::Json& fx) const;
    void setLockReverb(bool on);
    void setLockDelay(bool on);
    // The mixer's channel strips. A strip's settings into the running synth (nothing else of the part); a change
    // of the part's own fields (hold switched off lets go of the notes it held, then the part goes to the synth);
    // the strip's equaliser and inserts under a name in "fxPresets".
    void pushStripToEngine(int part);
    void updatePart(int part, const std::function<void(synth_model::SynthPart&)>& change);
    void saveStripFxPreset(int part);

    // The window's own steps, through the links.
    void change(const std::function<void()>& step);
    bool saveSettings();
    bool engineOn() const;
    synth_model::EngineAccess engine() const;
    void pushEffectsToEngine();
    void setMasterVolume(double volume);
    void applyPartVoiceGlide(int part, const synth_engine::VoiceGlideSettings& settings);
    // The parts' own actions the strips offer.
    std::vector<int> activePartIndexes() const;
    synth_engine::SynthSoundPtr partSound(int part) const;
    void setPartMono(int part, bool on);
    void setPartVolume(int part, double value);
    void setPartPan(int part, double value);
    void setPartCc(int part, int controller, int value);
    void openVoiceGlideDialog(int part, bool otherSettingsOnly);
    void loadUpperPresetNamed(int part, const std::string& name);
    void saveUpperPreset(int part);

  private:
    std::string tr(std::string_view source) const { return m_context.translate(source); }
    std::optional<std::string> askText(const std::string& title, const std::string& initial);

    shell::PageContext& m_context;
    synth_model::SynthPlayState& m_play;
    synth_engine::SynthEffects& m_effects;
    std::weak_ptr<const bool> m_mounted;
    Links m_links;
};

} // namespace brovane::synth_window
