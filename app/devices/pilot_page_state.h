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
    bool connectsAtStart() const { return storedPorts_; }
    void setShown(bool shown);
    bool shown() const { return shown_; }

    void connect();
    void disconnect();
    void refreshPorts();
    // The device watch saw the input list change: the lists are read again; once a connection was asked for, a
    // chosen port that went is let go and said so, and when the chosen ports are all there again (or came for the
    // first time) the page connects anew.
    void devicesChanged();
    void onMidiMessage(const MidiMessage& message);
    void sendTuning(bool silent = false);
    void panic();
    void saveSettings();
    void tuningChanged();
    void changeHarmony(const std::function<void(TercaHarmonizer&)>& change);

    // Connection card.
    void chooseInput(const std::string& name) { inName_ = name; }
    void chooseOutput(const std::string& name) { outName_ = name; }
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

    const TercaHarmonizer& model() const { return model_; }
    const std::vector<std::string>& inputs() const { return inputs_; }
    const std::vector<std::string>& outputs() const { return outputs_; }
    const std::optional<std::string>& inName() const { return inName_; }
    const std::optional<std::string>& outName() const { return outName_; }
    const std::optional<PageText>& status() const { return status_; }
    int tuneTonic() const { return tuneTonic_; }
    const std::string& tunePreset() const { return tunePreset_; }
    bool autoSend() const { return autoSend_; }
    int lastNote() const { return lastNote_; }
    bool connected() const { return output_ != nullptr; }
    // Both directions: the output open and the chosen input listened to.
    bool connectedBothWays() const { return output_ != nullptr && subscription_.has_value(); }
    bool listening() const { return subscription_.has_value(); }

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
    PilotPorts ports_;
    TercaHarmonizer model_;
    std::vector<std::string> inputs_;
    std::vector<std::string> outputs_;
    std::optional<std::string> inName_;
    std::optional<std::string> outName_;
    std::optional<MidiInputSubscription> subscription_;
    std::unique_ptr<MidiOutPort> output_;
    std::optional<DeviceChangeSubscription> deviceWatch_;
    // A connection was asked for: the watch keeps it up as ports come and go.
    bool wanted_ = false;
    // Where the open ports stood in the lists when they were opened.
    int openInAt_ = -1;
    int openOutAt_ = -1;
    std::optional<PageText> status_;
    int tuneTonic_ = 0;
    std::string tunePreset_ = "Equal";
    bool autoSend_ = true;
    int lastNote_ = -1;
    bool shown_ = false;
    bool storedPorts_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace brovane::devices
