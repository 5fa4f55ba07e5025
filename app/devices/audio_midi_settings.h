#pragma once
// The Audio / MIDI page's state: the MIDI input and output, the sound card and its format, the synth's global
// bend, ribbon, octave, transpose and tune, the sound library rows, the hosted VST 3 slots and the device tests.
// Choices are pending until "Ruaj" writes them; slot and library actions take effect and are saved at once. The
// view (app/devices/ui) only lays this out. UI thread; every completion of an asynchronous action checks that the
// page is still open before it touches the page.
#include "app/devices/audio_checks.h"
#include "app/devices/ble_midi.h"
#include "app/devices/midi_in.h"
#include "app/devices/midi_outputs.h"
#include "app/shell/listeners.h"
#include "app/shell/page_context.h"
#include "app/synth_engine/joystick_settings.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::devices {

class AudioOutput;

// A value of the app that several screens watch.
template <class T> class ObservableValue {
  public:
    explicit ObservableValue(T initial) : value_(std::move(initial)) {}
    const T& value() const { return value_; }
    void set(T value)
    {
        value_ = std::move(value);
        changes_.notify();
    }
    [[nodiscard]] shell::Subscription subscribe(std::function<void()> listener)
    {
        return changes_.subscribe(std::move(listener));
    }

  private:
    T value_;
    shell::Listeners<> changes_;
};

// Raised by every save of the page; the synth screen re-applies the stored bend and tune when it changes.
ObservableValue<int>& audioSettingsRevision();
// The controller number of the last control change the synth screen received; the ribbon learn waits on it.
ObservableValue<std::optional<int>>& lastControllerNumber();

// Keyboard port names: KORG anywhere, Pa3X/Pa4X/Pa5X (with a blank or hyphen after "Pa" or not), "Pa" and three
// digits; case does not matter.
bool isKorgPortName(const std::string& name);
std::optional<std::string> findKorgOutput(const std::vector<std::string>& midiOutputs);
std::optional<std::string> findKorgInput(const std::vector<std::string>& midiInputs);

// "+3", "0", "-2".
std::string signedNumberText(int n);
// 440 x 2^(cents / 1200), one decimal: "440.0", "452.9".
std::string a4FrequencyText(int cents);

// A text to show: an Albanian source text and its placeholder values (translated where it is shown). Values in
// `translatedParams` are source texts themselves; `then` are further sentences shown after a blank.
struct PageText {
    std::string text;
    shell::TextParams params;
    shell::TextParams translatedParams;
    std::vector<PageText> then;
    friend bool operator==(const PageText&, const PageText&) = default;
};
std::string showText(const PageText& text, const shell::Translator& translator);

// What the sound test played, for its report.
struct TestSoundSetup {
    int sampleRate = 0;
    int bits = 0;
    int bufferFrames = 0;
    std::optional<std::string> device;     // none: the default output
    std::optional<std::string> failedAsio; // the ASIO driver that did not open, when the default played instead
    bool engineLoaded = false;
};
// The sound test's report: the ASIO failure first, what played, the measured latency and its mode, underruns, and
// the hint about exclusive mode when a shared output's device part is above 8 ms.
PageText testSoundStatus(const TestToneResult& result, const TestSoundSetup& setup);

// One entry of a drop-down list: its text (translated when `translated`, else built from numbers) and its value.
template <class Value> struct ListEntry {
    PageText label;
    Value value;
    bool translated = true;
};

// What the page needs of the device layer; the app hands in its own devices, tests a recording MIDI system.
struct AudioMidiDevices {
    MidiIn& in;
    MidiOutputs& outputs;
    BleMidi& ble;
};

// Screens above the device layer that the page opens; an empty hook leaves its button disabled.
struct AudioMidiHooks {
    std::function<void()> showMidiAnalyzer;
    std::function<void()> showSoundMap;
    // The synth's "MIDI Map" and "Breath Controller dhe Aftertouch" dialogs.
    std::function<void()> showSynthMidiMap;
    std::function<void()> showSynthControllers;
};

inline constexpr int kVstSlotCount = 17;
inline constexpr std::uint32_t kDefaultAudioDevice = 0xFFFFFFFFu;

class AudioMidiSettingsState {
  public:
    enum class Stepper { octave, transpose, tune };

    AudioMidiSettingsState(shell::PageContext& context, AudioMidiDevices devices, AudioMidiHooks hooks = {});
    ~AudioMidiSettingsState();
    AudioMidiSettingsState(const AudioMidiSettingsState&) = delete;
    AudioMidiSettingsState& operator=(const AudioMidiSettingsState&) = delete;

    // Every change of the page, for the view to re-render.
    [[nodiscard]] shell::Subscription subscribe(std::function<void()> listener)
    {
        return changes_.subscribe(std::move(listener));
    }

    shell::PageContext& context() const { return context_; }
    const AudioMidiHooks& hooks() const { return m_hooks; }

    const std::vector<std::string>& midiInputs() const { return m_midiInputs; }
    const std::vector<std::string>& midiOutputs() const { return m_midiOutputs; }
    const std::vector<std::string>& audioOutputs() const { return m_audioOutputs; }

    // Pending values: each read from the settings the first time it is asked for, then held here.
    std::optional<std::string> midiIn();
    std::optional<std::string> midiOut();
    std::optional<std::string> audioOut();
    int sampleRate();
    int bufferFrames();
    int bitDepth();
    bool exclusiveAudio();
    bool autoBuffer();
    bool synthFast();
    const synth_engine::JoystickSettings& bend();
    int octave();
    int transpose();
    int tuneCents();
    int ribbonCc();
    std::string ribbonMode();

    void setMidiIn(std::optional<std::string> value);
    void setMidiOut(std::optional<std::string> value);
    void setAudioOut(std::optional<std::string> value);
    void setSampleRate(int value);
    void setBufferFrames(int value);
    void setBitDepth(int value);
    void setExclusiveAudio(bool value);
    void setAutoBuffer(bool value);
    void setSynthFast(bool value);
    void setBend(synth_engine::JoystickSettings value);
    void setRibbonCc(int value);
    void setRibbonMode(std::string value);
    void step(Stepper stepper, int delta);
    void zero(Stepper stepper);
    PageText stepperText(Stepper stepper);

    // The lists as shown, and the entry shown as chosen (-1: none).
    std::vector<ListEntry<std::optional<std::string>>> midiInEntries();
    int midiInIndex();
    std::vector<ListEntry<std::optional<std::string>>> midiOutEntries();
    int midiOutIndex();
    std::vector<ListEntry<std::optional<std::string>>> audioOutEntries();
    int audioOutIndex();
    std::vector<ListEntry<int>> sampleRateEntries();
    int sampleRateIndex();
    std::vector<ListEntry<int>> bitDepthEntries();
    int bitDepthIndex();
    std::vector<ListEntry<int>> bufferEntries();
    int bufferIndex();
    std::vector<ListEntry<int>> ribbonCcEntries();
    int ribbonCcIndex();
    std::vector<ListEntry<std::string>> ribbonModeEntries();
    int ribbonModeIndex();

    // The keyboard connection button's output, when one is offered.
    std::optional<std::string> korgOutput() const { return findKorgOutput(m_midiOutputs); }
    // "Lidhu me organon": the keyboard's output, and its input when one matches.
    void connectKorg();

    // Whether the Bluetooth library loads (the pairing button), and the pairing itself: the desktop's Bluetooth
    // settings, started by an absolute path.
    bool bluetoothAvailable() { return m_devices.ble.available(); }
    void pairBluetooth();

    bool learning() const { return m_learning; }
    void startRibbonLearn();

    const std::optional<PageText>& status() const { return m_status; }
    // The note of the synth sections: what the plug-in actions and adding sound libraries said last (under way,
    // done, or the failures).
    const std::optional<PageText>& synthNote() const { return m_synthNote; }
    bool testingSound() const { return m_testingSound; }
    bool buildingLibrary() const { return m_buildingLibrary; }
    bool open() const { return open_; }

    // "Rilexo pajisjet".
    void refreshAudioMidiDevices();

    // The audio rows' texts (none: the row is not shown).
    bool engineLoaded() const;
    bool asioChosen();
    std::optional<PageText> asioInfo();
    bool exclusiveSwitchShown();
    bool autoBufferSwitchShown() const { return engineLoaded(); }
    bool synthFastSwitchShown() const;
    std::optional<PageText> autoNowLine() const;
    std::optional<PageText> runningLine() const;
    // The one latency figure and what it is made of: the running output's card and queue while it plays the format
    // chosen here, else the measurement of "Provo zërin" for that format, else the estimate from the buffer.
    PageText outputLatencyLine();
    PageText audioNote() const;
    double expectedLatencyMs(int bufferFrames);

    // The sound library rows ("soundFonts") and their removal, after which the library loads again.
    std::vector<std::string> soundLibraries() const;
    // A row as the last load left its path: loaded (a bank of the file's name is in the library), or failed with
    // the error that load recorded for it, or neither while a load runs.
    struct SoundLibraryRow {
        std::string path;
        std::string fileName;
        bool loaded = false;
        std::optional<std::string> error;
        // Under the name: the error, else librarySoundCountText of the file name.
        PageText detail;
    };
    std::vector<SoundLibraryRow> soundLibraryRows() const;
    // "{n} tinguj" with n the presets of the loaded bank of that file name; empty text when none is loaded.
    static PageText librarySoundCountText(const std::string& fileName);
    // The instrument files "Shto bibliotekë tingujsh" offers, by extension without the dot.
    static const std::vector<std::string>& soundLibraryFileTypes();
    // "Shto bibliotekë tingujsh": the picker of several files of those types, then addSoundLibraries with the
    // chosen ones; nothing when none is chosen.
    void pickSoundLibraries();
    void removeSoundLibrary(const std::string& path);
    // "Shto bibliotekë tingujsh": each file through the library importer into the synth library folder (a failure
    // listed with the file's name), then the library loaded again and the plug-in of slot 0 reloaded when it is
    // Brovane Synth. Only with an importer (addingLibrariesShown).
    bool addingLibrariesShown() const;
    void addSoundLibraries(const std::vector<std::string>& paths);
    // While an import runs: Cancel stops it before its next file is read or written. The files already added stay
    // and load; the one in hand is never written in part.
    bool importingLibraries() const { return m_importingLibraries; }
    void cancelLibraryImport();
    // The library loaded with the settings' "soundFonts", the settings saved and, while the page shows, the device
    // lists read again; `done` runs at the end.
    void reloadSoundLibraries(std::function<void()> done = {});

    // VST 3 slots. What a slot's last action said (loading, loaded, refused, failed) is shown beside that slot;
    // `error` marks a failure, after which the slot and its settings are as they were.
    struct SlotNote {
        PageText text;
        bool error = false;
        friend bool operator==(const SlotNote&, const SlotNote&) = default;
    };
    std::optional<SlotNote> slotNote(int slot) const;
    static PageText slotLabel(int slot);
    std::optional<std::string> slotName(int slot) const;
    void pickVstForSlot(int slot);
    void removeVstSlot(int slot);
    void showVst(int slot);
    bool synthPluginShown() const;
    void openSynthPlugin();
    // "Ndërto bibliotekën nga seti": a bank of the synth library per open set with USER Sounds ("Brovane Set.sf2",
    // then "Brovane Set 2.sf2"), the library loaded again, and the plug-in of slot 0 reloaded when it is Brovane
    // Synth so that it reads the new bank.
    void buildSetSoundFont();
    // The candidates of the chooser; tests point it elsewhere than the VST 3 folders of this machine.
    void setVst3Folders(std::vector<std::filesystem::path> folders) { m_vst3Folders = std::move(folders); }

    // The tests and the driver panel.
    void testSound();
    void testMidi();
    void openAsioPanel();

    // "Ruaj": writes every pending value, saves, raises the revision and lets the shared output go. The view closes
    // the dialog afterwards.
    void save();
    // The page closes (after "Ruaj", "Anulo" or a dismissal alike): the timer stops, the panel's output closes and
    // the stored audio settings go back to the engine library. Completions that come later change nothing.
    void close();

  private:
    template <class T> struct Pending {
        std::optional<T> value;
    };
    void changed() { changes_.notify(); }
    void setStatus(std::optional<PageText> status);
    void setSlotNote(int slot, std::optional<SlotNote> note);
    std::uint32_t audioDeviceIndex();
    void loadVstInto(int slot, const std::string& modulePath, const std::string& className);
    std::optional<std::string> chooseModule();
    std::optional<std::string> textSetting(const char* key) const;

    shell::PageContext& context_;
    AudioMidiDevices m_devices;
    AudioMidiHooks m_hooks;
    shell::Listeners<> changes_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool open_ = true;
    // Re-renders the library rows when a load, this page's or another screen's, starts or ends.
    int m_libraryLoadListener = 0;
    // Libraries are being imported on the task runner: another import waits for that one to end.
    bool m_importingLibraries = false;
    std::shared_ptr<std::atomic<bool>> m_importCancel;

    std::vector<std::string> m_midiInputs;
    std::vector<std::string> m_midiOutputs;
    std::vector<std::string> m_audioOutputs;

    Pending<std::optional<std::string>> m_midiIn, m_midiOut, m_audioOut;
    Pending<int> m_sampleRate, m_bufferFrames, m_bitDepth, m_octave, m_transpose, m_tuneCents, m_ribbonCc;
    Pending<bool> m_exclusiveAudio, m_autoBuffer, m_synthFast;
    Pending<synth_engine::JoystickSettings> m_bend;
    Pending<std::string> m_ribbonMode;

    bool m_learning = false;
    shell::Subscription m_learnListener;
    shell::UiThread::TimerId m_learnTimer = 0;
    std::optional<PageText> m_status;
    std::optional<PageText> m_synthNote;
    std::map<int, SlotNote> m_slotNotes;
    bool m_testingSound = false;
    bool m_buildingLibrary = false;
    shell::UiThread::TimerId m_refreshTimer = 0;
    std::shared_ptr<AudioOutput> m_panelOutput;
    std::optional<std::vector<std::filesystem::path>> m_vst3Folders;
};

} // namespace brovane::devices
