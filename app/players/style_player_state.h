#pragma once
// The Style Player's state: one style of a SET played through a MIDI output with a chosen tempo, chord and element,
// chords and a right-hand part from a MIDI keyboard (moved to channel 16), and two recordings saved as MIDI files:
// what the playback sends (384 ticks a quarter) and what the keyboard plays while nothing else does (milliseconds,
// 480 ticks a quarter when it ends). The preview port (for the keyboard while idle) and the playback's port are
// never open together, so one device is never opened twice. UI thread only.
#include "app/devices/midi_in.h"
#include "app/devices/midi_out_port.h"
#include "app/formats/midi_file.h"
#include "app/formats/set_style.h"
#include "app/players/chords.h"
#include "app/players/style_playback.h"
#include "app/shell/file_dialogs.h"
#include "app/shell/listeners.h"
#include "app/shell/text_params.h"
#include "app/shell/ui_thread.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::players {

// What the opener hands the player.
struct StylePlayerScreen {
    std::string title;
    std::shared_ptr<const formats::SetStyle> style;
    shell::FileDialogs* fileDialogs = nullptr;
    std::function<void(const std::string&)> log; // the merge workspace's log
    std::vector<std::string> userSoundLines;
};

struct StylePlayerProgram {
    int program;
    std::string_view label;
};
// The right-hand sounds, General MIDI programs.
const std::array<StylePlayerProgram, 11>& stylePlayerPrograms();
inline constexpr std::array<std::string_view, 12> kChordRootNames{"C",  "C#", "D",  "Eb", "E",  "F",
                                                                  "F#", "G",  "Ab", "A",  "Bb", "B"};
// The chord type names of chordTypes(), the major one shown as "Maj".
std::string chordTypeLabel(int type);
// The chord root of a computer key (upper-case letter): A W S E D F T G Y H U J = C .. B.
std::optional<int> chordRootKey(char key);
// True for the names of General MIDI software synths, where the keyboard's own sounds do not exist.
bool isGmSoftSynthOutput(std::string_view name);
// "Var2 (4/4)", "Fill1 (1 m · 4/4)", "Intro1 (2.5 m · 3/4)", "Fill3 (bosh · 4/4)".
std::string stylePlayerElementLabel(const formats::StyleElement& element, const shell::Translator& translate);
// The title with everything but ASCII letters, digits, "_", "-" and blanks made "_", then "_regjistrim.mid".
std::string suggestedRecordingName(std::string_view title);
// Format 0 at 480 ticks a quarter: the tempo at tick 0, then each (ms, message) at its tick for that tempo. None when
// nothing but the opening program change was recorded.
std::optional<formats::MidiFile>
keyboardRecordingFile(const std::vector<std::pair<std::int64_t, devices::MidiMessage>>& entries, double tempoBpm);

struct StylePlayerDevices {
    std::function<std::vector<std::string>()> listOutputs;
    std::function<std::unique_ptr<devices::MidiOutPort>(std::size_t)> openOutput;
    std::function<std::vector<std::string>()> listInputs;
    // Listens on the input at a position; the returned function closes the listener.
    std::function<std::function<void()>(int, devices::MidiListener)> listen;
    std::function<long long()> inputDelayMs;
    // The saved "midiOut" and "midiIn" choices; empty when the settings are not loaded.
    std::function<std::optional<std::string>()> savedOutput;
    std::function<std::optional<std::string>()> savedInput;
    bool settingsLoaded = false;
    // Opens the Audio / MIDI page and waits until it closes; empty when there are no settings to open.
    std::function<void()> openAudioMidiSettings;
    // Opens the ear comparison with this style; empty when it is not offered here.
    std::function<void()> openEarCompare;
    // Writes a file so that it is created or replaced and on disk when it returns.
    std::function<void(const std::filesystem::path&, std::string_view)> writeFile;
    std::function<std::string(const std::filesystem::path&)> readFile;
};

class StylePlayerScreenState {
  public:
    static constexpr int kMinTempo = 40;
    static constexpr int kMaxTempo = 250;
    static constexpr std::chrono::milliseconds kRefresh{500};

    using KeyboardRecording = std::vector<std::pair<std::int64_t, devices::MidiMessage>>;

    StylePlayerScreenState(shell::UiThread& ui, const shell::Translator& translate, StylePlayerScreen screen,
                           StylePlayerDevices devices);
    ~StylePlayerScreenState();
    StylePlayerScreenState(const StylePlayerScreenState&) = delete;
    StylePlayerScreenState& operator=(const StylePlayerScreenState&) = delete;

    // The dialog opened: the saved or program outputs chosen, the saved input listened to a moment later.
    void applySavedDevices();
    // The dialog closed: the playback stopped with its note-offs, the input, the preview port and the timer gone,
    // a keyboard recording dropped. Nothing happens afterwards.
    void close();

    std::string elementLabel(int element) const;
    // A key-down of the computer keyboard (`key` the upper-case letter): true when it set a chord.
    bool onKey(char key, bool shift, bool ctrl, bool repeat);
    void selectOutput(int index);
    void selectInput(std::optional<int> index);
    void setChordsBelowC4(bool on);
    void onMidiInput(const devices::MidiMessage& message);
    void forwardInput(const devices::MidiMessage& message);
    void openPreviewPort();
    void closePreviewPort();
    void setUpperProgram(int program);
    void setTempo(double bpm);
    void setChord(int root, int type);
    void applyChord();
    void requestElement(int element, bool stopAtEnd);
    void start();
    void stop();
    void togglePause();
    void togglePlaybackRecording();
    void toggleKeyboardRecording();
    void saveRecording(const formats::MidiFile& file);
    void openEarCompare();
    void openAudioMidiSettings();

    const StylePlayerScreen& screen() const { return m_screen; }
    const std::vector<std::string>& outputNames();
    const std::vector<std::string>& inputNames();
    int outputIndex() const { return m_outputIndex; }
    std::optional<int> inputIndex() const { return m_inputIndex; }
    bool chordsBelowC4() const { return m_chordsBelowC4; }
    double tempoBpm() const { return m_tempo; }
    int chordRoot() const { return m_chordRoot; }
    int chordType() const { return m_chordType; }
    int upperProgram() const { return m_upperProgram; }
    bool hasPlayback() const { return m_playback != nullptr; }
    StylePlayback* playback() { return m_playback.get(); }
    bool previewOpen() const { return m_preview != nullptr; }
    bool keyboardRecording() const { return m_keyboard.has_value(); }
    const std::optional<KeyboardRecording>& keyboardEntries() const { return m_keyboard; }
    bool gmWarning();
    long long inputDelayMs() const { return m_devices.inputDelayMs ? m_devices.inputDelayMs() : 0; }
    bool settingsLoaded() const { return m_devices.settingsLoaded && m_devices.openAudioMidiSettings != nullptr; }
    bool offersEarCompare() const { return m_devices.openEarCompare != nullptr; }
    const std::optional<std::string>& statusText() const { return m_status; }
    const std::optional<std::string>& errorText() const { return m_error; }

    [[nodiscard]] shell::Subscription subscribe(std::function<void()> listener)
    {
        return m_changes.subscribe(std::move(listener));
    }

  private:
    void closeInput();
    void setError(std::optional<std::string> text);
    void changed() { m_changes.notify(); }
    void playbackFailed(const shell::FailureText& failure);
    // Halts the playback, closes its port and its display timer; the port's close error, if any.
    std::optional<std::string> endPlayback();
    std::int64_t recordingElapsed() const;

    shell::UiThread& m_ui;
    const shell::Translator& m_translate;
    StylePlayerScreen m_screen;
    StylePlayerDevices m_devices;
    std::optional<std::vector<std::string>> m_outputNames;
    std::optional<std::vector<std::string>> m_inputNames;
    int m_outputIndex = 0;
    std::optional<int> m_inputIndex;
    bool m_chordsBelowC4 = true;
    double m_tempo;
    int m_chordRoot = 0;
    int m_chordType = 0;
    std::unique_ptr<devices::MidiOutPort> m_playbackPort;
    std::unique_ptr<StylePlayback> m_playback;
    std::function<void()> m_inputClose;
    ChordRecognizer m_recognizer{60};
    std::unique_ptr<devices::MidiOutPort> m_preview;
    int m_upperProgram = 0;
    std::optional<KeyboardRecording> m_keyboard;
    std::chrono::steady_clock::time_point m_recordingStart;
    shell::UiThread::TimerId m_refresh = 0;
    shell::UiThread::TimerId m_display = 0;
    std::pair<int, bool> m_shownElement{-1, false};
    std::optional<std::string> m_status;
    std::optional<std::string> m_error;
    bool m_open = true;
    shell::Listeners<> m_changes;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace brovane::players
