#pragma once
// The synth mixer's own state over the synth window: the tab of the master section, the meter revision that the
// level bars and gain-reduction texts follow, the strip list's scroll offset and the 100 ms meter timer. Every edit
// goes into the window's objects and, in the same step, into the running engine; the dialog keeps no copy. UI
// thread.
#include "app/shell/listeners.h"
#include "app/synth_window/mixer_actions.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_panels {

inline constexpr int mixerStripWidth = 230;

// One decimal with a point, whatever the locale; a value that rounds to zero reads "0.0".
std::string formatMixerDecimal(double value);
// 3500 -> "3.5 k", 999.6 -> "1000 Hz".
std::string formatMixerHz(double hz);
// 2 -> "+2.0", -1.5 -> "-1.5", 0 -> "0.0".
std::string formatMixerDb(double db);
// 0.3 -> "30%".
std::string formatMixerPercent(double value);
// The nearest integer, or one decimal, followed by " ms".
std::string formatMixerMs(double ms, bool oneDecimal = false);
// "GR 2.5 dB".
std::string formatGainReduction(double db);

// The engine strip, level and MIDI channel index of a part: channel 9 (the drums) belongs to no part.
inline int mixerChannelOfPart(int part)
{
    return synth_model::partChannel(part);
}

// Where "Kanalet majtas" (-1) or "Kanalet djathtas" (+1) takes a strip list scrolled to `offset`: the nearest whole
// strip plus the step, clamped to 0 .. maxExtent.
double mixerScrollTarget(double offset, double maxExtent, int direction);

class SynthMixerDialogState {
  public:
    explicit SynthMixerDialogState(synth_window::MixerActions& mixer);
    ~SynthMixerDialogState();
    SynthMixerDialogState(const SynthMixerDialogState&) = delete;
    SynthMixerDialogState& operator=(const SynthMixerDialogState&) = delete;

    synth_window::MixerActions& mixer() { return m_mixer; }
    std::string translate(std::string_view source, const shell::TextParams& params = {}) const
    {
        return m_mixer.context().translate(source, params);
    }

    // The dialog rebuilds on every change; the meters alone on a meter tick.
    [[nodiscard]] shell::Subscription onChanged(std::function<void()> listener)
    {
        return m_changed.subscribe(std::move(listener));
    }
    [[nodiscard]] shell::Subscription onMeters(std::function<void()> listener)
    {
        return m_meters.subscribe(std::move(listener));
    }
    // Runs the change as the dialog's update and tells the dialog to rebuild.
    void update(const std::function<void()>& change);

    // "fx" or "bus"; every opening starts on "fx".
    const std::string& tab() const { return m_tab; }
    void setTab(const std::string& tab);

    int meterRevision() const { return m_meterRevision; }
    // The timer's step: raises the revision while the dialog is mounted and an engine runs.
    void meterTick();
    // The dialog is gone: the timer stops and ticks do nothing more.
    void unmount();

    // Levels of the last rendered blocks, 0 without an engine.
    double masterLevel();
    double partLevel(int part);
    // The compressor's and the limiter's reduction; none without an engine.
    std::optional<double> compressorReduction();
    std::optional<double> limiterReduction();

    // The strip list's scroll offset, in pixels.
    double scrollOffset = 0;

    // The window's effects and the master bus inside them.
    synth_engine::SynthEffects& effects() { return m_mixer.effects(); }
    synth_engine::MasterBusSettings& masterBus() { return m_mixer.effects().bus; }
    // The change on the effects as the dialog's update, then the effects into the engine.
    void applyEffectChange(const std::function<void(synth_engine::SynthEffects&)>& change);

    // The master volume, stored and handed to the renderer; the dialog rebuilds.
    void setMasterVolume(double volume);

    // The Master Bus list: (value, caption) for the built-in presets, then "user:" + name, "★ " + name.
    std::vector<std::pair<std::string, std::string>> busPresetItems() const;
    // Applies the whole preset (missing keys take their defaults); a preset gone meanwhile, or a stored map the bus
    // cannot read, changes nothing. True when applied.
    bool chooseBusPreset(const std::string& value);
    void saveBusPreset();
    void deleteBusPreset(const std::string& name);

    // A reverb-and-delay preset over the current effects, the locked groups keeping their values. False for an
    // unknown name.
    bool applyEffectsPreset(const std::string& name);
    bool reverbLocked() const;
    bool delayLocked() const;
    void setReverbLock(bool on);
    void setDelayLock(bool on);

  private:
    synth_window::MixerActions& m_mixer;
    shell::Listeners<> m_changed;
    shell::Listeners<> m_meters;
    std::string m_tab = "fx";
    int m_meterRevision = 0;
    bool m_mounted = true;
    std::optional<shell::UiThread::TimerId> m_timer;
};

} // namespace brovane::synth_panels
