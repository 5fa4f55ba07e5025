// The style editor page's state: what is selected (the side, the bank and slot or the Pa5X style file, the
// element, chord variation, track and tab), the two roads by which every edit of the page reaches the workspace, the
// Pa5X undo stacks, the message line, full screen and the keyboard commands. The views read everything they show
// from here on every build; the page keeps no copy of a set.
//
// Roads: a Pa4X edit is one undo step of SET A and one journal entry (MergeWorkspace::commitStyleEdit); a Pa5X edit
// is a staged file of KST A plus a group on this page's own undo stack (at most 50 groups), without a journal entry.
#pragma once

#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/formats/set_style.h"
#include "app/formats/style_content.h"
#include "app/merge/merge_workspace.h"
#include "app/merge_screens/merge_dialogs.h"
#include "app/merge_screens/save_set_flow.h"
#include "app/midi_editor/editor_keys.h"
#include "app/midi_editor/midi_editor_context.h"
#include "app/midi_editor/midi_editor_page.h"
#include "app/shell/listeners.h"
#include "app/shell/page_context.h"
#include "app/shell/snapshot_undo.h"
#include "app/style_editor/midi_tools.h"
#include "app/style_editor/page/page_links.h"
#include "app/style_editor/save_style.h"
#include "app/style_editor/sound_picker.h"
#include "app/style_editor/style_copy.h"
#include "app/style_editor/style_pads.h"
#include "app/time_slice/templates.h"
#include "app/time_slice/time_slice_state.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace brovane::style_ops {
struct KstTimeSliceResult;
struct TimeSliceKit;
} // namespace brovane::style_ops

namespace brovane::style_editor {

// Sides: 0 SET A, 1 SET B (read-only), 2 KST A, 3 KST B (read-only).
inline constexpr int kSourceSetA = 0;
inline constexpr int kSourceSetB = 1;
inline constexpr int kSourceKstA = 2;
inline constexpr int kSourceKstB = 3;
inline constexpr std::size_t kMaxKstUndoGroups = 50;

inline constexpr std::array<const char*, 15> kElementNames = {"Var1",   "Var2",  "Var3",   "Var4",  "Intro1",
                                                              "Intro2", "Fill1", "Fill2",  "End1",  "End2",
                                                              "Break",  "End3",  "Intro3", "Fill3", "Fill4"};
inline constexpr std::array<const char*, 15> kElementShortLabels = {"1", "2", "3", "4", "1", "2", "1", "2",
                                                                    "1", "2", "B", "3", "3", "3", "4"};
// INTRO, VARIATION, FILL, BREAK, ENDING: the element menu's order.
inline constexpr std::array<int, 15> kElementMenuOrder = {4, 5, 12, 0, 1, 2, 3, 6, 7, 13, 14, 10, 8, 9, 11};
inline constexpr std::array<const char*, 8> kKstPartFiles = {"Bass.pdc", "Drum.pdc", "Perc.pdc", "Acc1.pdc",
                                                             "Acc2.pdc", "Acc3.pdc", "Acc4.pdc", "Acc5.pdc"};
inline constexpr std::array<const char*, 11> kPa4xTabs = {"Editor",       "Mikser",   "Chord Table", "Chord Variations",
                                                          "Edit",         "Copy",     "Event Edit",  "Import/Export",
                                                          "Track Params", "Mixer/FX", "Pad Edit"};
inline constexpr std::array<const char*, 9> kPa5xTabs = {"Editor", "Mikser",     "Track Params",  "Chord Table", "Edit",
                                                         "Copy",   "Event Edit", "Import/Export", "Pad Edit"};

// The solfège name and the letter name of a key: root 9 with a minor chord type reads "La minor (Am)".
std::string keyLabel(int root, int chordType);
// The same in the page's language.
std::string keyLabel(int root, int chordType, const shell::PageContext& context);
// root × 2 + 1 for a minor chord type (7..11).
int keyValue(int root, int chordType);
// (root, chord type) of the first pattern of a melodic track that records one; none for drums-only styles.
std::optional<std::pair<int, int>> readStyleOriginalKey(const formats::SetStyle& style);

// What picking entry `picked` (0..23) of the key drop-down asks for: (root, 0) or (root, 7); none when it is the
// entry shown.
std::optional<std::pair<int, int>> keyChoice(int picked, std::optional<std::pair<int, int>> current);

// The Save menu's targets: "as", "merge" and "bundle" by name, anything else saves on the PC.
enum class SaveTarget { as, merge, pc, bundle };
SaveTarget saveTargetFor(const std::string& id);

// Meters the meter drop-down offers after the element's own.
std::vector<std::pair<int, int>> meterChoices(std::pair<int, int> current, bool pa4x);

// A key press as the page sees it.
struct KeyPress {
    std::string key; // logical, as shell::ShortcutChord names keys
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool down = true;
    bool textFieldFocused = false;
};
// The action whose chord matches the key in the user's shortcut table (the MIDI editor's actions, so a chord the
// user gives there works on the whole page); none when no chord matches.
std::optional<std::string> shortcutActionForKey(const KeyPress& key, const shell::AppSettings* settings);

using StylePickerValue = std::variant<std::string, std::pair<int, int>>; // a Pa5X file, or (bank index, slot)
struct StylePickerEntry {
    std::string label;
    std::string detail;
    StylePickerValue value;
};
struct StylePickerFolder {
    std::string name;
    std::vector<StylePickerEntry> entries;
};
struct StylePickerModel {
    std::string title; // "SET B" or "KST B"
    std::vector<StylePickerFolder> folders;
};
// The first folder with entries, else the first.
int initialPickerFolder(const StylePickerModel& model);
// The rows shown: the folder's entries, or with a search text the entries of every folder whose label holds it, in
// any letter case.
std::vector<const StylePickerEntry*> pickerRows(const StylePickerModel& model, int folder, const std::string& search);

struct MeasureRequest {
    int length = 1;       // n: measures now
    int rulerMeasure = 1; // h: the measure under the yellow ruler
};
struct MeasureChoice {
    bool remove = false;
    int count = 1;
    std::string position = "end"; // "end", "here" or "start"
};
// The measure the tool works at.
int measureForChoice(const MeasureChoice& choice, const MeasureRequest& request);

// What the Time Slice maker is opened with; it picks the WAV file through the context's file dialogs.
struct TimeSliceMaker {
    std::string elementName;
    std::vector<style_ops::TimeSliceTemplate> templates;
    double beatsPerBar = 4.0; // quarter notes in one bar of the element
};

// What the page asks a person; the page's widget answers, tests script it.
struct StyleEditorDialogs {
    std::function<std::optional<StylePickerValue>(const StylePickerModel&)> pickStyle;
    std::function<std::optional<MeasureChoice>(const MeasureRequest&)> askMeasures;
    std::function<void()> showAudioMidi;
    std::function<std::optional<std::string>(int)> vstSlotName;
    std::function<void(int)> showVstEditor;
    std::function<void(const std::string&, int)> snack; // text, seconds
    // "Manuali" open at the chapter of that id.
    std::function<void(const std::string& chapter)> showManual;
    // The shortcut editor; `closed` runs when it closes.
    std::function<void(std::function<void()> closed)> showShortcuts;
    // "Ruaj stilin": the bank, slot and name chosen, none when cancelled.
    std::function<std::optional<SaveStyleResult>(const SaveStyleDialog&)> saveStyle;
    // The set-name dialog and its kin of the save flow that writes SET A as a new set; null: no such save.
    std::shared_ptr<merge_screens::MergeDialogs> mergeDialogs;
    // The players: the element player card over a decoded Pa4X style, and the quick play audition of a Pa5X style.
    std::function<void(const std::string& title, std::shared_ptr<const formats::SetStyle>,
                       std::vector<std::string> soundLines)>
        showElementPlayer;
    std::function<void(const formats::KstStyle&)> showKstPlayer;
    // The track sound picker: the chosen Sound, none when cancelled.
    std::function<std::optional<formats::SoundAddress>(const SoundPickerModel&)> pickSound;
    // Shows that the save flow's disk work runs; empty: the work runs without a busy display.
    merge_screens::BusyRunner busy;
    // "Riemërto stilin" on the style's name: the text typed, none when cancelled.
    std::function<std::optional<std::string>(const std::string& current)> askStyleName;
    // "Tingujt e stilit": the style dialog of the bank's slot (SET B hands the style itself); a style it hands back
    // is played.
    std::function<void(const std::string& bank, int slot, std::optional<formats::KorfItem> style)> showStyleSounds;
    // "Organo virtuale" on a decoded Pa4X style with the lines of its USER Sounds.
    std::function<void(const std::string& title, std::shared_ptr<const formats::SetStyle>,
                       std::vector<std::string> soundLines)>
        showVirtualArranger;
    // A list to choose one entry of under a title: its position, none when closed without a choice.
    std::function<std::optional<int>(const std::string& title, const std::vector<std::string>& options)> chooseOption;
    // The Time Slice maker: the request, none when cancelled.
    std::function<std::optional<style_ops::TimeSliceRequest>(const TimeSliceMaker&)> makeTimeSlice;
};

struct TrackRow {
    std::string name;
    std::string sound;
    int events = 0;
};

struct Pa4xView {
    const formats::StyleBank* bank = nullptr;
    const formats::KorfItem* item = nullptr;
    std::shared_ptr<const formats::SetStyle> style;
    std::string name;
    bool readOnly = false;
    int tempo = 120;
    bool hasTempo = false;
    std::pair<int, int> meter{4, 4};
    std::optional<std::pair<int, int>> key;
    std::vector<int> chordVariations; // numbers present in the element
    bool hasCurrentChordVariation = false;
    int measures = 0; // of the current chord variation
    std::int64_t ticksPerBar = 1536;
    std::array<bool, 15> elementHasMusic{};
    std::vector<TrackRow> tracks;
    int chordVariationPosition = 0; // of the current chord variation among the element's
    std::string editorKey;
};

struct Pa5xView {
    std::optional<formats::KstStyle> style;
    std::string error; // "Ky stil nuk lexohet dot." when the style cannot be shown
    const formats::KstElement* element = nullptr;
    int elementIndex = 0;
    bool readOnly = false;
    int tempo = 120;
    std::pair<int, int> meter{4, 4};
    int measures = 1;
    std::int64_t ticksPerBar = 1536;
    std::vector<TrackRow> tracks;
    std::vector<std::string> missingParts; // without ".pdc"
    int track = 0;
    std::string editorKey;
};

struct ToolbarState {
    bool newStyle = false;
    bool midiToStyle = false;
    bool undo = false;
    bool redo = false;
    bool save = false;
};

enum class StyleEditorBody { empty, pa4x, pa5x };

// A Pa4X style of SET A (set 0) or SET B (set 1) by bank index and slot.
struct Pa4xStyleRef {
    int set = 0;
    std::size_t bank = 0;
    int slot = 0;
    friend bool operator==(const Pa4xStyleRef&, const Pa4xStyleRef&) = default;
};

// Section settings kept over tab and style changes.
struct SectionSettings {
    MidiToolKind midiTool = MidiToolKind::quantize;
    style_ops::TrackCleanKind deleteKind = style_ops::TrackCleanKind::notes;
    int quantizeGrid = 96;
    double quantizeSwing = 0.0;
    double quantizeStrength = 1.0;
    bool quantizeLengths = false;
    std::string valueText = "0";
    std::string rangeStartText = "001.01.000";
    std::string rangeEndText;
    int rangeBottomKey = 0;
    int rangeTopKey = 127;
    std::string controllerText = "1";
    std::string fromMeasureText = "1";
    std::string measureCountText = "1";
    // The Pa4X Copy tab; none is "All". copySourceItem none: the edited style itself.
    std::optional<Pa4xStyleRef> copySourceItem;
    std::optional<int> copyElementFrom = 0;
    std::optional<int> copyElementTo = 0;
    std::optional<int> copyTrackFrom;
    std::optional<int> copyTrackTo;
    std::optional<int> copyCvFrom = 0;
    std::optional<int> copyCvTo = 0;
    std::string settingsCopyScope = "all";
    bool settingsCopySound = true;
    bool settingsCopyExpression = true;
    bool settingsCopyRange = true;
    bool paramsAllElements = false;
    int trackSettingsScope = -1;
    int drumEditTrack = 0;
    bool chordTableAllTracks = false;
    std::optional<std::string> padPath;
    // The Pa5X Copy tab: the stored choices (resolved against the sources on every build) and the pad target, empty
    // for the element on screen or "all".
    KstCopyStored kstCopy;
    std::string copyPadTarget;
};

// What Quantize ON keeps and compares: the edited Pa4X style item, or the Pa5X style file's bytes, as objects.
using EditTarget = std::variant<formats::KorfItem, formats::SharedBytes>;
// The very same object: the same slices, not equal bytes.
bool sameEditTarget(const EditTarget& a, const EditTarget& b);

class CopyActions;
class EventEditActions;
class HeadRowActions;
class MidiToolActions;
class NewStyleActions;
class PlayerActions;
class SaveActions;
class SetPadActions;
class SmfTransfer;
class StyleOpening;
class TimeSliceActions;
class TrackActions;

class StyleEditorState : public StylePageEdits {
  public:
    using StyleTransform = std::function<formats::KorfItem(const formats::KorfItem&)>;
    using BytesTransform = std::function<formats::SharedBytes(const formats::SharedBytes&)>;

    // Subscribes to the workspace and takes its pending open request; the workspace and context outlive it.
    StyleEditorState(merge::MergeWorkspace& workspace, shell::PageContext& context);
    ~StyleEditorState();
    StyleEditorState(const StyleEditorState&) = delete;
    StyleEditorState& operator=(const StyleEditorState&) = delete;

    // The selection.
    int source = kSourceSetA;
    int bankIndex = 0;
    std::optional<int> slot;
    std::optional<std::string> kstStyleFile;
    int elementIndex = 0;
    int chordVariation = 0;
    std::optional<int> trackIndex;
    int tab = 0;
    int generation = 0;
    std::optional<std::string> message;

    // The frame: what the embedded MIDI editor and the page share.
    midi_editor::MidiEditorContext link;
    bool partsInFullScreen = false;
    std::set<int> mutedTracks;
    std::set<int> soloTracks;
    SectionSettings settings;
    StyleEditorDialogs dialogs;
    // The app-wide full-screen flag (the home screen hides its bars while it is on).
    std::function<void(bool)> publishFullScreen;

    [[nodiscard]] shell::Subscription subscribe(std::function<void()> rebuild)
    {
        return m_rebuild.subscribe(std::move(rebuild));
    }

    merge::MergeWorkspace& workspace() { return m_workspace; }
    shell::PageContext& context() { return m_context; }

    // Accessors, computed on every call.
    static bool isReadOnlySource(int side) { return side == kSourceSetB || side == kSourceKstB; }
    bool isReadOnly() const { return isReadOnlySource(source); }
    const formats::SetDocument* currentSet() const;
    const formats::StyleBank* currentBank() const;
    const formats::KorfItem* currentStyle() const;
    const formats::KstDocument* kstDocument() const;
    std::optional<formats::KstStyle> currentKstStyle() const;
    std::vector<std::pair<std::string, int>> trackList() const;
    std::set<int> mutedChannels() const;
    StyleEditorBody body() const;
    ToolbarState toolbar() const;
    bool styleSelected() const; // the tint of the source button of the current family

    // The two roads.
    // True when the edit reached SET A.
    // The label is a source text with its placeholders: the undo step and the message say it in the chosen language.
    bool editCurrentStyle(const merge::StepLabel& label, const StyleTransform& transform,
                          bool restartPlayer = false) override;
    // While such an edit with restartPlayer is committed.
    bool restartingPlayer() const { return m_restartingPlayer; }
    void editCurrentKstStyle(const std::string& label, const BytesTransform& transform, bool restartPlayer = false);
    void recordKstEdit(const std::string& path, std::optional<formats::SharedBytes> previous,
                       formats::SharedBytes next);
    // The page's own undo stack of Pa5X edits: each step the group of KST A's files as they were before one edit.
    const shell::SnapshotUndo<KstGroup>& kstHistory() const { return m_kstHistory; }
    // One step of it: the files an edit is about to stage, as they are now.
    void pushKstUndo(KstGroup before);
    void applyKstFileEdit(const std::string& label, const BytesTransform& transform);
    void closeAndRefresh(const std::function<void()>& change);
    void consumePendingOpen();
    void onWorkspaceChanged();
    void undo();
    void redo();
    void toggleFullScreen();
    bool runCommand(const std::string& command);
    bool runEditorCommand(const std::string& command);
    bool handleKey(const KeyPress& key);
    // Leaves full screen and drops the hooks the page set on the workspace.
    void dispose();

    // Selection changes of the views.
    void selectElement(int element);
    void selectChordVariation(int cv);
    void selectTab(int index, bool eventEditTab);
    void selectTrack(std::optional<int> track);

    // The views' derived values; the Pa4X view fixes the element and the chord variation as it builds.
    Pa4xView pa4xView();
    Pa5xView pa5xView() const;

    // The parameters of the MIDI editor the Editor tab embeds for what the view shows (a new page for each identity
    // key): SET B's style as a fixed item, KST B's read-only; none when the style file cannot be read.
    std::optional<midi_editor::MidiEditorPage> embeddedEditorPage(const Pa4xView& view);
    std::optional<midi_editor::MidiEditorPage> embeddedEditorPage(const Pa5xView& view);

    // Header edits of both views.
    void setTempo(int bpm);
    void setMeter(int numerator, int denominator);

    // The selected track's notes as the read-only note view shows them while no MIDI editor is embedded: the
    // Pa4X track's patterns placed where its references start, or the Pa5X clip; the length is the chord
    // variation's or the clip's. Empty without a track.
    formats::NoteClip selectedTrackNotes() const;
    // The output the output button names: the chosen one, else the program's VST output, else its synth output.
    static std::string outputLabel(const std::optional<std::string>& chosen, const std::vector<std::string>& outputs);

    // Pa5X actions of the views.
    // What the embedded editor wrote into the Pa5X style: one edit of the page's own undo stack.
    void storeKstEditorWrite(formats::SharedBytes bytes);
    void selectKstElement(int element);
    // The chord of chord variation 1 of the first melodic clip that records one.
    static std::optional<std::pair<int, int>> kstStyleKeyChord(const formats::KstStyle& style);

    void openMeasureTool();

    bool isEditingSetA() const { return source == kSourceSetA; }
    // The resource index of the side on screen (KST A with its staged edits); null without one.
    merge::ResourceIndexPtr sourceResourceIndex() const;
    // Pa5X: the setup of a strip's commits; the style file's bytes as the edits see them, none when unreadable.
    std::optional<formats::SharedBytes> currentKstBytes() const;
    std::optional<formats::MidiFile> elementPlaybackMidi() const;
    // Makes the edited source's resource index the built-in synth's Sound source of its family (SET or KST).
    void publishSoundSource();

    // The page's actions, one group for each tab or menu, each made with the links of the page it uses
    // (app/style_editor/page/).
    CopyActions& copying() { return *m_copying; }
    EventEditActions& eventEdits() { return *m_eventEdits; }
    TrackActions& tracks() { return *m_tracks; }
    NewStyleActions& newStyles() { return *m_newStyles; }
    SetPadActions& setPadEdits() { return *m_setPadEdits; }
    PlayerActions& players() { return *m_players; }
    HeadRowActions& headRow() { return *m_headRow; }
    SaveActions& saving() { return *m_saving; }
    SmfTransfer& smf() { return *m_smf; }
    TimeSliceActions& timeSlice() { return *m_timeSlice; }
    MidiToolActions& midiTools() { return *m_midiTools; }
    StyleOpening& opening() { return *m_opening; }

    // What the page actions share.
    void rebuild() override { m_rebuild.notify(); }
    void setMessage(std::string_view source, const shell::TextParams& params = {}) override;
    void showError(const std::exception& error);
    // The current Pa4X style and its bank's name after the editor's flush; none without one, and with the read-only
    // notice for SET B.
    std::optional<std::pair<formats::KorfItem, std::string>> editablePa4xStyle();
    // What the undo group of a Pa5X edit keeps of a file: its staged bytes, none when only the disk holds it (so that
    // undoing the last edit leaves nothing staged and no unsaved work).
    std::optional<formats::SharedBytes> stagedBytes(const std::string& path) const;
    // False from the moment the page goes: work that comes back later checks it before it touches the page.
    const std::shared_ptr<bool>& aliveToken() const { return m_alive; }
    static bool pageGone(const std::shared_ptr<bool>& alive) { return !*alive; }
    // Runs a change of KST A's document the page makes itself (a style saved to a new file): its undo stacks stay.
    void changeKstAKeepingUndo(const std::function<void()>& change);

  private:
    PageSelection pageSelection() const { return {source, elementIndex, chordVariation, trackIndex}; }
    PageChoice pageChoice()
    {
        return {source, bankIndex, slot, kstStyleFile, elementIndex, chordVariation, trackIndex, generation, message};
    }
    PageStatus pageStatus() { return {message, generation}; }
    StyleOnScreen onScreen();
    KstPageEdits kstEdits();
    // Undo or redo of one Pa5X group: what it gives back replaces the staged files. False when there was none.
    bool popKstGroup(bool undoing);

    merge::MergeWorkspace& m_workspace;
    shell::PageContext& m_context;
    shell::Listeners<> m_rebuild;
    std::optional<formats::KorfItem> m_lastStyle;
    std::weak_ptr<const formats::KstDocument> m_lastKstA;
    shell::Subscription m_workspaceSubscription;
    // Set while the page itself replaces KST A's document (a style saved to a new file): its undo stacks stay.
    bool m_ownKstChange = false;
    bool m_disposed = false;
    // Keeps the editor while an edit made during its playback is committed (its player is refreshed instead).
    bool m_restartingPlayer = false;
    shell::SnapshotUndo<KstGroup> m_kstHistory{kMaxKstUndoGroups};
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<CopyActions> m_copying;
    std::unique_ptr<EventEditActions> m_eventEdits;
    std::unique_ptr<TrackActions> m_tracks;
    std::unique_ptr<NewStyleActions> m_newStyles;
    std::unique_ptr<SetPadActions> m_setPadEdits;
    std::unique_ptr<PlayerActions> m_players;
    std::unique_ptr<HeadRowActions> m_headRow;
    std::unique_ptr<SaveActions> m_saving;
    std::unique_ptr<SmfTransfer> m_smf;
    std::unique_ptr<TimeSliceActions> m_timeSlice;
    std::unique_ptr<MidiToolActions> m_midiTools;
    std::unique_ptr<StyleOpening> m_opening;
};

} // namespace brovane::style_editor
