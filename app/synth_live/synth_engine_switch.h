#pragma once
// Switching the synth window's built-in synth on and off: on builds an engine over the window's part sound slots,
// opens the chosen audio output, puts the synth's MIDI port in front of the engine and hands it the window's parts,
// scale, effects and levels; off takes all of that down again. A start asked for while the sound library loads
// waits for the load to end. Everything here runs on the UI thread; the output may render the engine on the render
// thread, so the engine is reached through engine(), which holds it for the caller's step.
#include "app/devices/audio_output.h"
#include "app/devices/virtual_outputs.h"
#include "app/shell/app_settings.h"
#include "app/shell/ui_thread.h"
#include "app/synth_model/engine_access.h"
#include "app/synth_model/set_sound_source.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_live {

// The status line's text of a synth that did not switch on; {e} is the failure's own text.
inline constexpr const char* engineFailedText = "VexSynth nuk u ndez: {e}";

// What the window does at the steps of a start and a stop. Unset steps are skipped.
struct SynthWindowHooks {
    std::function<bool()> windowOpen;
    // The window's parts, in order: each gets program j, its volume and pan on its channel.
    std::function<int()> partCount;
    std::function<int(int part)> partVolume;
    std::function<int(int part)> partPan;
    std::function<void(int part)> pushPartToEngine;
    std::function<void()> pushScaleToEngine;
    std::function<void()> pushEffectsToEngine;
    std::function<bool()> isoPadsHeld;
    std::function<void()> resoundIsoPads;
    // Master level, harmony volume and iso pad volume.
    std::function<double()> masterLevel;
    std::function<double()> harmonyVolume;
    std::function<double()> isoPadVolume;
    std::function<void(bool fast)> syncNativeEngine;
    std::function<void()> reopenMidiInputs;
    std::function<void()> startBridgeWatcher;
    // The rate the DAW bridge runs at, when its watcher recorded one.
    std::function<std::optional<int>()> dawSampleRate;
    // While a bridge link or a native session makes the sound, the window's own render callback stays silent.
    std::function<bool()> otherRendererActive;
    std::function<void()> requestFocus;
    // Switching off, in order: bridge, recording, preview timer, MIDI inputs, native session; then held keys.
    std::function<void()> disconnectBridge;
    std::function<void()> stopRecording;
    std::function<void()> cancelPreviewTimer;
    std::function<void()> closeMidiInputs;
    std::function<void()> closeNativeSession;
    std::function<void()> clearHeldKeys;
    std::function<void()> rebuild;
};

// The audio devices a start uses; tests put fakes in.
struct AudioDevices {
    std::function<std::vector<std::string>()> list = devices::listAudioOutputDevices;
    std::function<std::shared_ptr<devices::AudioOutput>(int bits, std::uint32_t device, int frames, int rate)> open =
        [](int bits, std::uint32_t device, int frames, int rate) {
            return devices::openAudioOutput(bits, device, frames, rate);
        };
};

// The device position of the saved output name among the devices; the system's default when none is saved or the
// name is no longer listed.
std::uint32_t chosenOutputDevice(const std::optional<std::string>& saved, const std::vector<std::string>& devices);

class SynthEngineSwitch {
  public:
    // With a UI thread, the output follows otherRendererActive within a few milliseconds; without one, at each
    // start and at every refreshOtherRenderer().
    SynthEngineSwitch(const shell::AppSettings& settings, SynthWindowHooks hooks, AudioDevices audio = {},
                      shell::UiThread* ui = nullptr);
    ~SynthEngineSwitch();
    SynthEngineSwitch(const SynthEngineSwitch&) = delete;
    SynthEngineSwitch& operator=(const SynthEngineSwitch&) = delete;

    // Failures end in errorText ("VexSynth nuk u ndez: {e}"), never in an exception.
    void setEngineOn(bool on);

    // The running engine, held until the result goes; empty while the synth is off.
    synth_model::EngineAccess engine() { return port_ ? port_->access() : synth_model::EngineAccess(); }
    // The running engine's levels and effects, handed over by pointer (EngineGuard::changeSettings); nothing
    // while the synth is off.
    void changeSettings(const std::function<void(synth_model::EngineSettings&)>& change)
    {
        if (port_)
            port_->guard()->changeSettings(change);
    }
    bool engineOn() const { return port_ != nullptr; }
    // Reads otherRendererActive again for the render callback.
    void refreshOtherRenderer();
    devices::SynthMidiPort* port() { return port_.get(); }
    const std::optional<std::string>& errorText() const { return m_errorText; }
    // The failure's own text behind errorText (a source text where it is the program's own error), for a screen
    // that shows "VexSynth nuk u ndez: {e}" in the language of the moment.
    const std::optional<std::string>& errorCause() const { return m_errorCause; }
    bool waitingForLibrary() const { return m_loadingListener != 0; }
    // The window's one sound source: program p plays the sound of part p.
    const std::shared_ptr<synth_engine::PartSoundSlots>& partSlots() const { return m_partSlots; }
    // The channel of part j: channel 9 (MIDI channel 10) is passed over.
    static int partChannel(int part) { return part < 9 ? part : part + 1; }

  private:
    void start();
    bool windowOpen() const { return !m_hooks.windowOpen || m_hooks.windowOpen(); }
    void rebuild() const;
    void stopFollowing();

    const shell::AppSettings& m_settings;
    SynthWindowHooks m_hooks;
    AudioDevices m_audio;
    shell::UiThread* ui_ = nullptr;
    shell::UiThread::TimerId m_follow = 0;
    std::shared_ptr<synth_engine::PartSoundSlots> m_partSlots = std::make_shared<synth_engine::PartSoundSlots>();
    std::unique_ptr<devices::SynthMidiPort> port_;
    // Where the engine's ended voices leave their zones; let go of on each follow tick, here on the UI thread, so
    // the render thread never frees samples.
    std::shared_ptr<synth_engine::ZoneRetireRing> m_retired;
    // Read by the render callback: silent until the start has gone through, and while another renderer plays.
    std::shared_ptr<std::atomic<bool>> m_silenced = std::make_shared<std::atomic<bool>>(true);
    std::optional<std::string> m_errorText;
    std::optional<std::string> m_errorCause;
    int m_loadingListener = 0;
};

} // namespace brovane::synth_live
