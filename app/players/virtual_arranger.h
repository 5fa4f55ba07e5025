#pragma once
// The virtual arranger's state: the computer as an arranger keyboard for one style. Notes below C4 (from the
// on-screen keys, the computer keys or the saved MIDI input) make the chord the accompaniment follows; notes from C4
// up play the right-hand part on channel 16. The output opens at its first need and stays open until the page
// closes; START makes the style's playback once and keeps it across stops, so its tick count (and the beat lamps)
// go on. UI thread only.
#include "app/devices/midi_in.h"
#include "app/devices/midi_out_port.h"
#include "app/formats/set_style.h"
#include "app/players/chords.h"
#include "app/players/style_playback.h"
#include "app/shell/listeners.h"
#include "app/shell/text_params.h"
#include "app/shell/ui_thread.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::players {

struct ArrangerProgram {
    int program;
    std::string_view label;
};
// The right-hand sounds, General MIDI programs.
const std::array<ArrangerProgram, 10>& arrangerPrograms();

struct ArrangerElementButton {
    int element;
    std::string_view label;
};
struct ArrangerElementGroup {
    std::string_view name;
    std::vector<ArrangerElementButton> buttons;
};
// The element buttons grouped as on an arranger's panel; "Count In" plays element 12 (the Intro3 slot).
const std::vector<ArrangerElementGroup>& arrangerElementGroups();
// "Var1" ... "Fill4" by element index; "" past the table.
std::string_view arrangerElementName(int element);
inline constexpr std::array<std::string_view, 12> kArrangerRootNames{"C",  "C#", "D",  "Eb", "E",  "F",
                                                                     "F#", "G",  "Ab", "A",  "Bb", "B"};
// The melody note of a computer key ('A' .. 'L', upper case) before the octave shift; none for other keys.
std::optional<int> arrangerKeyNotes(char key);

struct ArrangerOutputs {
    std::function<std::vector<std::string>()> list;              // the MIDI outputs there are
    std::function<std::unique_ptr<devices::MidiOutPort>()> open; // the saved one, else the first
};
struct ArrangerInput {
    devices::MidiIn* in = nullptr;
    std::optional<std::string> saved; // the setting "midiIn"
};

class VirtualArrangerState {
  public:
    static constexpr int kSplit = 60;
    static constexpr int kMinTempo = 40;
    static constexpr int kMaxTempo = 250;
    static constexpr std::chrono::milliseconds kDisplay{50};

    using Outputs = ArrangerOutputs;
    using Input = ArrangerInput;

    VirtualArrangerState(shell::UiThread& ui, const shell::Translator& translate,
                         std::shared_ptr<const formats::SetStyle> style, Outputs outputs, Input input = {});
    ~VirtualArrangerState();
    VirtualArrangerState(const VirtualArrangerState&) = delete;
    VirtualArrangerState& operator=(const VirtualArrangerState&) = delete;

    // Halts the playback and lets the input and the output go; nothing sounds or listens afterwards.
    void close();

    void playNote(int note, bool on);
    // Notes from any source: from C4 up to the right hand on channel 16, below it to the chord. Others are ignored.
    void handleNoteMessage(const devices::MidiMessage& message);
    // A key event of the computer keyboard: true when handled. `key` is the upper-case letter or ' ' for Space.
    bool onKey(char key, bool down, bool repeat);
    void startStop();
    void selectElement(int element);
    void setTempo(double bpm);
    void applyChord(const PlayedChord& chord);
    void setUpperProgram(int program);
    void shiftOctave(int by);
    void setTrackGain(int track, double gain);
    void toggleTrackMute(int track);
    void setMaster(double level);
    // The mixer onto the sequencer of the playback, when there is one.
    void applyMixer();

    bool isRunning() const;
    bool hasPlayback() const { return m_playback != nullptr; }
    bool portOpen() const { return m_port != nullptr; }
    const StylePlayback* playback() const { return m_playback.get(); }
    const std::set<int>& heldNotes() const { return m_held; }
    double tempoBpm() const { return m_tempo; }
    int currentElement() const { return m_current; }
    std::optional<int> pendingElement() const { return m_pending; }
    const PlayedChord& chord() const { return m_chord; }
    int upperProgram() const { return m_upperProgram; }
    int octave() const { return m_octave; }
    const std::array<double, 8>& trackGains() const { return m_gains; }
    const std::set<int>& mutedTracks() const { return m_muted; }
    double master() const { return m_master; }
    int beat() const { return m_beat; }
    const std::optional<std::string>& errorText() const { return m_error; }
    // "TEMPO", "ELEMENT", "CHORD" and "UPPER" values as the header shows them.
    std::string elementReadout() const;
    std::string upperReadout() const;

    [[nodiscard]] shell::Subscription subscribe(std::function<void()> listener)
    {
        return m_changes.subscribe(std::move(listener));
    }

  private:
    devices::MidiOutPort* openMidiOut();
    void sendUpper(const devices::MidiMessage& message);
    void refreshDisplay();
    void setError(std::optional<std::string> text);

    shell::UiThread& m_ui;
    const shell::Translator& m_translate;
    std::shared_ptr<const formats::SetStyle> m_style;
    Outputs m_outputs;
    std::unique_ptr<devices::MidiOutPort> m_port;
    std::unique_ptr<StylePlayback> m_playback;
    std::optional<devices::MidiInputSubscription> m_input;
    ChordRecognizer m_recognizer{kSplit};
    std::set<int> m_held;
    std::map<char, int> m_keyNotes; // the note each held computer key started
    double m_tempo;
    int m_current = 0;
    std::optional<int> m_pending;
    PlayedChord m_chord{};
    int m_upperProgram = 0;
    int m_octave = 0;
    std::array<double, 8> m_gains{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    std::set<int> m_muted;
    double m_master = 1.0;
    shell::UiThread::TimerId m_display = 0;
    int m_beat = 0;
    std::optional<std::string> m_error;
    bool m_open = true;
    shell::Listeners<> m_changes;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace brovane::players
