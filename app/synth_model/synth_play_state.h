#pragma once
// The synth window's playing state as the model sees it: the keyboard parts, split, scale, the harmoniser with its
// WRITE HARMONY capture, the notes sounding now and the status line. The window holds one and draws from it; every
// change that must show goes through setStateAndNotify. UI thread only.
#include "app/formats/source_text.h"
#include "app/shell/app_settings.h"
#include "app/shell/listeners.h"
#include "app/shell/text_params.h"
#include "app/shell/ui_thread.h"
#include "app/synth_engine/controller_response.h"
#include "app/synth_engine/joystick_settings.h"
#include "app/synth_engine/mixer_strip.h"
#include "app/synth_engine/voice_glide_settings.h"
#include "app/synth_model/harmoniser.h"
#include "app/synth_model/synth_midi_map.h"
#include "app/synth_model/synth_recorder.h"
#include "app/synth_model/synth_window_link.h"

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_model {

inline constexpr int synthPartCount = 13;

// What the keyboard routing needs to know of a part's sound.
struct PartSound {
    enum class Origin { Library, OpenedSet, Factory };
    std::string key;
    Origin origin = Origin::Library;
    int program = 0; // the program code: Bank Select MSB << 7 | LSB
    bool drumKit = false;

    // A drum kit does not follow the global octave and transposition.
    bool isDrumKit() const;
};

// Controller number and value, in the order they are sent.
using ControllerValues = std::vector<std::pair<int, int>>;

// The six sound controllers at their centre, the reverb, chorus and delay sends and the modulation wheel at zero.
const ControllerValues& defaultPartControllers();

// One keyboard part: Upper 1..12 (indexes 0..11) and Lower (12).
struct SynthPart {
    std::optional<PartSound> sound; // none: the part plays nothing
    bool on = false;
    int vol = 110;    // CC 7
    int pan = 64;     // CC 10
    int oct = 0;      // -3..3
    bool harm = true; // takes part in the harmony voices
    bool hold = false;
    bool scaleOn = true; // follows the microtuning scale
    int fine = 0;        // cents, -100..100
    int velLo = 1;
    int velHi = 127;
    int velFixed = 100;
    std::string velCurve = "normal"; // "soft", "normal", "hard", "fixed"
    int lo = 0;                      // key zone
    int hi = 127;
    synth_engine::VoiceGlideSettings voice;
    std::optional<synth_engine::JoystickSettings> bend; // none: as the app-wide setting
    synth_engine::MixerStrip strip;
    ControllerValues cc = defaultPartControllers();

    // The controller values that hand the part's settings to the renderer: the kept ones, then glide time,
    // portamento, legato and the mono or poly switch, each replacing an entry of the same number in place.
    ControllerValues controllerMap() const;
    int controller(int number, int missing = 0) const;
    void setController(int number, int value);

    // The velocity the part plays a key struck with `velocity`; none outside its velocity window.
    std::optional<int> curvedVelocity(int velocity) const;
};

// The MIDI channel index a part plays on: the parts skip channel index 9, the drum channel.
inline int partChannel(int part)
{
    return part <= 8 ? part : part + 1;
}

// A text for the status line: an Albanian source text with its placeholder values, translated each time the line
// shows, so that it follows a language switch. `sourceParams` are values that are source texts of their own (an
// error's words), translated as well; `then` are further sentences shown after a blank. A text already in its
// language (a report another part made) stands as the source without values: no table holds it, so it shows as it is.
struct StatusText {
    std::string source;
    shell::TextParams params;
    std::vector<std::pair<std::string, formats::SourceText>> sourceParams;
    std::vector<StatusText> then;

    bool operator==(const StatusText&) const = default;
};
std::string shownStatusText(const StatusText& text, const shell::Translator& translator);

// "Gabim: {e}" for settings that could not be written to their file.
StatusText settingsSaveStatus(const shell::AppSettings& settings);
std::string settingsSaveError(const shell::Translator& translator, const shell::AppSettings& settings);

class SynthPlayState {
  public:
    // Where the window's messages go (its synth MIDI port); a message may carry the voice tag as a fourth value.
    using MidiSink = std::function<void(const std::vector<int>&)>;
    // Asks the user for a name, proposing one; answers none when cancelled. May answer later.
    using AskName = std::function<void(const std::string& prompt, const std::string& proposal,
                                       std::function<void(std::optional<std::string>)> answer)>;

    SynthPlayState(shell::AppSettings& settings, shell::UiThread& clock, const shell::Translator& translator);
    ~SynthPlayState();
    SynthPlayState(const SynthPlayState&) = delete;
    SynthPlayState& operator=(const SynthPlayState&) = delete;

    // Keyboard parts and split.
    std::vector<SynthPart> parts;
    int uppersInUse = 3; // 1..12
    bool lowerOn = false;
    bool splitOn = false;
    int splitKey = 60;
    int transposeSemitones = 0; // -12..12
    // Microtuning scale and the harmony's view of it.
    std::string scaleName = "Equal";
    int scaleRoot = 0;
    std::array<int, 12> scaleCents{}; // cents per pitch class, -100..100
    std::optional<std::array<int, 12>> scaleBeforeScala;
    bool blockOutOfScale = false;
    bool pickNoteFromKeyboard = false;
    std::optional<int> microtuneNote;
    // The scans that set the harmony scale and the quarter tones from the keys.
    bool harmonyScaleScan = false;
    bool scaleScan = false;
    bool scanAutoOff = false;
    std::set<int> scanCollected;
    std::vector<int> harmonyScanNotes;
    std::string harmonyMode = "scale"; // "scale", "chromatic", "Scan" or a scale name
    int harmonyKey = -1;               // fixed harmony tonic; -1 = the scale's root
    // The harmoniser.
    HarmonyPreset harmony{"Pa harmoni"};
    std::optional<HarmonyPreset> lastVoicedHarmony;
    int harmonyMelodyNote = 60;
    std::set<int> chordKeys;
    ChordClasses chordPitchClasses;
    std::optional<std::string> chordName;
    bool harmonyKeyboardShown = false;
    bool buildByTouch = false;
    bool writeHarmonyArmed = false;
    std::set<int> writeHarmonyNotes;
    std::set<int> writeHarmonyChord;
    // What sounds now.
    std::map<int, std::vector<PartNote>> soundingByKey;
    std::map<int, std::vector<int>> harmonyByMelody;
    std::set<int> heldKeys;
    std::vector<PartNote> droneNotes;
    std::map<int, std::set<int>> heldByPartHold;
    std::map<PartNote, int> noteTags;
    // The status line; none shows the window's hint. A text written here shows as it stands (the user's own names:
    // a part's label and a sound's name); one put through showStatus follows a language switch.
    std::optional<std::string> statusText;
    // Writes the source text on the status line, in the language of the moment and anew after a switch.
    void showStatus(StatusText text);
    // The status line in the language of the moment: the last showStatus text translated anew while statusText
    // still holds what it wrote, else statusText as it stands.
    std::optional<std::string> shownStatus() const;
    // The status line as a text to write back later: its source while it is the last showStatus text.
    std::optional<StatusText> currentStatus() const;

    SynthRecorder& recorder() { return m_recorder; }
    const shell::AppSettings& settings() const { return m_settings; }
    // Writes the settings file; a failure says so on the status line (the values stay in memory for the next save).
    bool saveSettings();
    // The status line's text for settings that could not be written.
    std::string settingsSaveError() const;
    StatusText settingsSaveStatus() const;

    void setMidiSink(MidiSink sink) { m_sink = std::move(sink); }
    void setWindowLink(SynthWindowLink link) { m_link = std::move(link); }
    const SynthWindowLink& windowLink() const { return m_link; }
    void setAskName(AskName ask) { m_askName = std::move(ask); }
    // The one way out for messages: to the synth MIDI port when there is one, and always to the recorder.
    void emitMidi(const std::vector<int>& message);

    // Runs the change as one state change, then counts it and tells the listeners.
    void setStateAndNotify(const std::function<void()>& change);
    int keyboardRevision() const { return m_keyboardRevision; }
    [[nodiscard]] shell::Subscription onChanged(std::function<void()> listener)
    {
        return m_changed.subscribe(std::move(listener));
    }

    std::string harmonyScaleName() const;
    int harmonyRootFor(int note) const;
    // "∥" while the harmony is chromatic, else the name of the fixed harmony tonic or of the scale's root.
    std::string harmonyRootName() const;

    // Keyboard routing: a key sounds on the parts that cover it, with the harmony voices and the drone.
    void noteOn(int key, int velocity);
    void noteOff(int key);
    bool lowerPartOn() const;
    std::vector<int> partsForKey(int key) const;
    // Among the Uppers in use, or the Lower while it plays.
    bool partInUse(int part) const;
    // One entry of partsForKey, asked without making the list.
    bool partCoversKey(int part, int key) const;
    // The keys a part sounds for, first and last (its zone on its side of the split, while in use, on and with a
    // sound); first > last for none.
    std::pair<int, int> partKeyRange(int part) const;
    int globalNoteOffset(int part) const;
    int partNoteOffset(int part) const;
    // The octave and transposition of the settings, read once for many parts; the forms taking it skip the read.
    int settingsNoteOffset() const;
    int globalNoteOffset(int part, int settingsOffset) const;
    int partNoteOffset(int part, int settingsOffset) const;
    void soundNoteOnPart(int part, int key, int velocity, int tag = 0);
    // The note off of a sounding note, with the voice tag it started with (which is forgotten).
    std::vector<int> noteOffMessage(int part, int note);
    void releaseHeldNotes(std::optional<int> part = std::nullopt);
    void startDrone(int key);
    void stopDrone();
    // Channels that bypass the keyboard routing: one part alone, and chord keys that only name the chord.
    void playOnSinglePart(int part, int key, int velocity);
    void trackChordKey(int key, bool down);

    // Scans: while one is on, the keys it takes set the harmony scale or the quarter tones and do not sound.
    bool captureScanKey(int key);
    void releaseScanKey(int key);
    void scanHarmonyScaleKey(int pitchClass);
    void scanQuarterToneKey(int pitchClass);
    void setHarmonyScaleScan(bool on, bool autoOff = false);
    void setScaleScan(bool on, bool autoOff = false);
    // Sets the microtuning aside (equal temperament) and brings it back.
    void toggleScala();
    int microtunedNoteCount() const;
    void pushScaleToEngine();

    // The MIDI map, read from the settings on first use; saving stores it and writes the settings file. A save
    // that fails says so on the status line and keeps the map in memory for the next save (false).
    const SynthMidiMap& midiMap();
    bool saveMidiMap(const SynthMidiMap& map);
    // Carries out a named control with a controller value 0..127; unknown controls do nothing.
    void applyControl(std::string_view control, int value);
    void setMasterVolume(double volume);
    double masterVolume = 0.7;
    // A waiting "learn" of the MIDI Map dialog: the next controller moved is handed to it.
    std::function<void(int controller)> controllerLearn;
    // Hands a moved controller to a waiting learn (which ends); false when none waits.
    bool learnController(int controller);

    // The expression settings ("synthControllers"), read leniently on first use and after every change.
    const synth_engine::ControllerResponse& controllerResponse();
    // The keyboard's velocity and channel pressure through their curves; the readouts keep (incoming, result).
    int keyboardVelocity(int velocity);
    int applyControllerCurve(int pressure);
    std::pair<int, int> velocityReadout{0, 0};
    std::pair<int, int> aftertouchReadout{0, 0};
    [[nodiscard]] shell::Subscription onReadout(std::function<void()> listener)
    {
        return m_readout.subscribe(std::move(listener));
    }
    // The ribbon's controller value on every part's channel, as the "ribbonMode" setting says.
    void applyRibbon(int value);
    // Applies the change to the stored record; the settings file is written at most once a second (the rest waits
    // for the next save), and the engine gets the new record.
    void updateControllerSettings(const std::function<void(synth_engine::ControllerResponse&)>& change);
    void reloadControllerResponse();
    std::optional<std::chrono::steady_clock::time_point> lastControllerSave;

    // The MIDI intake: every message that reaches the synth, thinned (controllers, pressures and bends pass four
    // at once per channel and number, then one every 6 ms, the newest always arriving) and routed by its channel's
    // role.
    void handleMidiInput(const std::vector<int>& message);
    void dispatchMidi(const std::vector<int>& message);
    // From the extra ports of a breath controller only its controller passes.
    void handleBreathPortMidi(const std::vector<int>& message);
    int midiActivity = 0;
    int ccCoalesced = 0;
    double breathLevel = -1; // 0..1 once a value came

    // Silences every part and forgets what sounds.
    void allNotesOff();
    void applyHarmony(const HarmonyPreset& preset);
    // A factory preset, else the user preset of that name; an unknown name or an unreadable user preset leaves
    // everything as it was (false).
    bool applyHarmonyNamed(const std::string& name);
    std::vector<std::string> harmonyPresetNames() const;
    void stepHarmonyPreset(int offset);
    void toggleIso();
    void toggleHarmony();
    void setWriteHarmony(bool on);
    void setHarmonyPanelShown(std::optional<bool> shown = std::nullopt);
    void setHarmonyBuildMode(bool on);
    void saveHarmonyPreset();
    // The WRITE HARMONY capture, for every note-on (down) and note-off while it is armed.
    void captureWriteHarmony(int note, bool down);
    // The captured chord as a preset: the top key is the melody, the (at most three) keys just below it the voices.
    static HarmonyPreset buildWrittenHarmony(const HarmonyPreset& active, std::string_view scale, int root,
                                             const std::set<int>& notes);

  private:
    std::string tr(std::string_view source, const shell::TextParams& params = {}) const;
    // The controller the running engine's breath response listens to (only while breath is on when
    // `breathOnly`); none while no engine runs.
    std::optional<int> engineBreathController(bool breathOnly) const;
    std::string voiceNames(const HarmonyPreset& preset, int melody) const;
    bool synthRunning() const;
    // Sounds a key's note on a part unless the key's list already holds it there.
    void soundInto(std::vector<PartNote>& started, int part, int key, int velocity, int tag);
    void bumpKeyboardRevision() { ++m_keyboardRevision; }
    // chordPitchClasses and chordName from chordKeys.
    void nameHeldChord();

    shell::AppSettings& m_settings;
    const shell::Translator& translator_;
    // The last showStatus text and what it wrote into statusText.
    struct WrittenStatus {
        StatusText text;
        std::string written;
    };
    std::optional<WrittenStatus> m_statusSource;
    SynthRecorder m_recorder;
    MidiSink m_sink;
    AskName m_askName;
    SynthWindowLink m_link;
    std::optional<SynthMidiMap> m_midiMapCache;
    std::optional<synth_engine::ControllerResponse> m_controllerResponseCache;
    shell::Listeners<> m_readout;
    shell::UiThread& m_clock;
    // The controller flood limiter.
    bool limitFlood(const std::vector<int>& message);
    void flushHeldControllerMessages();
    bool synthShown() const { return SynthWindowLink::ask(m_link.shown); }
    bool toneGeneratorOpen() const { return SynthWindowLink::ask(m_link.toneGeneratorOpen); }
    void emitToAllParts(int kind, const std::vector<int>& data);
    std::chrono::steady_clock::time_point m_ccClockStart;
    std::map<int, std::int64_t> m_ccLastSeen;
    std::map<int, double> m_ccCredit;
    std::vector<std::pair<int, std::vector<int>>> m_ccPending; // in the order the keys came
    std::optional<shell::UiThread::TimerId> m_ccFlushTimer;
    int m_keyboardRevision = 0;
    shell::Listeners<> m_changed;
};

} // namespace brovane::synth_model
