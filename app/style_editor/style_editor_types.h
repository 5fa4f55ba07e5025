// The style editor page's plain types: the sides and the element, part file and tab names, the views' values, the
// section settings, the dialogs the page asks through, the key, meter, measure and style picker choices and what
// Quantize ON keeps. The page's actions and views name these without the page's state class.
#pragma once

#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/formats/set_style.h"
#include "app/merge_screens/merge_dialogs.h"
#include "app/merge_screens/save_set_flow.h"
#include "app/shell/app_settings.h"
#include "app/shell/page_context.h"
#include "app/style_editor/midi_tools.h"
#include "app/style_editor/save_style.h"
#include "app/style_editor/sound_picker.h"
#include "app/style_editor/style_copy.h"
#include "app/time_slice/templates.h"
#include "app/time_slice/time_slice_state.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace brovane::style_editor {

// Sides: 0 SET A, 1 SET B (read-only), 2 KST A, 3 KST B (read-only).
inline constexpr int kSourceSetA = 0;
inline constexpr int kSourceSetB = 1;
inline constexpr int kSourceKstA = 2;
inline constexpr int kSourceKstB = 3;
// SET B and KST B are shown, never edited.
inline bool isReadOnlySource(int side)
{
    return side == kSourceSetB || side == kSourceKstB;
}
// True once the page that handed out the token has gone (its work that comes back later is dropped).
inline bool pageGone(const std::shared_ptr<bool>& alive)
{
    return !*alive;
}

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

} // namespace brovane::style_editor
