#pragma once
// The Vex Synth window's state: the one owner of what the window shows and plays. On the window's core (its context,
// services, play state, listeners and busy runner) it holds the built-in synth's switch with the part sound slots,
// the MIDI inputs, the iso pads, the sound browser's filters and the unsaved poll. UI thread.
#include "app/synth_live/bridge_link.h"
#include "app/synth_model/archive_import.h"
#include "app/synth_model/native_routing_table.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_panels/library_panel_state.h"
#include "app/synth_panels/part_strips.h"
#include "app/synth_panels/sound_browser_state.h"
#include "app/synth_screen/iso_pads.h"
#include "app/synth_screen/midi_inputs.h"
#include "app/synth_screen/performance_store.h"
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

// How a performance archive is opened.
// An archive read and decoded on a worker; its entries are views into `bytes`, so it is made in place and never moved.
struct DecodedArchive {
    std::string bytes;
    std::optional<synth_model::PerformanceArchive> archive;
};

struct ArchiveOpen {
    // Read through a file mapping, the libraries left on the drive.
    bool streamFromDisk = false;
    // A library of the same name and other bytes is overwritten instead of kept.
    bool replace = false;
    // A set folder already read stands in for the archive; the path is then the folder.
    std::optional<synth_model::SynthSetRecord> setRecord;
    // The archive at the path, already read and decoded.
    std::shared_ptr<const DecodedArchive> decoded;
    // Its libraries already copied into their staging folder on a worker, and there put in place too (committed);
    // the settings step here makes the Load stay.
    std::shared_ptr<synth_model::StagedSetLibraries> staged;
    // The set's collections are emptied first (Load Set), in the same step as the adding.
    bool clearFirst = false;
};
// Empties what New and Load replace; the libraries ("soundFonts", "streamPaths") are not among them.
void clearSetCollections(shell::AppSettings& settings);

// What a key of the on-screen keyboard shows, first rule that applies.
enum class KeyShade { Held, Harmony, Chord, Black, LeftOfSplit, White };

// The audio output's latency, render load, the process's resident memory and the underruns, as one line.
std::string engineStatusText(const shell::PageContext& context, double latencyMs, double renderLoad,
                             std::uint64_t residentBytes, int underruns);
std::string engineStatusLine(const shell::PageContext& context, const devices::AudioOutput& output);
// The process's resident memory (0 where the system does not say).
std::uint64_t residentMemoryBytes();
// A tile this high or higher shows its summary under the name; a lower one is the compact one-line form.
inline constexpr int liveTileFullHeight = 84;

// Bytes of sample data of the loaded SF2 libraries held in memory (not viewed in a mapped file).
std::uint64_t librariesRamBytes();

class SynthScreenState : public synth_window::SynthWindow {
  public:
    SynthScreenState(shell::PageContext& context, SynthScreenServices services);
    ~SynthScreenState() override;
    SynthScreenState(const SynthScreenState&) = delete;
    SynthScreenState& operator=(const SynthScreenState&) = delete;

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

    // Keyboard part controls.
    void setUppersInUse(int count);
    void setLowerSwitch(bool on);
    void setSplit(bool on);
    void stepSplitKey(int step);
    void stepTranspose(int step);
    void setMouseVelocity(double value);
    void setSustain(bool on);
    void setAuditionOnPick(bool on);
    void toggleMicrotunerOpen();
    void toggleHarmonySectionOpen();
    void setHarmonyKeyAndMode(int key, const std::string& mode);
    void applyHarmonyNamed(const std::string& name);
    std::string splitNote() const;

    // Parts.
    bool partUsable(int part) const;
    std::vector<int> activePartIndexes() const;
    bool lowerPartOn() const;
    bool korgSetInUse() const;
    void selectPart(int part);
    synth_engine::SynthSoundPtr partSound(int part) const;
    double partTuneCents(int fine) const;
    synth_engine::JoystickSettings partBendSettings(int part) const;
    void pushPartToEngine(int part);
    // `ready` runs on the UI thread once the sound can play: for a Sound of an opened Korg set when its samples are
    // decoded and its zone records made (with the number of samples the load added), for any other sound at once.
    void setPartSound(int part, synth_engine::SynthSoundPtr sound, std::function<void(int loaded)> ready = {});
    // The sound on the current part, switched on; a designed tone brings its voice, glide and bend. Then a short
    // preview note, for a set Sound once its samples are ready.
    void pickSoundForPart(const synth_engine::SynthSound& sound);
    void setPartOn(int part, bool on);
    void setPartVolume(int part, double value);
    void setPartPan(int part, double value);
    void stepPartOctave(int part, int step);
    void setPartCc(int part, int controller, int value);
    void setPartMono(int part, bool on);
    // The part strips and their dialogs over the parts.
    synth_panels::PartStrips& partStrips() { return m_partStrips; }
    const synth_panels::PartStrips& partStrips() const { return m_partStrips; }
    // The library column beside the browser.
    synth_panels::LibraryPanelState& libraryPanel() { return m_libraryPanel; }

    // The iso pads on the iso channel.
    IsoPads& isoPads() { return m_isoPads; }
    const IsoPads& isoPads() const { return m_isoPads; }

    // The on-screen keyboard and the computer keys.
    void keyDown(int note);
    void keyUp(int note);
    // A letter's key event; true when the window took it.
    bool handleComputerKey(char letter, bool down, bool repeat);
    std::set<int> harmonyNotesSounding() const;
    KeyShade keyShade(int note) const;
    bool pianoKeysHidden() const;
    void toggleKeyboardShown();

    // The sound list the browser and the performances choose from, and the browser over it.
    const std::vector<synth_engine::SynthSound>& soundList();
    // Library key -> 1 + its position in the whole list (a key that occurs twice keeps its last number).
    const std::map<std::string, int>& soundNumbers();
    void invalidateSoundList() { ++libraryGeneration; }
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
    // Packs every stored performance and designed sound with the libraries they play into one ".vexsynth" file
    // chosen by the user, under the busy overlay; an archive of 4 GiB or more is refused before anything is read.
    void exportPerformances();
    // After the save dialog stored the performance (in a LIVE folder or none): it becomes the LIVE selection and
    // the status line says where it went.
    void showPerformanceSaved(const std::string& name, const std::optional<std::string>& folder);

    // Organ Keyboard Sets. The button: the picker over the open sets' Keyboard Sets, or the status line's hint
    // when there are none; the one picked is applied.
    void pickOrganKeyboardSet();
    // Its four sounds on Upper 1-3 and the Lower (every other part emptied), Upper 1 and the Lower on, levels and
    // pans to their start with CC 7 and 10 straight to the synth's port, in one state change.
    void applyOrganKeyboardSet(const synth_model::OrganKeyboardSet& set);

    // Upper presets: one part's setup under a name in "trackPresets", loaded onto any part.
    shell::Json upperPresetToJson(int part);
    // False when the preset names a sound that is not found (everything else still loads).
    bool applyUpperPreset(int part, const shell::Json& preset);
    void loadUpperPresetNamed(int part, const std::string& name);
    // Asks for the name (the part's sound name proposed) and stores the part's preset under it, trimmed.
    void saveUpperPreset(int part, const synth_model::SynthPlayState::AskName& askName);

    // The synth mixer's actions.
    synth_window::MixerActions& mixer() { return m_mixer; }
    // The Upper preset save asked through the window's own text prompt.
    void saveUpperPreset(int part);

    // The take of what the window plays and saving it.
    synth_window::TakeRecording& recording() { return m_recording; }

    // The sound library and performance archives. Each library change ends with a whole reload of the library.
    // The page's opening of a ".vexsynth" archive: asks for the file when none is given, offers reading one on a
    // removable drive directly, and adds it under the busy overlay with its report on the status line.
    void openPerformanceFile(const std::optional<std::string>& path = std::nullopt);
    // Adds the archive's content to the synth's own set without deleting anything and returns the report; a file
    // that is no archive, or whose set is malformed anywhere, changes nothing. `libraryReady` runs once the library
    // holds what was unpacked, with the report (at once when nothing was). Throws when the settings cannot be saved.
    synth_model::StatusText
    openPerformanceArchive(const std::string& path, const ArchiveOpen& how = {},
                           std::function<void(const synth_model::StatusText& report)> libraryReady = {});
    // The libraries of a set to be opened, copied into their staging folder, checked and put in place on a worker;
    // then `then` on this thread with `how.staged` set (the settings step still to come), or `finish` with the
    // refusal in the user's language.
    void placeSetLibraries(ArchiveOpen how, std::function<void(const ArchiveOpen& how)> then, BusyFinish finish);
    // A set's refusal (SynthSetFolderError) as an error in the user's language; any other error as it is.
    std::exception_ptr inUserLanguage(std::exception_ptr error) const;
    // Reloads the library with the file among the added ones (and the designs folder's SF2 files) and hands over
    // the first sound of that library, or none.
    void addLibraryFile(const std::string& path,
                        std::function<void(std::optional<synth_engine::SynthSound>)> done = {});
    // Reloads the library with the settings' links and added files; the window is rebuilt when it is still shown.
    void reloadSoundLibrary(std::function<void()> done = {});
    // Links a folder or file for reading straight from its drive (asking where when no path is given), under the
    // busy overlay; the status line reports the libraries linked.
    void linkDiskLibraries(const std::optional<std::string>& path = std::nullopt);
    // The drive choice: a removable drive's root, a folder picked, or none.
    std::optional<std::string> pickStreamLocation();

    // The synth's own set and whether it changed since saved.
    std::string synthSetSignature() const;
    // The set bar's menu (an entry with an empty value is a divider) and what its choices run.
    struct SetMenuEntry {
        std::string title;
        std::string subtitle;
        std::string value;
    };
    std::vector<SetMenuEntry> synthSetMenuEntries() const;
    void onSetMenuChoice(const std::string& value);
    // Empties the set's collections (the libraries stay), all notes off; the settings file is not written.
    void clearSynthSet();
    // The current set becomes the saved one of `path` (none: an unnamed set). False when the settings file could
    // not be written: the set then stays marked unsaved and the status line shows the error.
    bool rememberSavedSynthSet(const std::optional<std::string>& path);
    void startNewSynthSet();
    // Asks about unsaved work before the set is replaced; true when the flow may go on.
    bool confirmSetReplace();
    void newSynthSet();
    void loadSynthSet();
    // Reads the set folder or archive, checks it, then replaces the synth's set with it; on any error of the
    // replacing the previous set is put back. `finish` gets the report or the error.
    void readAndApplySet(const std::string& path, bool archive, BusyFinish finish);
    // Save Set: to the set's own folder when it has one, else as Save Set As. True when the set was saved.
    bool saveSynthSet();
    bool saveSynthSetAs();
    bool saveSynthSetTo(const std::filesystem::path& folder);
    // The set bar's "DJ": the DJ decks' panel shows over every page.
    void openDjPanel();
    // The ready-made sets, built in memory, written as an archive into a private temporary folder and added like
    // any archive under the busy overlay; the folder goes in every case. The base set is then marked loaded.
    void loadFactorySet();
    void loadBaseSet();
    // After the first frame, outside test mode, until the base set has been loaded once.
    void loadBaseSetAtFirstStart();
    void pollUnsaved();

    // The sound library: its libraries as the browser lists them and the panel's actions. Each long action runs
    // under the busy overlay and ends with the library reloaded; a refusal only sets the status line.
    std::vector<std::string> libraryNames();
    // A Korg set opened here as a sound source.
    bool hasSetLibrary(const std::string& name) const;
    // An opened set or a set open in Merge.
    bool isSetLibrary(const std::string& name) const;
    std::optional<std::filesystem::path> findLibraryFile(const std::string& name) const;
    // The program's library, an opened set, and any library whose file is not found cannot be renamed or removed.
    bool isLibraryReadOnly(const std::string& name) const;
    void addSoundLibrary(bool kontaktOnly = false);
    void buildLibraryFromSets();
    void importKorgKmpFolder();
    void openSetAsSoundSource();
    void closeSetLibrary(const std::string& name);
    void removeLibrary(const std::string& name);
    // A file the last load listed as broken (its path as libraryLoadErrors keys it) leaves the list the same way;
    // the program's own library and the folder's own failure cannot.
    void removeBrokenLibrary(const std::string& path);
    static bool brokenLibraryRemovable(const std::string& path);
    void renameLibrary(const std::string& name);
    void disconnectStreamRoot(const std::string& root);
    void openLibraryFolder();
    // The sampler as a dialog (incoming notes go to its preview meanwhile); the instrument it saved joins the
    // library and goes on the current part, switched on.
    void openSampler();
    // The sampler's callback for every SF2 it writes.
    void addLibrarySoundFont(const std::filesystem::path& path);
    // The number of sounds of the list in the library; the whole list for none.
    int librarySoundCount(const std::optional<std::string>& library);

    // The microtuner, the own scales and the harmony presets.
    synth_window::SynthTuning& tuning() { return m_tuning; }
    // Part dialogs and one-touch presets. The dialogs come through the services; the voices and glide dialog
    // changes the part only when closed with "Përdor", the tune dialog changes it as it goes.
    void openVoiceGlideDialog(int part, bool otherSettingsOnly = false);
    void openTuneDialog(int part);
    // Fine tune in cents, kept in -100..100, with the performance; the engine gets it with the global tuning.
    void setPartFine(int part, int cents);
    // All notes off, then the part plays mono legato with vibrato, reverb and a light delay.
    void applySoloOriental(int part);
    // The default controllers and a default poly mode, without an all-notes-off.
    void resetPartEffects(int part);
    // The patch picker over the sound list; the sound tapped goes on the part.
    void browseSoundForPart(int part);
    // The tone generator on the patch (none: a new tone), through services.runToneGenerator; the tone it saved
    // goes on the current part with its voice and bend.
    void choosePatchForPart(const std::optional<synth_model::SynthPatch>& patch = std::nullopt);
    // The sets a Sampler opened from this page may take multisamples from: the synth's own set libraries and the
    // sets open elsewhere in the program.
    std::function<std::vector<sampler::OpenSet>()> samplerOpenSets() const;
    // The stored design of a "Vex Patches" sound; none for other sounds and for a damaged design.
    std::optional<synth_model::SynthPatch> patchForSound(const synth_engine::SynthSound* sound) const;
    // The part takes the patch's voice and glide and, when it brings one, its bend.
    void applyPatchVoice(int part, const synth_model::SynthPatch& patch);
    // A part's Sound or Drum Kit of an opened Korg set in the sound viewer: where the set uses it is read on a
    // worker under the busy overlay, then the viewer shows. Nothing for any other sound.
    void showPartSoundDetails(int part);
    // Whether the part's sound comes from an opened Korg set with what the viewer needs.
    bool partHasSetSoundDetails(int part) const;

    // The live page's layer strip, side column and shortcut bar (live_side_column.cpp, live_shortcut_bar.cpp)
    // and the ISO PADS dialog's choices (iso_pads.cpp).
    // Makes the part current; a part with a sound also flips its on switch. Nothing goes to the synth: the
    // routing reads the switch at the next note.
    void tapLiveLayer(int part);
    // The synth (while it runs) takes the level at once; the window keeps it for its next start and performances.
    void setHarmonyLevel(double level);
    // The page sets how the MIKROTUNER dialog shows; without it openMicroTuner does nothing.
    std::function<void()> showMicroTuner;
    void openMicroTuner();
    // Clamped to -12..12; a value equal to the present one changes nothing (no redraw).
    void setTranspose(int semitones);
    void setTercaHold(bool on);
    void setScalaHold(bool on);
    // The raw pointer of a transposition button: a release steps unless both were held together, which resets to
    // 0 at once; a cancel ends a press like a release without stepping. The counters change without a redraw.
    void transposeButtonEvent(int step, bool pressed, bool cancelled);
    int microtunedNoteCount() const;
    // "Upper 1" .. "Upper 12" as "U1" .. "U12", the Lower as "L".
    static std::string liveLayerShortLabel(int part);
    std::string liveLayerSoundName(int part) const;
    bool liveLayerLit(int part) const;
    // "+2", "0", "-3" for the side column; "00", "+5", "-7" for the bar's value box.
    std::string transposeStepperText() const;
    std::string transposeBarText() const;
    std::string microTunerButtonText() const;
    std::string isoPadsButtonText() const;
    std::string tercaButtonText() const;
    std::string scalaButtonText() const;
    // The harmony preset drop-down: the factory presets in table order, then the user's own not named like one
    // ("★ " before the name); the value is the bare name.
    struct HarmonyChoice {
        std::string label;
        std::string name;
    };
    std::vector<HarmonyChoice> liveHarmonyChoices() const;
    // The entry of the active preset; none when no entry carries its name.
    std::optional<std::size_t> liveHarmonyChoiceIndex() const;
    // The ISO PADS dialog's part list: the iso part, then every other part in use with a sound, in part order,
    // each as its name and " · " with the sound's name.
    struct IsoPartChoice {
        int part = 0;
        std::string label;
    };
    std::vector<IsoPartChoice> isoPartChoices() const;
    bool tercaHold = false;
    bool scalaHold = false;
    int transposeKeysDown = 0;
    bool transposeBothHeld = false;
    // ---- LIVE: the performances grid and the live page (live_items.cpp, live_page.cpp) ----
    // Items are "p:" and a performance name or "s:" and a sound's library key; folders are "*" (every performance),
    // "★" (the favourites), "♪" (every sound) and the user folders of the layout.
    // The layout as stored now; a damaged "synthLive" reads as the default layout rather than failing the screen.
    synth_model::LiveLayout storedLiveLayout() const;
    // Stores the layout and saves the settings; a failed write shows on the status line, the layout kept in memory.
    bool saveLiveLayout(const synth_model::LiveLayout& layout);
    std::string currentLiveFolder() const { return liveFolder.value_or("*"); }
    bool isUserLiveFolder(const std::string& folder) const;
    // The grid's chips: "*", "★", then the user folders; the live page's: "♪" before them.
    std::vector<std::string> liveFolderNames() const;
    std::vector<std::string> livePageFolders() const;
    std::string liveFolderLabel(const std::string& folder) const;
    std::string livePageFolderLabel(const std::string& folder) const;
    std::vector<std::string> liveItemsOf(const std::optional<std::string>& folder = std::nullopt);
    std::string liveItemName(const std::string& id);
    std::string liveItemSummary(const std::string& id);
    bool liveItemExists(const std::string& id);
    bool liveItemFavourite(const std::string& id) const;
    int liveTileColourIndex(const std::string& id) const;
    // Everything a tile shows of an item, for many items at once.
    struct LiveItemView {
        std::string id;
        std::string name;
        std::string summary;
        bool exists = false;
        bool favourite = false;
        int colour = 1;
    };
    std::vector<LiveItemView> liveItemViews(const std::vector<std::string>& ids);
    // A tap: the performance applied or the sound put on the current part; a gone item only says so.
    void openLiveItem(const std::string& id);
    // A tile menu's entry: its key, its text and the choice it gives.
    struct LiveMenuEntry {
        std::string key;
        std::string label;
        std::string choice;
    };
    std::vector<LiveMenuEntry> liveItemMenu(const std::string& id);
    // A choice of the menu, dropped once the window has gone.
    void applyLiveItemChoice(const std::string& id, const std::string& choice);
    std::vector<LiveMenuEntry> emptyTileMenu();
    void applyEmptyTileChoice(const std::string& choice);
    void setLiveTileColour(const std::string& id, int colour);
    void addToLiveFolder(const std::string& id, const std::string& folder);
    void toggleLiveFavourite(const std::string& id);
    void moveInLiveFolder(const std::string& id, int delta);
    void removeFromLiveFolder(const std::string& id);
    void overwriteLivePerformance(const std::string& id);
    void renameLivePerformance(const std::string& id);
    void deleteLivePerformance(const std::string& id);
    void addSoundToLiveFolder();
    // A chip: that folder becomes current; `firstPage` also turns the live page to 0.
    void showLiveFolder(const std::string& folder, bool firstPage);
    void stepLiveFolder(int delta);
    void createLiveFolder();
    void openLivePage();
    // The save dialog of the page, with no preset folder; set by the page.
    std::function<void()> showSavePerformance;
    void savePerformance();
    // Hands the keyboard focus back to the window's key handler after a tap; set by the page.
    std::function<void()> takeKeysFocus;
    // The live page. Columns and rows of a page, and the position a cell shows (from 0 in the live folder).
    struct LiveGridShape {
        int columns = 4;
        int rows = 4;
        int gap = 8;
    };
    static LiveGridShape liveGridShape(int tilesPerPage, bool list);
    static int liveCellPosition(int first, int row, int column, const LiveGridShape& shape, bool list);
    // Puts an unknown live folder back to "*" and the page within the page count.
    void checkLivePage();
    int livePageCount();
    void stepLivePage(int delta);
    void setLivePage(int page);
    // The live page's own page controls: only the page number changes, with no window rebuild (the page renders
    // its tile area itself). False when the page stays.
    bool turnLivePage(int page);
    void goToLiveItem(int index);
    void stepLiveItem(int delta);
    void askGoToLiveNumber();
    void setLiveTilesPerPage(int count);
    void setLiveListView(bool on);
    bool liveListView() const { return storedLiveLayout().list; }
    void renameLiveFolder(const std::string& folder);
    void deleteLiveFolder(const std::string& folder);
    bool showLiveGrid = false;
    int livePage = 0;
    double gridFolderScroll = 0.0;
    // ---- end of LIVE ----

    // Window state.
    int currentPart = 0;
    int mouseVelocity = 100;
    int computerKeysBase = 60;
    bool sustainOn = false;
    bool auditionOnPick = true;
    std::optional<std::string> keyboardSetName;
    std::vector<std::pair<std::string, merge::ResourceIndexPtr>> setLibraries;
    bool microtunerOpen = true;
    bool harmonySectionOpen = true;
    double harmonyVolume = 1.0;
    bool liveMode = false;
    std::optional<std::string> liveSelected; // a LIVE item: "p:" and a performance name, ...
    std::optional<std::string> liveFolder;
    bool toneGeneratorOpen = false;
    bool unsaved = false;
    std::string pollFingerprint;
    // Counts the changes of the libraries: the sound list is built again after one.
    int libraryGeneration = 0;
    int missingSounds = 0; // of the last performance applied

  private:
    // What the window's core asks of the features; built before the core exists, called only once it does.
    static synth_window::SynthWindow::Links windowLinks(SynthScreenState& self);
    // Every rebuild brings the outside engine's routing up to date.
    void beforeChangeShows();
    void reopenMidiInputs();
    void dropMidiInputs();
    void confirmAndRemoveLibrary(const std::string& name, const std::filesystem::path& path);
    void cancelAudition();
    // The pick's preview note on the part, while it still holds the sound and the synth runs.
    void auditionPick(int part, const synth_engine::SynthSoundPtr& sound);
    MidiMessageListener inputListener();
    MidiMessageListener breathListener();
    bool noteOnTakenElsewhere() const;
    void onMidiDevicesChanged();
    std::string fingerprint() const;
    bool routingBlocked();
    // Tells the keyboard when the notes held changed since the revision given.
    void keysAfter(int revisionBefore);

    bool m_initialised = false;
    bool m_disposed = false;
    bool m_bridgeStartDone = false;
    bool m_baseSetStartDone = false;
    // The stored session was applied (or there was none): only then may the window's state replace it.
    bool m_sessionRestored = false;
    int m_sessionLoadListener = 0;
    bool keepsSession() const;
    shell::Subscription m_deviceSubscription;
    shell::Subscription m_synthSettingsListener;
    std::optional<shell::UiThread::TimerId> m_unsavedPoll;
    std::optional<shell::UiThread::TimerId> m_auditionTimer;
    std::optional<std::vector<int>> m_auditionNoteOff;
    // Letters held now and the note each started.
    std::map<char, int> m_lettersDown;
    // The sound list and the number map, with what they were built from.
    std::vector<synth_engine::SynthSound> m_soundListCache;
    int m_soundListGeneration = -1;
    // The user's designed tones ("toneDesigns") before the sets' and banks' sounds; the designs are read again only
    // when the list is rebuilt.
    synth_model::SoundListCache m_designedSounds;
    std::map<std::string, int> m_soundNumbers;
    int m_soundNumbersGeneration = -1;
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
    synth_window::MixerActions m_mixer{context_, m_play, performanceEffects, mountedFlag(), mixerLinks()};
    synth_window::TakeRecording::Links recordingLinks();
    synth_window::TakeRecording m_recording{context_,         m_play,        performanceEffects,
                                            partSoundSlots(), mountedFlag(), recordingLinks()};
    // The part's sound and settings on the iso channel, for the pads.
    void prepareIsoChannelFor(int part);
    IsoPads::Links isoPadLinks();
    IsoPads m_isoPads{context_.uiThread, mountedFlag(), isoPadLinks()};
    PerformanceStore::Links performanceLinks();
    PerformanceStore m_performances{context_, performanceLinks()};
    synth_panels::SoundBrowserState::Links soundBrowserLinks();
    synth_panels::SoundBrowserState m_browser{context_, soundBrowserLinks()};
    synth_panels::PartStrips::Links partStripLinks();
    synth_panels::PartStrips m_partStrips{context_, partStripLinks()};
    synth_panels::LibraryPanelState::Links libraryPanelLinks();
    synth_panels::LibraryPanelState m_libraryPanel{context_, m_browser, libraryPanelLinks()};
    MidiInputs m_midiInputs{context_,
                            {m_services.midiInputNames, m_services.openMidiInput, inputListener(), breathListener()}};
};

} // namespace brovane::synth_screen
