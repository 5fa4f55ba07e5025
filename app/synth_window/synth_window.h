#pragma once
// The synth window's core: what every feature of the window works through. It holds the page context, the services
// the window reaches outside itself, the synth's play state, the change listeners and the busy overlay's runner, and
// saves the settings. Every change that must show goes through setStateAndNotify; deferred steps check that the
// window is still mounted. UI thread.
#include "app/sampler/sampler_dialog_inputs.h"
#include "app/shell/listeners.h"
#include "app/shell/page_context.h"
#include "app/synth_engine/synth_effects.h"
#include "app/synth_live/bridge_link.h"
#include "app/synth_live/native_engine_session.h"
#include "app/synth_live/synth_engine_switch.h"
#include "app/synth_model/synth_patch.h"
#include "app/synth_model/synth_play_state.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::synth_model {
struct OrganKeyboardSet; // organ_keyboard_sets.h: its Merge headers do not mix with Qt's keywords
}

namespace brovane::players {
class TwoDeckPlayer;
} // namespace brovane::players

namespace brovane::synth_window {

inline constexpr int partCount = synth_model::synthPartCount;
inline constexpr int lowerPart = synth_model::lowerPart;
// The renderer part the iso pads play on (MIDI channel 15).
inline constexpr int isoChannelPart = 14;
inline constexpr int keyboardLowNote = 36;
inline constexpr int keyboardHighNote = 96;

// "Upper 1" .. "Upper 12", "Lower".
std::string partLabel(int part);
// "C", "C#", "D", "Eb", ... "B".
const std::array<const char*, 12>& pitchClassNames();
// The offset from the base note of a letter of the computer keyboard (A W S E D F T G Y H U J K O L P), any case.
std::optional<int> computerKeyOffset(char letter);
inline bool isBlackKey(int note)
{
    const int pc = ((note % 12) + 12) % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// One MIDI input the window listens to.
class MidiInputLink {
  public:
    virtual ~MidiInputLink() = default;
    virtual void close() = 0;
    // Another listener of the program is on the same input.
    virtual bool portShared() const = 0;
};
using MidiInputLinkPtr = std::unique_ptr<MidiInputLink>;
using MidiMessageListener = std::function<void(const std::vector<int>&)>;

// The part dialogs' requests: what the page's dialogs are opened with (tests script them).
struct VoiceGlideRequest {
    int part = 0;
    std::string title;
    synth_engine::VoiceGlideSettings settings; // the working copy
    bool otherSettingsOnly = false;
};
struct PatchPickerDialog {
    std::string partLabel;
    std::vector<synth_engine::SynthSound> sounds;
    std::string designsLibrary;
    std::set<std::string> favourites; // library keys
    std::optional<synth_engine::SynthSound> current;
};
// The tone generator opened from the window: the starting tone (none for a new one) and what it reaches of the
// window. It answers the name the tone was saved under, or none.
struct ToneGeneratorRequest {
    synth_model::TonePreviewHooks preview;
    std::filesystem::path designsFolder;
    std::optional<synth_model::SynthPatch> patch;
    std::function<std::vector<synth_engine::SynthSound>()> sounds;
    // The zone loader of the sound with that library key; empty when no sound has it.
    std::function<std::function<synth_engine::ZoneList(int key, int velocity)>(const std::string& libraryKey)>
        sampleZones;
    // The sampler as a dialog; `done` hears the first sound of the SF2 it made, or none.
    std::function<void(std::function<void(std::optional<synth_engine::SynthSound>)> done)> openSampler;
    std::string partLabel;
};
using ToneGeneratorOpener = std::function<std::optional<std::string>(ToneGeneratorRequest request)>;
// A part's Sound or Drum Kit of an opened Korg set shown in the sound viewer, for listening: the set's resources,
// the Sound and the lines that say where the set uses it.
struct SoundViewerRequest {
    merge::ResourceIndexPtr index;
    formats::SoundEntry sound;
    std::vector<std::string> usageLines;
};

// What the window reaches outside itself; the page fills them from the device layer, tests put fakes in.
struct SynthWindowServices {
    std::function<std::vector<std::string>()> midiInputNames;
    // Throws when the input does not open.
    std::function<MidiInputLinkPtr(int position, MidiMessageListener listener)> openMidiInput;
    std::function<shell::Subscription(std::function<void()> changed)> watchMidiDevices;
    // Closes every input of the program that no listener is on any more.
    std::function<void()> closeIdleMidiInputPorts;
    // The message being delivered was already handed to the outside engine natively.
    std::function<bool()> viaEngineNow;
    // Every sound the synth can choose, in the owner's order; the loaded libraries and open sets when unset.
    std::function<std::vector<synth_engine::SynthSound>()> soundList;
    synth_live::AudioDevices audio;
    // Hears every message handed to the synth's port (tests, meters).
    std::function<void(const std::vector<int>&)> sentToPort;
    // The routing table the outside engine plays its own inputs by; none for no table.
    synth_live::RoutingTableBuilder routingTable;
    // The DAW bridge block's name; this user's own when unset.
    std::optional<std::string> bridgeBlockName;
    // How the outside engine reaches the audio engine library; the library itself when unset.
    std::optional<synth_live::FastEngineHost> fastEngineHost;
    // Loads the synth plug-in into host slot 0 and answers none or the error text; opens a slot's editor. The
    // engine library's when unset.
    std::function<void(std::function<void(std::optional<std::string>)> done)> loadSynthPlugin;
    std::function<void(int slot)> showPluginEditor;
    // The local date and time a saved take is named by; the system clock's when unset.
    std::function<std::tm()> localTime;
    // The Audio / MIDI settings dialog, returning once it closed; the program's own when unset.
    std::function<void()> showAudioMidiSettings;
    // The MIDI analyser dialog, returning once it closed; the program's own over its MIDI devices when unset.
    std::function<void()> showMidiAnalyzer;
    // Keeps the synth switch and the parts across restarts (settings key "synthSession"): stored while the window
    // runs and when it closes, restored once its first frame is shown. On unless told otherwise, off in test mode so
    // that one test's page never starts the next one's synth.
    std::optional<bool> keepSession;
    // The library panel's dialogs: one line of text (the proposal in it first; none when cancelled), and a folder
    // shown in the desktop's file manager. Without them the actions that need them do nothing.
    std::function<std::optional<std::string>(const std::string& title, const std::string& initial)> askText;
    std::function<void(const std::filesystem::path& folder)> openFolder;
    // Shows the sampler as a dialog over the window; the SF2 it saved, or none.
    std::function<std::optional<std::filesystem::path>(sampler::SamplerDialogInputs inputs)> runSamplerDialog;
    // Streaming from a drive: the drive choice over the removable drives' roots (a root, "?" for a folder of the
    // user's choice, none when closed), and whether an archive on a stick is read directly (true) or copied
    // (false, none when closed). Asked through the interaction interface when unset.
    std::function<std::optional<std::string>(const std::vector<std::string>& drives)> pickStreamDrive;
    std::function<std::optional<bool>()> askStreamArchive;
    // Organ Keyboard Sets: those of the sets open in Merge (none without a workspace), and the picker over them
    // (the one picked, none when closed).
    std::function<std::vector<synth_model::OrganKeyboardSet>()> organKeyboardSets;
    std::function<std::optional<synth_model::OrganKeyboardSet>(const std::vector<synth_model::OrganKeyboardSet>&)>
        pickOrganKeyboardSet;
    // The harmony dialog over the window: it edits a copy of the preset on the scale and tonic given and answers
    // the preset to use, or none when closed without one.
    std::function<std::optional<synth_model::HarmonyPreset>(const synth_model::HarmonyPreset& preset,
                                                            const std::string& scaleName, int tonic)>
        runHarmonyDialog;
    // The part dialogs, returning once closed: voices and glide (the settings to use, none for "Mbyll"), the tune
    // dialog, the patch picker (the sound tapped) and the tone generator. Without one its action does nothing.
    std::function<std::optional<synth_engine::VoiceGlideSettings>(const VoiceGlideRequest&)> runVoiceGlideDialog;
    std::function<void(int part)> runTuneDialog;
    std::function<std::optional<synth_engine::SynthSound>(const PatchPickerDialog&)> runPatchPicker;
    ToneGeneratorOpener runToneGenerator;
    // The sound viewer over a part's set Sound, returning once closed; without it the part's editor does nothing.
    std::function<void(const SoundViewerRequest&)> runSoundViewer;
    // The DJ decks whose panel the set bar's "DJ" shows; the program's shared player when unset.
    players::TwoDeckPlayer* djPlayer = nullptr;
};

// A channel message whole and within MIDI's ranges; a fourth value (a voice tag) may follow a note.
bool wellFormedMidi(const std::vector<int>& message);

class SynthWindow {
  public:
    // A long job's end: its outcome text (none brings back the hint) or its error.
    using BusyFinish = std::function<void(std::optional<synth_model::StatusText> result, std::exception_ptr error)>;
    using BusyTask = std::function<void(BusyFinish finish)>;
    // What long work sees on the task runner's worker: where its steps go, and whether the user asked it to stop.
    class BusyJob {
      public:
        BusyJob(const shell::ProgressReport& report, std::shared_ptr<const std::atomic<bool>> cancel)
            : m_report(report), cancel_(std::move(cancel))
        {
        }
        void step(int done, int total, std::string name = {}) const { m_report({done, total, std::move(name)}); }
        bool cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }
        // Stops the work where nothing is left half-written: the page then reports it as cancelled.
        void stopIfCancelled() const;

      private:
        const shell::ProgressReport& m_report;
        std::shared_ptr<const std::atomic<bool>> cancel_;
    };
    // Thrown by BusyJob::stopIfCancelled; the page shows the cancellation, not an error.
    struct BusyCancelled {};
    // The work's last step, back on the UI thread: it may touch the page, and ends the job through `finish`, at
    // once or after further asynchronous steps.
    using BusyApply = std::function<void(const BusyFinish& finish)>;
    // A last step that only shows the outcome text.
    static BusyApply busyReport(synth_model::StatusText text)
    {
        return [text = std::move(text)](const BusyFinish& finish) { finish(text, nullptr); };
    }
    // Runs on the worker with nothing but what it captured by value (or shares immutably).
    using BusyWork = std::function<BusyApply(const BusyJob& job)>;

    // What the engine, the outside engine, the DAW bridge and the window's own steps ask of the window's features;
    // the window's owner gives them. One left unset does nothing (answers none, false or 0): the core alone has no
    // parts, inputs or session.
    struct Links {
        std::function<void(int part)> pushPartToEngine;
        std::function<void()> pushEffectsToEngine;
        std::function<void(const std::vector<int>& message)> handleMidiInput;
        std::function<void()> reopenMidiInputs;
        std::function<void()> storeSession;
        // The outside engine's routing table for the window as it stands; null where the table cannot say it.
        std::function<const std::vector<std::uint8_t>*()> buildRoutingTable;
        // Runs before every change shows, after the change itself.
        std::function<void()> beforeChangeShows;
        std::function<bool()> isoPadsHeld;
        std::function<void()> resoundIsoPads;
        std::function<double()> isoPadLevel;
        std::function<double()> harmonyLevel;
        // After the engine stopped a take, closed the inputs, let go of every held key, or ended the pick's preview.
        std::function<void()> recordingStopped;
        std::function<void()> dropMidiInputs;
        std::function<void()> heldKeysCleared;
        std::function<void()> cancelAudition;
    };

    SynthWindow(shell::PageContext& context, SynthWindowServices services, Links links = {});
    virtual ~SynthWindow();
    SynthWindow(const SynthWindow&) = delete;
    SynthWindow& operator=(const SynthWindow&) = delete;

    bool mounted() const { return *m_mounted; }
    // What outlives the window: false once it is gone, for hooks kept past it.
    std::weak_ptr<const bool> mountedFlag() const { return m_mounted; }
    // Whether the synth page is the page on show (another page may keep it built behind).
    void setPageShown(bool shown) { m_pageShown = shown; }
    bool pageShown() const { return m_pageShown; }

    synth_model::SynthPlayState& play() { return m_play; }
    const synth_model::SynthPlayState& play() const { return m_play; }
    shell::PageContext& context() { return context_; }
    const SynthWindowServices& services() const { return m_services; }

    void setStateAndNotify(const std::function<void()>& change);
    int revision() const { return m_revision; }
    [[nodiscard]] shell::Subscription onChanged(std::function<void()> listener)
    {
        return m_changed.subscribe(std::move(listener));
    }
    // Only the keys: a note played anywhere repaints the keyboard alone.
    [[nodiscard]] shell::Subscription onKeysChanged(std::function<void()> listener)
    {
        return m_keysChanged.subscribe(std::move(listener));
    }
    // Once for every MIDI message the synth takes in, from a port or the DAW: the activity light follows it.
    [[nodiscard]] shell::Subscription onMidiActivity(std::function<void()> listener)
    {
        return m_midiActivityChanged.subscribe(std::move(listener));
    }
    [[nodiscard]] shell::Subscription onMasterVolumeChanged(std::function<void()> listener)
    {
        return m_masterVolumeChanged.subscribe(std::move(listener));
    }
    // Work that is already asynchronous (it starts its own tasks and calls `finish` at their end) under the overlay.
    void runWithBusyOverlay(const synth_model::StatusText& message, BusyTask task);
    // Long work under the overlay: `work` on the task runner's worker with its progress shown on the overlay, and
    // its BusyApply on the UI thread at the end. A cancellable job shows Cancel and stops at its next checkpoint.
    // While a job runs, another is not started.
    void runWithBusyOverlay(const synth_model::StatusText& message, BusyWork work, bool cancellable);
    // The overlay's Cancel: the running job stops at its next checkpoint.
    void cancelBusyWork();
    // Only the long job's steps (busyProgress): the overlay follows them without a rebuild of the page.
    [[nodiscard]] shell::Subscription onBusyProgress(std::function<void()> listener)
    {
        return m_busyProgressChanged.subscribe(std::move(listener));
    }
    // The one exit for what the window plays: the synth's port while it is on, and the recorder. Messages with a
    // value outside a MIDI byte never leave.
    void emitMidi(const std::vector<int>& message);
    // Saves the settings; a failure shows on the status line.
    bool saveSettings();
    // A message straight to the synth's port while it is on (the recorder does not hear it).
    void sendToPort(const std::vector<int>& message);

    // The built-in synth.
    void setEngineOn(bool on);
    bool engineOn() const { return m_engineSwitch.engineOn(); }
    // The running engine, held for the caller's step (the render thread waits for the next round meanwhile).
    synth_model::EngineAccess engine() { return m_engineSwitch.engine(); }
    // Hands a change of the running engine's levels or effects to it without holding it; nothing while it is off.
    void changeEngineSettings(const std::function<void(synth_model::EngineSettings&)>& change)
    {
        m_engineSwitch.changeSettings(change);
    }
    const std::shared_ptr<synth_engine::PartSoundSlots>& partSoundSlots() const { return m_engineSwitch.partSlots(); }
    // Stores the level and hands it to the renderer. Only the master level's listeners hear of it: a dragged volume
    // moves it many times a second, and nothing else on the page shows it.
    void setMasterVolume(double volume);
    // The outside engine takes over or hands back, as the fast engine setting and the output allow.
    void syncNativeEngine(bool useEngine);
    synth_live::NativeEngineSwitch& nativeEngines() { return *m_nativeEngines; }
    synth_live::BridgeConnection& bridge() { return *m_bridge; }

    // One line of text through the page's prompt: the trimmed answer, none when cancelled or blank (or when the
    // page has no prompt).
    std::optional<std::string> askText(const std::string& title, const std::string& initial);
    // The part takes the voice and glide settings (a change of mono first lets go of every note) and goes to the
    // synth.
    void applyPartVoiceGlide(int part, const synth_engine::VoiceGlideSettings& settings);

    // The global effects the window and its performances hold; the engine gets a copy.
    synth_engine::SynthEffects& performanceEffects() { return m_performanceEffects; }
    const synth_engine::SynthEffects& performanceEffects() const { return m_performanceEffects; }
    // The busy overlay: whether a long job runs, its last step, and whether it can be cancelled (and has been).
    bool busy() const { return m_busy; }
    const std::optional<shell::TaskProgress>& busyProgress() const { return m_busyProgress; }
    bool busyCancellable() const { return m_busyCancellable; }
    bool busyCancelRequested() const { return m_busyCancelRequested; }

  protected:
    // The owner's features are gone from here on (its destructor ran): the links do nothing any more.
    void dropLinks() { m_links = {}; }
    // Tells the play state's listeners (the page and the keys) that something changed.
    void bumpKeys();
    std::string tr(std::string_view source, const shell::TextParams& params = {}) const
    {
        return context_.translate(source, params);
    }
    // "Gabim: {e}" on the status line after a settings file that was not written.
    void reportSettingsNotSaved();
    void cancelTimer(std::optional<shell::UiThread::TimerId>& timer);
    void deferIfMounted(std::function<void()> step);
    // The overlay's end, run once: the outcome or the error on the status line, then the overlay gone.
    BusyFinish busyFinish();

    shell::PageContext& context_;
    SynthWindowServices m_services;

  private:
    // Before the engine switch and the bridge: their ends may still ask the links.
    Links m_links;

  protected:
    synth_engine::SynthEffects m_performanceEffects;
    synth_model::SynthPlayState m_play;
    // Before the switch: the session and the bridge end while the switch's engine still exists.
    std::unique_ptr<synth_live::NativeEngineSwitch> m_nativeEngines;
    std::unique_ptr<synth_live::BridgeConnection> m_bridge;
    synth_live::SynthEngineSwitch m_engineSwitch;
    std::shared_ptr<bool> m_mounted = std::make_shared<bool>(true);
    bool m_pageShown = true;
    int m_revision = 0;
    shell::Listeners<> m_changed;
    shell::Listeners<> m_keysChanged;
    shell::Listeners<> m_midiActivityChanged;
    shell::Listeners<> m_masterVolumeChanged;
    shell::Listeners<> m_busyProgressChanged;
    shell::Subscription m_playChanges;

  private:
    synth_live::SynthWindowHooks engineHooks();
    bool m_busy = false;
    std::optional<shell::TaskProgress> m_busyProgress;
    bool m_busyCancellable = false;
    bool m_busyCancelRequested = false;
    // The running job's stop flag, shared with its worker.
    std::shared_ptr<std::atomic<bool>> m_busyCancel;
};

} // namespace brovane::synth_window
