#pragma once
// The outside engine making the synth's sound: a session mirrors the window's running SynthEngine into one
// NativeSynthEngine. The SynthEngine keeps receiving every message and every setting; the session forwards the
// MIDI, describes each part's sound when a part first needs it and again when the part's sound object changes,
// and every 40 ms sends only the settings whose lists changed. The audio engine library mixes the engine's output
// into the device while the window's own render callback stays silent. Everything runs on the UI thread.
#include "app/shell/ui_thread.h"
#include "app/synth_engine/native_synth_engine.h"
#include "app/synth_model/engine_access.h"
#include "app/synth_model/set_sound_source.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace brovane::synth_engine {
class SynthEngine;
}

namespace brovane::synth_live {

// bv_fast_engine of the audio engine library: the engine's render function and instance, or null for both to
// stop. False without the library or the export, else whether the library took them.
bool setFastEngineCallback(void* render, void* context);

// How a session reaches the audio engine library; tests put a fake in.
struct FastEngineHost {
    std::function<bool()> loaded;
    std::function<bool(void* render, void* context)> setCallback = setFastEngineCallback;
    static FastEngineHost library();
};

// The bank, program and drum flag that pick a part's sound.
struct SoundKey {
    int bankMsb = 0, bankLsb = 0, program = 0;
    bool isDrum = false;
    auto operator<=>(const SoundKey&) const = default;
};
SoundKey soundKeyOf(const synth_engine::SynthEngine& synth, int channel);

// The window's routing table as it stands now, in a buffer the window keeps (so building it every push allocates
// nothing); null for no table.
using RoutingTableBuilder = std::function<const std::vector<std::uint8_t>*()>;
// The sound object a part sound slot holds for a program; null for none.
using PartSoundLookup = std::function<synth_engine::SynthSoundPtr(int program)>;
PartSoundLookup partSoundLookup(std::shared_ptr<const synth_engine::PartSoundSlots> slots);

class NativeEngineSession {
  public:
    static constexpr std::chrono::milliseconds pushInterval{40};

    // A running session, or none: without the audio engine library, without an outside engine or an instance of
    // it, or when the audio library refuses the render function. Describing the sounds may throw (a zone the engine
    // refuses, "Zona nuk u pranua nga motori", or an operation the library lacks): the error goes to the caller.
    // A failed open frees the instance it made and leaves the SynthEngine as it was.
    // `guard`, when the synth's output renders on the render thread: the session holds it while it reads or
    // writes the SynthEngine.
    static std::unique_ptr<NativeEngineSession> open(synth_engine::SynthEngine& synth, shell::UiThread& ui,
                                                     RoutingTableBuilder routingTable, PartSoundLookup partSoundFor,
                                                     FastEngineHost host = FastEngineHost::library(),
                                                     std::shared_ptr<synth_model::EngineGuard> guard = nullptr);
    ~NativeEngineSession();
    NativeEngineSession(const NativeEngineSession&) = delete;
    NativeEngineSession& operator=(const NativeEngineSession&) = delete;

    void onMidi(const std::vector<std::uint8_t>& message);
    void refreshChannel(int channel);
    // Sends what changed since the last push; the lists are kept before each call, so a failing call is not
    // repeated until its value changes again.
    void push();
    // True (and `list` kept under `key`) when it differs from the list last kept there.
    bool changed(const std::string& key, const std::vector<double>& list);
    void readPeaks();
    // Hands the table to the engine when its bytes differ from those sent last (no table clears the engine's own).
    void syncRoutingTable();
    // The table the engine routes by now; null while it has none.
    const std::vector<std::uint8_t>* routingBytes() const
    {
        return lastRoutingBytes_ && *lastRoutingBytes_ ? &**lastRoutingBytes_ : nullptr;
    }
    // Stops the timer, the tap and the input, unregisters the render function and only then frees the engine.
    // A second close does nothing.
    void close();

    bool closed() const { return *closed_; }
    int voiceCount();
    synth_engine::NativeSynthEngine& engine() { return *m_engine; }

  private:
    NativeEngineSession(synth_engine::SynthEngine& synth, shell::UiThread& ui,
                        std::unique_ptr<synth_engine::NativeSynthEngine> engine, RoutingTableBuilder routingTable,
                        PartSoundLookup partSoundFor, FastEngineHost host);
    void mapIfChanged(const SoundKey& key);
    void pushSettings();
    synth_model::EngineAccess hold() const
    {
        return m_guard ? synth_model::EngineAccess(m_guard) : synth_model::EngineAccess();
    }

    synth_engine::SynthEngine& m_synth;
    std::shared_ptr<synth_model::EngineGuard> m_guard;
    shell::UiThread& ui_;
    std::unique_ptr<synth_engine::NativeSynthEngine> m_engine;
    RoutingTableBuilder m_routingTable;
    PartSoundLookup m_partSoundFor;
    FastEngineHost m_host;
    std::map<SoundKey, synth_engine::SynthSoundPtr> m_soundMap;
    std::map<std::string, std::vector<double>> m_pushCache;
    std::optional<std::optional<std::vector<std::uint8_t>>> lastRoutingBytes_;
    shell::UiThread::TimerId m_timer = 0;
    // Shared with queued refreshes, which run only while it is false.
    std::shared_ptr<bool> closed_ = std::make_shared<bool>(false);
};

// One held key of the window, to sound again when the outside engine takes over.
struct HeldPartNote {
    int part = 0;
    int note = 0;
    int layerKind = 0;
};

// What the switch between the two engines looks at.
struct NativeEngineConditions {
    bool useEngine = false;                     // the "synthFast" setting
    synth_engine::SynthEngine* synth = nullptr; // the running engine, if any
    // The guard over it while its output may render on the render thread.
    std::shared_ptr<synth_model::EngineGuard> guard;
    bool hasAudioOutput = false;
    bool engineStreamOutput = false; // the output is a stream of the audio engine library
    bool bridgeLinked = false;
    int partCount = 0;
    std::vector<HeldPartNote> heldNotes; // in the window's order
};

// The window's one session and the switch between it and the built-in renderer.
class NativeEngineSwitch {
  public:
    NativeEngineSwitch(shell::UiThread& ui, RoutingTableBuilder routingTable, PartSoundLookup partSoundFor,
                       FastEngineHost host = FastEngineHost::library());
    ~NativeEngineSwitch();

    // An error of the session's open goes to the caller, with no session left.
    void syncNativeEngine(const NativeEngineConditions& conditions);
    // Closes the session, if any, and leaves the SynthEngine's state alone (the synth is stopping).
    void close();
    bool active() const { return m_session != nullptr; }
    NativeEngineSession* session() { return m_session.get(); }
    // The outside engine's sounding voices while a session runs, else 0.
    int voiceCount();

  private:
    shell::UiThread& ui_;
    RoutingTableBuilder m_routingTable;
    PartSoundLookup m_partSoundFor;
    FastEngineHost m_host;
    std::unique_ptr<NativeEngineSession> m_session;
};

} // namespace brovane::synth_live
