#pragma once
// The Ridu Zadav page's state: a keyboard coupled both ways through a MIDI input (its MIDI OUT) and a MIDI output
// (its MIDI IN). Notes from the keyboard go through the harmoniser and come back with their added voice; the
// microtuner's twelve cents go out as a scale/octave tuning message. Everything is kept in the "korgPilot"
// settings map after every change. UI thread only.
#include "app/devices/audio_midi_settings.h"
#include "app/devices/midi_in.h"
#include "app/devices/midi_outputs.h"
#include "app/devices/terca_harmonizer.h"
#include "app/shell/listeners.h"
#include "app/shell/page_context.h"
#include "app/synth_model/maqam_scales.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::devices {

inline constexpr const char* pilotSettingsKey = "korgPilot";

// What the page needs of the device layer: the program's own input layer and output list, or a test's.
struct PilotPorts {
    MidiIn& in;
    MidiOutputs& outputs;
};

using synth_model::maqamCentsTable;
using synth_model::MaqamPreset;
using synth_model::maqamPresets;

// The scale/octave tuning message in its one-byte form for all devices and all channels: 21 bytes.
MidiMessage buildTuningMessage(const std::vector<int>& cents);

// "C", "C#", "D", "Eb" ... for pitch classes; with the octave "C4" for note 60.
std::string pilotNoteName(int pitchClass);
std::string pilotNoteNameWithOctave(int note);
// A cell's cents: "+50", "0", "-50".
std::string centsText(int cents);
// The cents after a tap on a cell: 0 to -50, -50 to 50, anything else to 0.
int tappedCents(int cents);

struct SplitChoice {
    std::string label; // a source text for the whole keyboard, else a note name
    int note = -1;
    bool translated = false;
};
// The whole keyboard, C2 to C6, and the current split as an item of its own when it is none of those.
std::vector<SplitChoice> splitChoices(int split);
// The scale choice's text of a scale name: "Scan: D F# A" for the scanned scale.
std::string scaleChoiceText(const TercaHarmonizer& model, const std::string& name);

class PilotPageState {
  public:
    // Reads the "korgPilot" map and the port lists; connects nothing yet. The input list is watched while the page
    // shows and, once a connection was asked for, for as long as the state lives.
    PilotPageState(shell::PageContext& context, PilotPorts ports);
    ~PilotPageState();
    PilotPageState(const PilotPageState&) = delete;
    PilotPageState& operator=(const PilotPageState&) = delete;

    shell::PageContext& context() { return context_; }

    // True when a port was stored: the page connects once after its first frame.
    bool connectsAtStart() const { return m_storedPorts; }
    void setShown(bool shown);
    bool shown() const { return shown_; }

    void connect();
    void disconnect();
    void refreshPorts();
    // The device watch saw the inputs or outputs change: the lists are read again; once a connection was asked for,
    // a chosen port that went is let go and said so, and when the chosen ports are all there again (or came for the
    // first time, or came back before the page saw them go) the page connects anew.
    void devicesChanged();
    void onMidiMessage(const MidiMessage& message);
    void sendTuning(bool silent = false);
    void panic();
    void saveSettings();
    void tuningChanged();
    void changeHarmony(const std::function<void(TercaHarmonizer&)>& change);

    // Connection card.
    void chooseInput(const std::string& name) { m_inName = name; }
    void chooseOutput(const std::string& name) { m_outName = name; }
    // Microtuner card.
    void setMicroScan(bool running);
    void setAutoSend(bool on);
    void chooseTuneTonic(int pitchClass);
    void choosePreset(std::string_view preset);
    void tapCell(int pitchClass);
    void nudgeCell(int pitchClass, int delta);
    void resetTuning();
    // Terca card: the scan and the level are not harmony changes (nothing is released).
    void setHarmonyScan(bool running);
    void dragLevel(double level);
    void endLevelDrag() { saveSettings(); }

    const TercaHarmonizer& model() const { return m_model; }
    const std::vector<std::string>& inputs() const { return m_inputs; }
    const std::vector<std::string>& outputs() const { return m_outputs; }
    const std::optional<std::string>& inName() const { return m_inName; }
    const std::optional<std::string>& outName() const { return m_outName; }
    const std::optional<PageText>& status() const { return m_status; }
    int tuneTonic() const { return m_tuneTonic; }
    const std::string& tunePreset() const { return m_tunePreset; }
    bool autoSend() const { return m_autoSend; }
    int lastNote() const { return m_lastNote; }
    bool connected() const { return m_output != nullptr; }
    // Both directions: the output open and the chosen input listened to.
    bool connectedBothWays() const
    {
        return m_output != nullptr && m_output->reachesDevice() && m_subscription && m_subscription->connected();
    }
    bool listening() const { return m_subscription.has_value(); }

    // Every change the page shows.
    shell::Listeners<> changed;

  private:
    void rebuild() { changed.notify(); }
    void releaseHarmony();
    void send(const MidiMessage& message);
    void open();
    void setConnectionStatus(bool again);
    // open() and its status, or the error's.
    void openAndTell(bool again);
    void watchDevices(bool on);

    shell::PageContext& context_;
    PilotPorts m_ports;
    TercaHarmonizer m_model;
    std::vector<std::string> m_inputs;
    std::vector<std::string> m_outputs;
    std::optional<std::string> m_inName;
    std::optional<std::string> m_outName;
    std::optional<MidiInputSubscription> m_subscription;
    std::unique_ptr<MidiOutPort> m_output;
    std::optional<DeviceChangeSubscription> m_deviceWatch;
    // A connection was asked for: the watch keeps it up as ports come and go.
    bool m_wanted = false;
    // Where the open ports stood in the lists when they were opened.
    int m_openInAt = -1;
    int m_openOutAt = -1;
    std::optional<PageText> m_status;
    int m_tuneTonic = 0;
    std::string m_tunePreset = "Equal";
    bool m_autoSend = true;
    int m_lastNote = -1;
    bool shown_ = false;
    bool m_storedPorts = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace brovane::devices
