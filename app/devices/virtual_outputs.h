#pragma once
// The program's own MIDI outputs: "Brovane Synth" plays the built-in synth through the sound card and hands the
// notes it cannot play to a hardware port; "Brovane VST" plays the instruments hosted by the engine library. Both
// sit behind a General MIDI mapping that replaces keyboard sound addresses the target cannot play. UI thread.
#include "app/devices/audio_output.h"
#include "app/devices/midi_out_port.h"
#include "app/devices/midi_outputs.h"
#include "app/shell/app_settings.h"
#include "app/shell/failure_text.h"
#include "app/synth_engine/sound_source.h"
#include "app/synth_engine/zone_list.h"
#include "app/synth_model/engine_access.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace brovane::synth_engine {
class SynthEngine;
}

namespace brovane::devices {

struct MappedAddress {
    int msb = 0;
    int lsb = 0;
    int program = 0;
};

// In front of another port: keeps each channel's bank, replaces a program change the target cannot play by the
// General MIDI address the sound map gives (bank selects first), and redirects drum keys on drum channels.
class GmMappedMidiPort final : public MidiOutPort {
  public:
    using Accepts = std::function<bool(int msb, int lsb, int program)>;
    using GmSound = std::function<MappedAddress(int msb, int lsb, int program)>;
    using DrumKey = std::function<int(int note)>;

    GmMappedMidiPort(std::unique_ptr<MidiOutPort> target, Accepts accepts, GmSound gmSound, DrumKey drumKey);
    // The sound map and drum keys of the given settings.
    GmMappedMidiPort(std::unique_ptr<MidiOutPort> target, Accepts accepts, const shell::AppSettings& settings);

    void send(const MidiMessage& message) override;
    void close() override;
    bool drumChannel(int channel) const { return m_drum[static_cast<std::size_t>(channel)]; }
    MidiOutPort& target() { return *m_target; }

  private:
    std::unique_ptr<MidiOutPort> m_target;
    Accepts m_accepts;
    GmSound m_gmSound;
    DrumKey m_drumKey;
    std::array<int, 16> m_bankMsb{};
    std::array<int, 16> m_bankLsb{};
    std::array<bool, 16> m_drum{};
};

// The built-in synth on its own audio output, with an optional hardware fallback for the notes it misses. The
// output may render the engine on the render thread: short messages reach the engine through the guard's ring,
// and everything else goes through access(). `guard` is the one the output's render callback uses (made here when
// none is given; it must be over `engine`). `retired` is the ring the engine hands its ended zones to (see
// SynthEngine::retireZonesTo), when it has one: the port empties it every drainInterval on the UI thread of the
// audio environment (at each message when there is none) and once more when it closes.
class SynthMidiPort final : public MidiOutPort {
  public:
    static constexpr std::chrono::milliseconds drainInterval{50};

    SynthMidiPort(std::unique_ptr<synth_engine::SynthEngine> engine, std::shared_ptr<AudioOutput> output,
                  std::unique_ptr<MidiOutPort> fallback, bool microsoftSynth,
                  std::shared_ptr<synth_model::EngineGuard> guard = nullptr,
                  std::shared_ptr<synth_engine::ZoneRetireRing> retired = nullptr);
    ~SynthMidiPort() override;

    void send(const MidiMessage& message) override;
    void close() override;
    // The engine, held for one step of the caller's work.
    synth_model::EngineAccess access() { return synth_model::EngineAccess(m_guard); }
    const std::shared_ptr<synth_model::EngineGuard>& guard() const { return m_guard; }
    MidiOutPort* fallback() { return m_fallback.get(); }
    bool microsoftSynth() const { return m_microsoftSynth; }
    const std::shared_ptr<AudioOutput>& output() const { return m_output; }

  private:
    void toFallback(const MidiMessage& message);

    std::unique_ptr<synth_engine::SynthEngine> m_engine;
    std::shared_ptr<synth_model::EngineGuard> m_guard;
    std::shared_ptr<AudioOutput> m_output;
    std::unique_ptr<MidiOutPort> m_fallback;
    bool m_microsoftSynth;
    std::set<std::pair<int, int>> m_fallbackNotes;
    std::shared_ptr<synth_engine::ZoneRetireRing> m_retired;
    shell::UiThread* m_drainUi = nullptr;
    shell::UiThread::TimerId m_drainTimer = 0;
};

// The engine library's hosted instruments: each message goes to bv_midi; closing silences every slot.
class VstMidiPort final : public MidiOutPort {
  public:
    ~VstMidiPort() override;
    void send(const MidiMessage& message) override;
    void close() override;
};

// The open sets' sources, then the library's loaded banks.
synth_engine::SoundSourceList synthSoundBanks();

// The render callback of an output that plays `guard`'s engine: the queued messages first, then the block; silence
// while `silenced` reads true. The gate of that output is renderGateOf(guard).
AudioRenderCallback guardedEngineRender(std::shared_ptr<synth_model::EngineGuard> guard,
                                        std::shared_ptr<const std::atomic<bool>> silenced = nullptr);
RenderGate renderGateOf(const std::shared_ptr<synth_model::EngineGuard>& guard);

// The built-in synth on the settings' audio device and format, with the settings' MIDI output (else the first one
// that is not a system software synth, else the first) as fallback. Its engine plays in real time: a note never
// decodes samples nor makes records where it starts (a set Sound not ready yet is asked of the worker, and the
// stand-in or the fallback plays meanwhile), and its ended zones go to the port's retire ring. Audio errors reach the
// caller; a fallback that cannot be opened is left out.
std::unique_ptr<SynthMidiPort> openSynthMidiPort(MidiOutputs& outputs, const shell::AppSettings& settings);
// Puts an engine over the open sets' own sounds in front of the port, with the port as fallback; the port itself
// when no set is open or the synth's output cannot be opened. The engine plays in real time, as above.
std::unique_ptr<MidiOutPort> wrapWithSetSounds(std::unique_ptr<MidiOutPort> port, const shell::AppSettings& settings);

// Offers "Brovane Synth" through the outputs' synth source (when there are banks), and "Brovane VST" when any slot
// 0..16 holds an instrument; each first drops the shared connection.
void installSynthOutput(MidiOutputs& outputs, const shell::AppSettings& settings);
void updateVstMidiOutput(MidiOutputs& outputs, const shell::AppSettings& settings);

// bv_load in a worker; back on the UI thread a success refreshes "Brovane VST", then `done` hears the result
// (none on success, else the failure as a source text with its values, for the screen to read in its language).
void loadVstPlugin(shell::UiThread& ui, MidiOutputs& outputs, const shell::AppSettings& settings, int slot,
                   std::string modulePath, std::optional<std::string> className,
                   std::function<void(std::optional<shell::FailureText>)> done);
// Empties a slot (bv_unload) and refreshes "Brovane VST"; nothing without the library.
void unloadVstSlot(MidiOutputs& outputs, const shell::AppSettings& settings, int slot);
// loadVstPlugin of the own synth into slot 0; the second form hears a failure in the program-wide language.
void loadSynthPlugin(shell::UiThread& ui, MidiOutputs& outputs, const shell::AppSettings& settings,
                     std::function<void(std::optional<shell::FailureText>)> done);
void loadSynthPlugin(shell::UiThread& ui, MidiOutputs& outputs, const shell::AppSettings& settings,
                     std::function<void(std::optional<std::string>)> done);

} // namespace brovane::devices
