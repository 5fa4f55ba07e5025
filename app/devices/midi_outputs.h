#pragma once
// The MIDI output list (system outputs, then the program's own "Brovane Synth" and "Brovane VST" when they are
// registered), opening an output by its list position, and the one shared output that previews and players lease:
// a lease sends the panic when released, and the connection closes 45 s after the last release (at once in test
// mode) unless a new lease comes first. UI thread only.
#include "app/devices/midi_out_port.h"
#include "app/shell/ui_thread.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::devices {

inline constexpr const char* brovaneSynthOutputName = "Brovane Synth";
inline constexpr const char* brovaneVstOutputName = "Brovane VST";

using MidiOutputOpener = std::function<std::unique_ptr<MidiOutPort>()>;

enum class MidiOutputSlot { synth, vst };

// The built-in synth's output as the synth engine offers it: whether it has sounds to play, and how to open it.
struct SynthOutputSource {
    std::function<bool()> hasSounds;
    MidiOutputOpener open;
};

struct SharedMidiConnection;
class SharedMidiOutput;

class MidiOutputs {
  public:
    struct Options {
        platform::midi::MidiSystem* system = nullptr; // none: no MIDI service on this system
        shell::UiThread* ui = nullptr;
        std::function<std::optional<std::string>()> midiOutChoice; // the "midiOut" setting
        std::chrono::milliseconds idleDelay{45'000};
    };

    explicit MidiOutputs(Options options);
    ~MidiOutputs();
    MidiOutputs(const MidiOutputs&) = delete;
    MidiOutputs& operator=(const MidiOutputs&) = delete;

    // The names of the system's outputs, in device order, without those whose name cannot be read.
    std::vector<std::string> listWinmmMidiOutputs();
    // The system's outputs, then "Brovane Synth" and "Brovane VST" when registered. Built anew on every call.
    std::vector<std::string> listMidiOutputs();
    // Opens the output at a position of listMidiOutputs(): a registered output of the program past the system's,
    // else the system device shown at that position. MidiStateError "midiOutOpen dështoi (code)" when it does
    // not open.
    std::unique_ptr<MidiOutPort> openMidiOutput(std::size_t index);

    void registerOutput(MidiOutputSlot slot, std::string name, MidiOutputOpener opener);
    void clearOutput(MidiOutputSlot slot);

    // Drops the shared connection, then offers "Brovane Synth" when the synth engine has installed its output
    // and it has sounds, else takes it off the list.
    void updateSynthMidiOutput();
    void installSynthOutputSource(std::optional<SynthOutputSource> source);

    // A lease on the shared output for the "midiOut" choice (else "Brovane VST", else "Brovane Synth", else the
    // first output). Open errors reach the caller and nothing is kept.
    std::unique_ptr<SharedMidiOutput> acquireSharedMidiOutput();
    // Forgets the shared connection; it closes now when no lease holds it, else with its last release.
    void closeSharedMidiConnection();

    // The output the shared connection was opened for, when one is kept.
    std::optional<std::string> sharedConnectionName() const;

  private:
    friend class SharedMidiOutput;
    void releaseLease(const std::shared_ptr<SharedMidiConnection>& connection);

    Options m_options;
    std::optional<std::pair<std::string, MidiOutputOpener>> m_synthSlot;
    std::optional<std::pair<std::string, MidiOutputOpener>> m_vstSlot;
    std::optional<SynthOutputSource> m_synthSource;
    std::shared_ptr<SharedMidiConnection> m_shared;
};

// One lease on the shared output. Messages go to the shared port until the lease is released; releasing sends
// the panic through the lease. A lease destroyed unreleased is released then.
class SharedMidiOutput final : public MidiOutPort {
  public:
    SharedMidiOutput(MidiOutputs& owner, std::shared_ptr<SharedMidiConnection> connection);
    ~SharedMidiOutput() override;

    void send(const MidiMessage& message) override;
    void close() override { release(); }
    void release();
    bool released() const { return m_released; }

  private:
    MidiOutputs* m_owner;
    std::shared_ptr<SharedMidiConnection> m_connection;
    bool m_released = false;
};

} // namespace brovane::devices
