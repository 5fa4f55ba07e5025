#pragma once
// The Vex Synth window's state: the one owner of what the window shows and plays. On the window's core (its context,
// services, play state, listeners and busy runner) it holds the built-in synth's switch with the part sound slots,
// the MIDI inputs, the iso pads, the sound browser's filters and the synth's own set. UI thread.
#include "app/synth_live/bridge_link.h"
#include "app/synth_model/archive_import.h"
#include "app/synth_model/native_routing_table.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_panels/library_panel_state.h"
#include "app/synth_panels/part_strips.h"
#include "app/synth_panels/sound_browser_state.h"
#include "app/synth_screen/iso_pads.h"
#include "app/synth_screen/keyboard_controls.h"
#include "app/synth_screen/live_controls.h"
#include "app/synth_screen/live_grid_model.h"
#include "app/synth_screen/midi_inputs.h"
#include "app/synth_screen/part_actions.h"
#include "app/synth_screen/performance_store.h"
#include "app/synth_screen/sound_library_actions.h"
#include "app/synth_screen/sound_list.h"
#include "app/synth_screen/synth_set_session.h"
#include "app/synth_window/mixer_actions.h"
#include "app/synth_window/synth_tuning.h"
#include "app/synth_window/synth_window.h"
#include "app/synth_window/take_recording.h"
#include "app/synth_window/tone_preview.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_screen {

using synth_window::computerKeyOffset;
using synth_window::isBlackKey;
using synth_window::isoChannelPart;
using synth_window::keyboardHighNote;
using synth_window::keyboardLowNote;
using synth_window::lowerPart;
using synth_window::MidiInputLink;
using synth_window::MidiInputLinkPtr;
using synth_window::MidiMessageListener;
using synth_window::partCount;
using synth_window::partLabel;
using synth_window::PatchPickerDialog;
using synth_window::pitchClassNames;
using synth_window::SoundViewerRequest;
using synth_window::ToneGeneratorOpener;
using synth_window::ToneGeneratorRequest;
using synth_window::VoiceGlideRequest;
using SynthScreenServices = synth_window::SynthWindowServices;

using synth_panels::SoundPaging;
using synth_panels::soundPaging;
using synth_panels::soundRowHeight;

// The audio output's latency, render load, the process's resident memory and the underruns, as one line.
std::string engineStatusText(const shell::PageContext& context, double latencyMs, double renderLoad,
                             std::uint64_t residentBytes, int underruns);
std::string engineStatusLine(const shell::PageContext& context, const devices::AudioOutput& output);
// The process's resident memory (0 where the system does not say).
std::uint64_t residentMemoryBytes();

// The window core (its play state, change listeners, busy overlay, engine and ports) is reached through window():
// the state wires the core and the models around it, and hands both out.
class SynthScreenState : private synth_window::SynthWindow {
  public:
    SynthScreenState(shell::PageContext& context, SynthScreenServices services);
    ~SynthScreenState() override;
    SynthScreenState(const SynthScreenState&) = delete;
    SynthScreenState& operator=(const SynthScreenState&) = delete;

    synth_window::SynthWindow& window() { return *this; }
    const synth_window::SynthWindow& window() const { return *this; }

    // Start and end of the window.
    void initState();
    void dispose();
    // The first frame reached the screen: in bridge mode the synth starts, once.
    void firstFrameShown();

    // The top bar's actions. Panic: sustain off and all sound off on every channel, straight to the synth's port,
    // and the window forgets every held key and pad.
    void panic();
    // Into the live view the current part is one of the Uppers in use.
    void toggleLiveMode();
    // Flips and saves "synthHideTop"; false (with the error on the status line) when the save failed.
    bool toggleTopBarHidden();
    // The slim bar replaces the full one: the live view with the bar hidden.
    bool compactTopBarShown() const;
    std::string currentSynthSetName() const;
    // The settings popup. The audio device settings as one text: a change of it restarts the synth.
    std::string audioSignature() const;
    // Runs the Audio / MIDI dialog (returning once it closed), then restarts the synth when the audio settings
    // changed, else reopens the inputs when the MIDI input changed and brings the outside engine in line.
    void openAudioMidiSettings(const std::function<void()>& showDialog);
    // Runs the Breath / AT dialog, then saves the settings once.
    void openControllerSettings(const std::function<void()>& showDialog);
    void setMasterOnCc7(bool on);
    // The sound-design dialogs' preview part and the bend settings they use.
    synth_window::TonePreview& tonePreview() { return m_tonePreview; }
    const synth_window::TonePreview& tonePreview() const { return m_tonePreview; }
    // Plays the synth through the plug-in hosted in slot 0 and opens its editor; nothing in a test run unless a
    // plug-in host was given.
    void openSynthPluginWindow();

    // The status line, and the engine state of the title bar with its tooltip.
    std::string statusLine() const;
    std::string engineStateText() const;
    std::string engineStateTooltip() const;

    // Parts.
    synth_engine::SynthSoundPtr partSound(int part) const;
    synth_engine::JoystickSettings partBendSettings(int part) const;
    void pushPartToEngine(int part);
    // What the window does to its parts: their sounds, switches and levels, dialogs, presets and organ sets.
    PartActions& partActions() { return m_partActions; }
    const PartActions& partActions() const { return m_partActions; }
    // The part strips and their dialogs over the parts.
    synth_panels::PartStrips& partStrips() { return m_partStrips; }
    const synth_panels::PartStrips& partStrips() const { return m_partStrips; }
    // The library column beside the browser.
    synth_panels::LibraryPanelState& libraryPanel() { return m_libraryPanel; }

    // The iso pads on the iso channel.
    IsoPads& isoPads() { return m_isoPads; }
    const IsoPads& isoPads() const { return m_isoPads; }
    // The keyboard's part controls, the on-screen keys and the computer keys.
    KeyboardControls& keyboard() { return m_keyboard; }
    const KeyboardControls& keyboard() const { return m_keyboard; }
    // The live page's layer strip, side column and shortcut bar, and the ISO PADS dialog's part list.
    LiveControls& liveControls() { return m_liveControls; }
    const LiveControls& liveControls() const { return m_liveControls; }

    // The sound list the browser and the performances choose from, and the browser over it.
    SoundList& soundList() { return m_soundList; }
    const SoundList& soundList() const { return m_soundList; }
    synth_panels::SoundBrowserState& soundBrowser() { return m_browser; }
    const synth_panels::SoundBrowserState& soundBrowser() const { return m_browser; }

    // MIDI inputs.
    MidiInputs& midiInputs() { return m_midiInputs; }
    const MidiInputs& midiInputs() const { return m_midiInputs; }
    // After the Audio / MIDI settings were saved: every part of the running synth bends by its own settings or the
    // stored "synthBend", and is tuned by its fine tune plus the stored "synthTuneCents".
    void applySynthSettingsToParts();
    // Every message from an input: a message shorter than its status needs or with a data byte above 127 is
    // dropped.
    void handleMidiInput(const std::vector<int>& message);
    // The outside engine's routing table for the window as it stands; null where the table cannot say it (the
    // window not on show, the synth off, a scan, harmony voices, a learn, a part holding...). The bytes live in the
    // window and are rebuilt in place.
    const std::vector<std::uint8_t>* buildRoutingTable();
    // The sound a part sound slot holds: 0..12 the parts, 14 the iso channel, 15 the tone preview.
    synth_engine::SynthSoundPtr sourceForSlot(int slot) const;

    // Performances: the whole playing state under a name in "synthPresets".
    PerformanceStore& performances() { return m_performances; }
    // The LIVE performances grid and the live page.
    LiveGridModel& liveGrid() { return m_liveGrid; }
    const LiveGridModel& liveGrid() const { return m_liveGrid; }
    // The synth's own set as a whole and the performance archives.
    SynthSetSession& synthSetSession() { return m_setSession; }
    const SynthSetSession& synthSetSession() const { return m_setSession; }
    shell::Json performanceToJson();
    // A performance map applied to the window in one state change; `applied` runs at its end with the libraries of
    // the sounds that were not found, in first-use order.
    void applyPerformanceMap(const shell::Json& m,
                             const std::function<void(const std::vector<std::string>&)>& applied = {});
    // The synth switch and the playing state (a performance map) under the settings key "synthSession", so that a
    // restart finds them as they were; restoring applies the parts and switches the synth on when it was on.
    shell::Json sessionToJson();
    void storeSession();
    void restoreSession();
    // The sound a stored sound key names: a selectable sound of that key, else a keyboard factory sound ("korg|..")
    // or a sound of an open set at the same address.
    synth_engine::SynthSoundPtr findSoundById(const std::optional<std::string>& id);
    void pushEffectsToEngine();
    std::vector<std::string> performanceSummary();
    // What the save dialog proposes: the LIVE selection's performance while it exists, else the Keyboard Set's
    // name, else the first part's sound; none when no part has a sound (nothing to save).
    std::optional<std::string> performanceNameToPropose();
    // After the save dialog stored the performance (in a LIVE folder or none): it becomes the LIVE selection and
    // the status line says where it went.
    void showPerformanceSaved(const std::string& name, const std::optional<std::string>& folder);

    // The synth mixer's actions.
    synth_window::MixerActions& mixer() { return m_mixer; }

    // The take of what the window plays and saving it.
    synth_window::TakeRecording& recording() { return m_recording; }

    // The sound library's actions, from the library column, the sampler and the archives.
    SoundLibraryActions& soundLibrary() { return m_soundLibrary; }
    const SoundLibraryActions& soundLibrary() const { return m_soundLibrary; }

    // The microtuner, the own scales and the harmony presets.
    synth_window::SynthTuning& tuning() { return m_tuning; }

    // The part the window's controls act on.
    int currentPart() const { return m_currentPart; }
    void setCurrentPart(int part) { m_currentPart = part; }
    // The live view instead of the edit view.
    bool liveMode() const { return m_liveMode; }
    void setLiveMode(bool on) { m_liveMode = on; }
    // The LIVE item selected: "p:" and a performance name, or "s:" and a sound's library key.
    const std::optional<std::string>& liveSelected() const { return m_liveSelected; }
    void setLiveSelected(std::optional<std::string> id) { m_liveSelected = std::move(id); }

  private:
    // Declared before the models that keep a reference to it.
    int m_currentPart = 0;
    bool m_liveMode = false;
    std::optional<std::string> m_liveSelected;
    // What the window's core asks of the features; built before the core exists, called only once it does.
    static synth_window::SynthWindow::Links windowLinks(SynthScreenState& self);
    // Every rebuild brings the outside engine's routing up to date.
    void beforeChangeShows();
    void reopenMidiInputs();
    void dropMidiInputs();
    void cancelAudition();
    MidiMessageListener inputListener();
    MidiMessageListener breathListener();
    bool noteOnTakenElsewhere() const;
    void onMidiDevicesChanged();
    bool routingBlocked();

    bool m_initialised = false;
    bool m_disposed = false;
    bool m_bridgeStartDone = false;
    // The stored session was applied (or there was none): only then may the window's state replace it.
    bool m_sessionRestored = false;
    int m_sessionLoadListener = 0;
    bool keepsSession() const;
    shell::Subscription m_deviceSubscription;
    shell::Subscription m_synthSettingsListener;
    // The routing table's snapshot and bytes, kept so that a rebuild every push allocates nothing, with what the
    // velocity and pressure rows were worked out from: a push reworks only the rows of what changed.
    struct VelocityRowKey {
        std::string curve;
        int lo = 0;
        int hi = -1;
        int fixed = 0;
        bool operator==(const VelocityRowKey&) const = default;
    };
    struct RoutingCache {
        synth_model::RoutingSnapshot shot;
        std::array<std::optional<VelocityRowKey>, partCount> velocityKeys;
        std::optional<synth_engine::ControllerResponse> response;
    };
    std::unique_ptr<RoutingCache> m_routing = std::make_unique<RoutingCache>();
    std::vector<std::uint8_t> m_routingTable;
    synth_window::SynthTuning::Links tuningLinks();
    synth_window::SynthTuning m_tuning{context_, m_play, mountedFlag(), tuningLinks()};
    synth_window::TonePreview::Links tonePreviewLinks();
    synth_window::TonePreview m_tonePreview{context_.settings, mountedFlag(), partSoundSlots(), tonePreviewLinks()};
    synth_window::MixerActions::Links mixerLinks();
    synth_window::MixerActions m_mixer{context_, m_play, performanceEffects(), mountedFlag(), mixerLinks()};
    synth_window::TakeRecording::Links recordingLinks();
    synth_window::TakeRecording m_recording{context_,         m_play,        performanceEffects(),
                                            partSoundSlots(), mountedFlag(), recordingLinks()};
    // The part's sound and settings on the iso channel, for the pads.
    void prepareIsoChannelFor(int part);
    IsoPads::Links isoPadLinks();
    IsoPads m_isoPads{context_.uiThread, mountedFlag(), isoPadLinks()};
    PerformanceStore::Links performanceLinks();
    PerformanceStore m_performances{context_, performanceLinks()};
    SoundList m_soundList{context_.settings, m_services.soundList};
    LiveGridModel::Links liveGridLinks();
    LiveGridModel m_liveGrid{context_, m_performances, liveGridLinks()};
    SynthSetSession::Links setSessionLinks();
    SynthSetSession m_setSession{context_, m_services, m_soundList.setLibraries(), mountedFlag(), setSessionLinks()};
    synth_panels::SoundBrowserState::Links soundBrowserLinks();
    synth_panels::SoundBrowserState m_browser{context_, soundBrowserLinks()};
    PartActions::Links partActionLinks();
    PartActions m_partActions{context_,      m_services,    m_play,           *m_engineSwitch.partSlots(),
                              m_currentPart, mountedFlag(), partActionLinks()};
    SoundLibraryActions::Links soundLibraryLinks();
    SoundLibraryActions m_soundLibrary{context_,  m_services,    m_soundList,
                                       m_browser, mountedFlag(), soundLibraryLinks()};
    synth_panels::PartStrips::Links partStripLinks();
    synth_panels::PartStrips m_partStrips{context_, partStripLinks()};
    synth_panels::LibraryPanelState::Links libraryPanelLinks();
    synth_panels::LibraryPanelState m_libraryPanel{context_, m_browser, libraryPanelLinks()};
    MidiInputs m_midiInputs{context_,
                            {m_services.midiInputNames, m_services.openMidiInput, inputListener(), breathListener()}};
    KeyboardControls::Links keyboardLinks();
    KeyboardControls m_keyboard{context_, m_play, m_currentPart, keyboardLinks()};
    LiveControls::Links liveControlLinks();
    LiveControls m_liveControls{context_, m_play, m_isoPads, m_currentPart, liveControlLinks()};
};

} // namespace brovane::synth_screen
