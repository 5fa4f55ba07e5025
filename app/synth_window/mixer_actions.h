#pragma once
// The synth mixer's actions on the window: showing the dialog, the user's Master Bus presets, the locked effect
// groups, and the channel strips' way into the running synth and the settings. UI thread.
#include "app/synth_window/synth_window.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::synth_window {

class MixerActions {
  public:
    explicit MixerActions(SynthWindow& window) : m_window(window) {}

    SynthWindow& window() { return m_window; }
    const SynthWindow& window() const { return m_window; }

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

  private:
    std::string tr(std::string_view source) const { return m_window.context().translate(source); }

    SynthWindow& m_window;
};

} // namespace brovane::synth_window
