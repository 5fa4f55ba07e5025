// The MIDI editor page's state: one track of one element of a Pa4X style (a slot of SET A, or a fixed item shown
// from SET B) or of a Pa5X style (a KstEditSource), loaded as a clip with its own undo of whole-clip snapshots,
// the piano roll's coordinates, zoom and snapping, the event list's edits and the write-back into the style.
//
// Time is counted in ticks at 384 per quarter note. Every change of the clip pushes a snapshot first; an
// operation that changed nothing takes its snapshot back, so it leaves no undo step.
#pragma once

#include "app/chord_pads/pad_writing.h"
#include "app/devices/midi_in.h"
#include "app/formats/korf_container.h"
#include "app/formats/midi_file.h"
#include "app/formats/set_style.h"
#include "app/midi_editor/drum_names.h"
#include "app/midi_editor/edit_clip.h"
#include "app/midi_editor/editor_keys.h"
#include "app/midi_editor/kst_edit_source.h"
#include "app/midi_editor/midi_editor_context.h"
#include "app/midi_editor/quantize.h"
#include "app/midi_editor/roll_types.h"
#include "app/midi_editor/take_recorder.h"
#include "app/shell/file_dialogs.h"
#include "app/shell/task_runner.h"
#include "app/shell/translate.h"
#include "app/style_ops/editor_tracks.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace brovane::merge {
class MergeWorkspace;
}
namespace brovane::shell {
class Interaction;
class UiThread;
} // namespace brovane::shell
namespace brovane::devices {
class MidiOutputs;
class SharedMidiOutput;
} // namespace brovane::devices

namespace brovane::synth_engine {
class SoundSource;
}
namespace brovane::players {
class MidiPlayer;
}

namespace brovane::chord_pads {
struct ChordPadsHost;
}

namespace brovane::midi_editor {

inline constexpr std::int64_t kWholeNoteTicks = 1536;
inline constexpr std::size_t kUndoLimit = 100;
inline constexpr double kMinPixelsPerTick = 0.02;
inline constexpr double kMaxPixelsPerTick = 0.8;
inline constexpr double kMinRowHeight = 2;
inline constexpr double kMaxRowHeight = 28;

// The parameters a page is made with.
struct MidiEditorPage {
    merge::MergeWorkspace* workspace = nullptr;
    std::string bank; // empty for a Pa5X source
    int slot = 0;
    // Shown instead of SET A's style; the page is then read-only.
    std::optional<formats::KorfItem> fixedStyle;
    int element = 0;
    int track = 0;
    int chordVariation = 0;
    std::shared_ptr<KstEditSource> kstSource;
    bool embedded = false;
    MidiEditorContext* context = nullptr; // embedded form only
    // The audio set-up of the standalone form; the embedded form asks its host through the context's command link.
    AudioSetupLink audioSetup;
};

// What the editor may need of the program beyond the page's parameters; each may be missing.
struct MidiEditorServices {
    shell::Interaction* interaction = nullptr; // the discard prompt
    shell::UiThread* uiThread = nullptr;       // audition timers
    devices::MidiOutputs* midiOutputs = nullptr;
    shell::AppSettings* settings = nullptr;    // the quantize presets; none: presets cannot be saved
    shell::FileDialogs* fileDialogs = nullptr; // where an export is saved; none: nothing is exported
    // The MIDI inputs by name, and a listener on one of them by its position; none: no input here.
    std::function<std::vector<std::string>()> midiInputNames;
    std::function<devices::MidiInputSubscription(int, devices::MidiListener)> listenMidiInput;
    // The sounds a WAV export renders with; none: no sounds.
    std::function<std::vector<std::shared_ptr<const synth_engine::SoundSource>>()> soundBanks;
    // Where the WAV export renders, off the UI thread; none: it renders at once on the calling thread.
    shell::TaskRunner* tasks = nullptr;
};

// One scrolling direction of the note grid as the view reports it.
struct ScrollAxis {
    bool attached = false;
    double offset = 0;
    double viewport = 0;
    double extent = 0; // the largest offset
};

// Columns of the event list that take typed values.
enum class EventColumn { tick, velocity, length };

// Bar.beat.tick, counted from 1 and zero-padded to 3, 2 and 3 digits: tick 0 is "001.01.000".
std::string formatBarBeatTick(std::int64_t tick, std::int64_t barTicks, std::int64_t beatTicks);
// Bar.beat without padding.
std::string formatBarBeat(std::int64_t tick, std::int64_t barTicks, std::int64_t beatTicks);
// The pencil forms' curves over 0..1 (line, and any form without a curve, is x itself).
double drawFormCurve(DrawForm form, double x);

// The tools in their order in every list, with the member name, the control identifier and the text.
struct RollToolInfo {
    RollTool tool;
    std::string name;
    std::string id;
    std::string text;
};
const std::vector<RollToolInfo>& rollTools();
// The pencil forms' and snap modes' labels, in list order.
const std::vector<std::pair<DrawForm, std::string>>& drawFormLabels();
const std::vector<std::pair<SnapMode, std::string>>& snapModeLabels();

// The actions that need no editor: "help" through the page, "audio" and "vst" through the audio set-up (not handled
// when the settings cannot be opened); `notice` tells the user why the settings opened instead of a plug-in. Any
// other is not handled.
bool runGlobalEditorCommand(const std::function<bool(const std::string&)>& pageCommand,
                            const AudioSetupLink& audioSetup, const std::function<void(const std::string&)>& notice,
                            const std::string& id);

// The start, in the file's ticks, of the bar that holds the source's first sounding note.
std::int64_t firstSoundingBarTick(const formats::MidiFile& file, const style_ops::SmfTrackSummary& source);

// The least height of the embedded editor for the width it is given.
double layoutMinHeight(double availableWidth);

// The thumb of the horizontal scroll strip: where it starts, how long it is, and the track it moves along.
struct ScrollThumb {
    double start = 0;
    double length = 0;
    double track = 1;
};
// None when the grid does not scroll (largest offset 0 or below).
std::optional<ScrollThumb> scrollThumb(double stripWidth, double viewport, double extent, double offset);
// The offset after dragging the strip by dx, and after pressing it at x (the thumb centred there).
double scrollOffsetAfterDrag(const ScrollThumb& thumb, double extent, double offset, double dx);
double scrollOffsetAfterPress(const ScrollThumb& thumb, double extent, double x);

class MidiEditorState {
  public:
    MidiEditorState(MidiEditorPage page, MidiEditorServices services = {});
    ~MidiEditorState();
    MidiEditorState(const MidiEditorState&) = delete;
    MidiEditorState& operator=(const MidiEditorState&) = delete;

    // Told after every change the page shows.
    std::function<void()> onChange;
    // Told when only the playhead moved (and a take's held notes grew); without it, onChange.
    std::function<void()> onPlayhead;

    const MidiEditorPage& page() const { return m_page; }

    // --- the document ---
    std::optional<EditClip> clip;
    int elementIndex = 0;
    int variationIndex = 0;
    int patternIndex = 0;
    int trackIndex = 0;
    std::optional<int> editedPattern;
    std::int64_t clipOffset = 0;
    int meterNumerator = 4;
    int meterDenominator = 4;
    std::optional<double> tempoOverride;
    std::set<NoteId> selection;
    std::vector<EditClip> undoStack;
    std::vector<EditClip> redoStack;
    bool hasUnappliedChanges = false;
    std::int64_t cursorTick = 0;
    // The status line in the program's own language, and the source text and values it was made from, for the
    // page to translate.
    std::optional<std::string> statusText;
    std::string statusSource;
    shell::TextParams statusParams;
    void setStatus(std::string source, shell::TextParams params = {});

    // --- the view ---
    double pixelsPerTick = 0.12;
    double rowHeight = 12;
    int gridTicks = 96;
    int drawLength = 0;
    SnapMode snapMode = SnapMode::smart;
    RollTool tool = RollTool::select;
    DrawForm drawForm = DrawForm::normal;
    std::optional<std::vector<int>> drumRows;
    std::map<int, int> drumRowOf;
    std::set<int> knownDrumPitches;
    bool drumMapView = true;
    bool allDrumKeys = true;
    bool touchInput = false;
    std::optional<std::int64_t> loopStart;
    std::optional<std::int64_t> loopEnd;
    bool loopOn = true;
    // Other tracks drawn faintly behind the clip, in the order they were chosen; each track's clip is read once
    // from the stored style and forgotten when the edited clip is loaded again.
    std::vector<int> ghostTracks;
    mutable std::map<int, std::optional<EditClip>> ghostClipCache;
    Panel openPanel = Panel::none;
    bool toolsPanelShown = false;
    bool velocityLaneShown = true;
    bool eventListShown = false;
    bool wholeElement = false;
    ScrollAxis horizontal;
    ScrollAxis vertical;
    // Offsets the view jumps to after its next frame, clamped to its extent; the view clears them.
    std::optional<double> pendingHorizontalOffset;
    std::optional<double> pendingVerticalOffset;
    // Set by a load: the view fits itself to the clip after its next frame (fitToClip).
    bool fitRequested = false;

    // --- lookups, evaluated afresh on every use ---
    const formats::KorfItem* currentStyleItem() const;
    std::shared_ptr<const formats::SetStyle> currentStyleModel() const;
    // The style's own name, or "" without a style.
    std::string styleName() const;
    const formats::KstElement* currentKstElement() const;
    const formats::KstClip* currentKstTrack() const;
    std::vector<std::string> elementNames() const;
    std::vector<std::string> trackNames() const;
    // Positions of the element's chord variations (none for Pa5X).
    std::vector<const formats::StyleChordVariation*> chordVariations() const;
    std::vector<formats::ChordVariationRef> patternRefs() const;
    std::optional<formats::ChordVariationRef> currentPatternRef() const;
    std::string currentElementName() const;
    std::string currentTrackName() const;
    bool isPa5x() const { return m_page.kstSource != nullptr; }
    bool isDrumTrack() const;
    bool isReadOnly() const;
    int trackChannel() const;
    std::optional<formats::SoundAddress> selectedTrackSound() const;
    double editorTempo() const;
    std::int64_t barTicks() const { return meterNumerator * kWholeNoteTicks / meterDenominator; }
    std::int64_t beatTicks() const { return kWholeNoteTicks / meterDenominator; }
    // Pa4X: the style parses; Pa5X: always.
    bool styleReadable() const;

    // --- the document's operations ---
    void loadClip();
    void pushUndo();
    // Takes back the snapshot the last pushUndo made, when nothing changed after all.
    void dropUnchangedSnapshot();
    bool undo();
    bool redo();
    std::vector<EditNote> insertNotes(const std::vector<formats::ClipNote>& notes, std::int64_t from, std::int64_t to,
                                      chord_pads::PadOverlap overlap, chord_pads::PadFilter filter);
    void previewNotes(const std::vector<formats::ClipNote>& notes);
    devices::SharedMidiOutput* auditionOutput();
    formats::MidiFile clipAsMidiFile() const;
    // True at once without unapplied changes; else the discard prompt, true only for "Hidhi".
    bool confirmDiscard();
    // The header's choices: through the discard prompt, then the change and a reload.
    void chooseElement(int element);
    void chooseTrack(int track);
    void chooseChordVariation(int variation);
    void choosePattern(int pattern);
    // Ends the page: what the next page of the same host takes over goes back into the context.
    void close();

    // --- applying to the style ---
    void applyToStyle();
    // A Pa4X style operation run on every chord variation of the element, in ascending order, and committed as one
    // workspace step labelled with the label, the element and the style; the clip is loaded afresh from the result.
    // Unapplied clip edits are applied first (and nothing runs when that fails); an operation that changes nothing
    // leaves no step.
    using StyleOperation = std::function<formats::KorfItem(const formats::KorfItem&, int chordVariation)>;
    void applyToWholeElement(const std::string& label, const StyleOperation& operation);
    // The editor's meter at once; the element's meter in the style too unless the page is read-only (Pa4X as one
    // workspace step, Pa5X as new archive bytes). The pattern lengths stay.
    void changeMeter(int numerator, int denominator);

    // --- geometry ---
    double drumRowHeight() const { return rowHeight + std::min(0.6 * rowHeight, 8.0); }
    double laneRowHeight() const { return drumRows ? drumRowHeight() : rowHeight; }
    double canvasHeight() const;
    double canvasWidth() const;
    int keyColumnWidth() const { return isDrumTrack() ? 170 : 44; }
    double rowTop(int pitch) const;
    int pitchAt(double y) const;
    std::int64_t snapTick(std::int64_t tick, bool altHeld = false) const;
    std::int64_t smartSnap(std::int64_t tick) const;
    std::set<NoteId> notesUnderDrag() const;
    std::int64_t snapToNoteEdges(std::int64_t tick, const std::set<NoteId>& skipped = {}) const;
    const EditNote* noteAt(double x, double y) const;
    // Left, top, right and bottom of the note on the grid: its full row, at least 3 px wide.
    std::array<double, 4> noteRect(const EditNote& note) const;
    void rebuildDrumRows();
    // The names the track's USER Drum Kit gives its keys, worked out again only when the track's sound changes.
    const std::optional<DrumKitNames>& drumKitKeyNames() const;
    // The note name, two blanks and the drum name (the kit's, else the General MIDI one), trimmed.
    std::string drumLabel(int pitch) const;

    // --- zoom, fit and scrolling ---
    void zoomTo(std::optional<double> focusX, double factor);
    void zoomVertical(double delta);
    void zoomHorizontalStep(bool in);
    void fitAllNotes();
    // The mouse wheel with Ctrl zooms (with Shift too, the rows), towards the user out and away in; false when Ctrl
    // is not held and the wheel is left to scroll. dy is positive towards the user.
    bool handleWheel(double dy, bool ctrl, bool shift, std::optional<double> hoverX);
    // Fits the zoom to the clip's length (zooming in only) and centres its notes; needs both axes reported.
    void fitToClip();

    // --- the event list ---
    // The clip's notes by start, then pitch.
    std::vector<const EditNote*> eventRows() const;
    // Reads the typed text as a whole number and writes it clamped into the note; false, and nothing changed or
    // recorded, for text that is not a number.
    bool editEventCell(NoteId note, EventColumn column, const std::string& text);
    void selectOnly(NoteId note);
    std::string positionText(std::int64_t tick) const { return formatBarBeatTick(tick, barTicks(), beatTicks()); }

    // --- the toolbar ---
    void togglePanel(Panel panel);
    std::vector<std::string> patternUsePlaces(int patternNumber) const;
    // The clip summary's source text and its values ("{n} nota, {b} masa", with the pattern number when there is
    // one), for the caller's translation.
    std::pair<std::string, shell::TextParams> clipSummary() const;
    // The player's position while one plays, else the cursor.
    std::int64_t playheadTick() const;

    // --- quantize ---
    int tuplet = 1;
    double strength = 1.0;
    double swing = 0.0;
    int catchRange = 0;
    int safeRange = 0;
    int rough = 0;
    bool quantizeLengths = false;
    bool quantizeControllers = false;
    // The notes sit where a quantize put them, and quantizeOff can put them back.
    bool quantizeOn = false;
    // Where each quantized note was before its first quantize, and where the last quantize left it, as
    // (start, length) by note id: a note replaced by a copy (a reload, undo or redo) is no longer found.
    std::map<NoteId, std::pair<std::int64_t, std::int64_t>> originalPositions;
    std::map<NoteId, std::pair<std::int64_t, std::int64_t>> quantizedPositions;
    bool softQuantize = false;
    bool autoApplyQuantize = false;
    std::optional<std::string> quantizePresetName;
    // Draws the rough offsets; seeded from the system, reseeded by tests.
    std::mt19937_64 roughGenerator{std::random_device{}()};

    QuantizeSettings quantizeSettings() const;
    int quantizeRemembering(const std::vector<NoteId>& notes);
    void applyQuantize();
    void requantize();
    // Every setting change of the quantize panel: the preset name goes, and a quantize that is ON (or set to apply
    // by itself) runs again.
    void changeQuantizeSetting(const std::function<void(QuantizeSettings&)>& change);
    void quantizeOff();
    // The quantize command's and the transport switch's forms: without a grid, a message instead.
    void quantizeCommand();
    void toggleQuantize();
    // The user presets by name in stored order (none while no settings are loaded).
    std::vector<std::string> quantizePresetNames() const;
    // A stored preset whose values read; false, and nothing applied, for a missing or damaged one.
    bool chooseQuantizePreset(const std::string& name);
    void chooseQuantizeGrid(int ticks);
    // The name without surrounding blanks; an empty name stores nothing. False when nothing was stored.
    bool saveQuantizePreset(const std::string& name);
    void deleteQuantizePreset();

    // --- note operations ---
    // Copied notes, their starts counted from the earliest; lives as long as the editor.
    std::vector<formats::ClipNote> clipboard;
    std::int64_t pastePosition = 0;
    std::optional<int> pasteKey;
    // The undo step the running velocity gesture (slider or lane) pushed, by its place on the stack.
    std::optional<std::size_t> velocityGestureStep;
    bool noteDragRunning = false;

    // The selection (in selection order), else every note of the page (in page order).
    std::vector<NoteId> targetNotes() const;
    // One undo step, the change applied to each target note; none when nothing changed.
    void editTargetNotes(const std::function<void(EditNote&)>& change);
    void stepVelocity(int delta);
    void stepSemitone(int delta);
    // One grid step (96 ticks without a grid) forward or back.
    void shiftByGrid(int direction);
    void setSelectionVelocity(double value);
    void endVelocityGesture() { velocityGestureStep.reset(); }
    // The velocity dialog's answer: a whole number, clamped, for every target note; other text does nothing.
    bool applyVelocityText(const std::string& text);
    int velocityDialogStart() const;
    void copyNotes();
    void pasteNotes(bool atKey);
    void deleteSelected();
    // The selection; without one, the whole page after the user confirms.
    void deleteNotes();
    void cutNotes();
    void duplicateSelection();
    void selectAll();
    void stepCursor(int direction, bool byBar);
    // The number keys' grids: 1/4, 1/8, 1/16, 1/32 and none; quantize is not re-run and the preset name stays.
    void setGridByNumber(int number);

    // --- pointer gestures ---
    std::optional<RollPoint> hoverPosition;
    std::optional<std::pair<NoteId, bool>> hoverHandle; // the note and whether it is its right edge
    std::map<int, RollPoint> touchPointers;
    bool pinching = false;
    std::optional<double> pinchDistance;
    DragPhase dragPhase = DragPhase::none;
    std::optional<RollPoint> pressPoint;
    std::optional<RollPoint> dragPoint;
    std::map<NoteId, std::tuple<std::int64_t, int, std::int64_t>> dragOriginals; // start, pitch, length
    std::map<NoteId, int> velocityOriginals;
    std::optional<RollPoint> laneAnchor;
    bool laneStepPushed = false;
    std::optional<std::int64_t> rulerAnchor;
    RulerMode rulerMode = RulerMode::none;
    std::int64_t rulerOriginTick = 0;
    std::optional<std::pair<std::int64_t, std::int64_t>> rulerLoopAtStart;

    // The grid's pointer listener; only touch pointers pinch, two of them end any drag.
    void gridPointerDown(int pointer, PointerKind kind, RollPoint at);
    void gridPointerMove(int pointer, RollPoint at);
    void gridPointerUp(int pointer, PointerKind kind);
    // The running shape drag's curve from its press point to the pointer, 49 points; none without both ends.
    std::optional<std::vector<RollPoint>> shapePreviewPoints() const;
    // The notes along the shape drag, one every grid step (96 without a grid), as one undo step.
    void writeShapeNotes();
    // Ends any grid drag: the band selects, a drag that changed nothing takes its undo step back.
    void finishDrag();
    NoteEdge edgeAt(const EditNote& note, RollPoint at) const;
    // True when the handle under the pointer changed.
    bool updateHoverHandle(RollPoint at);
    bool hoverExit();
    // The double click's note on empty space.
    void addNoteAt(RollPoint at);
    // The velocity lane of `laneHeight` px: the notes nearest the pointer get the height's velocity.
    void paintVelocities(RollPoint at, bool start, double laneHeight);
    void endVelocityLaneDrag();
    // Drum-row operations.
    void deletePitchNotes(int pitch);
    void movePitchNotes(int from, int to);
    void forgetDrumRow(int pitch);

    // --- drag editing and the tools ---
    bool dragStarted = false;
    bool copyDrag = false;
    std::optional<NoteId> anchorNote;
    std::optional<NoteId> drawnNote;
    double drawPressY = 0;
    std::int64_t lastPaintedTick = -2;
    bool eraseUndoPushed = false;
    // The pitch auditioned last (-1 for none): a drag sounds each new pitch once.
    int lastAuditionedKey = -1;

    // The pencil's note length: drawLength, else the grid, else 96.
    std::int64_t defaultNoteLength() const;
    // A press on the note grid: the tool's own press first, else selecting and the start of a move or resize.
    void pressNoteGrid(RollPoint at, HeldKeys keys = {});
    // True when the tool took the press.
    bool toolPress(RollPoint at, const EditNote* note, HeldKeys keys = {});
    void dragUpdate(RollPoint at, HeldKeys keys = {});
    void toolDragUpdate(RollPoint at, HeldKeys keys = {});
    void eraseAt(RollPoint at);
    // A note-on on the track's channel for 220 ms, unless the pitch was the last one auditioned.
    void auditionKey(int pitch, int velocity);
    // Whether a pointer going down claims the drag at once: not a mouse (its press edits at once anyway), not while
    // fingers pinch, and not a finger on empty space with the select tool, which scrolls the roll.
    bool acceptsImmediateDrag(PointerKind kind, RollPoint at);
    // A tap on the key column: the key sounds; on a drum track its notes are selected too.
    void tapKeyColumn(double y, HeldKeys keys = {});
    // The mouse cursor over the note grid for the tool.
    RollCursor mouseCursorForTool() const;
    // The right-click menu: the note under the point becomes the selection unless it is selected, the paste place
    // moves there, and the entries are built for the selection that results.
    std::vector<RollMenuEntry> prepareContextMenu(RollPoint at);
    // Nothing once the page has closed.
    void chooseContextMenuEntry(const std::string& value);
    // The drum-row menu of the key at the height; empty when read-only or without a clip.
    std::vector<RollMenuEntry> drumRowMenu(double y) const;
    void chooseDrumRowEntry(int pitch, const std::string& value);
    // Asks the page's key picker (title, then the answer: a pitch or none); without one nothing is asked.
    std::function<void(const std::string& title, std::function<void(std::optional<int>)> answer)> keyPicker;
    void moveKeyNotes(int pitch);
    void addDrumMapKey();
    // --- MIDI import ---
    // The file to import: the page's open-file dialog; none when cancelled or without one.
    std::optional<std::string> chooseImportPath();
    // The chosen file read as a Standard MIDI File; a file that does not read says why and gives none.
    std::optional<formats::MidiFile> readImportMidi();
    // "MIDI → track": one channel of one track of the file replaces the clip's notes, as one step of the editor.
    void importMidiToTrack();
    // "MIDI → element": channels 1..8 into DRUM..ACC5 of the chord variation, one workspace step per pattern.
    void importMidiToElement();

    // --- export ---
    // The suggested file name: the style, the element and the track, with characters no file name may hold as "_".
    std::string exportFileName(const std::string& extension) const;
    // The clip as it stands in the editor, alone, as a Standard MIDI File or rendered by the built-in synth.
    void exportMidi();
    void exportWav();
    // A WAV render runs on the task runner: Cancel stops it within a block, and the file it was writing is removed
    // (a file that was there before stays as it was).
    bool exportingWav() const { return m_exportingWav; }
    void cancelWavExport();

    // --- ghost tracks ---
    // The clip of another track of the element (its first pattern in the chord variation); none without one.
    const std::optional<EditClip>& ghostClip(int track) const;
    // What the grid draws behind the clip: the chosen tracks other than the edited one that have a clip.
    std::vector<std::pair<const EditClip*, std::uint32_t>> ghostClips() const;
    // The colour a track's ghost notes and chip take, as 0xRRGGBB.
    static std::uint32_t ghostColour(int track);
    void toggleGhostTrack(int track);
    // The ghost tracks dialog's actions: every other track, after those already chosen, or none.
    void showAllGhostTracks();
    void hideGhostTracks();

    // --- whole-element mode of the Edit panel (Pa4X) ---
    // Switching it on empties the selection; a read-only or Pa5X page keeps it off.
    void setWholeElement(bool on);
    // The step's verified edit of every track of one chord variation (the drums keep their pitches).
    StyleOperation wholeElementOperation(WholeElementStep step) const;
    // The step's name, which begins the label of its workspace step.
    static std::string wholeElementLabel(WholeElementStep step);
    // The Edit panel's step in whole-element mode: the operation over every chord variation as one workspace step.
    void runWholeElementStep(WholeElementStep step);

    // --- keyboard commands ---
    // The page's key handler: true when the key was taken, false when it goes on to the enclosing page.
    bool handleKey(const EditorKey& key);
    // True when the editor handled the action.
    bool runCommand(const std::string& id);
    // The selected notes by ticks and semitones, each stopping at the clip's and the keyboard's edges.
    void moveSelection(std::int64_t ticks, int semitones);
    // What only the page can open: "velocity" (the velocity dialog), "shortcuts" (the shortcuts dialog), "help" (the
    // manual); false when the page has no such screen.
    std::function<bool(const std::string& id)> pageCommand;
    // Ctrl+Z and Ctrl+Y: the editor's own steps, else the hosting style editor's.
    void undoCommand();
    void redoCommand();

    // --- the ruler ---
    bool hasLoop() const { return loopStart && loopEnd && *loopStart < *loopEnd; }
    // Sets or clears the A-B range; a range switches the loop on.
    void setLoopRange(std::optional<std::int64_t> start, std::optional<std::int64_t> end);
    // The range around the selected notes, out to whole bars.
    void loopSelection();
    NoteEdge loopEdgeAt(RollPoint at) const;
    bool inLoopStrip(RollPoint at) const;
    std::int64_t loopNudgeStep(bool alt, bool shift) const;
    std::int64_t rulerSnap(double x, bool alt, bool shift) const;
    void rulerTapDown(RollPoint at);
    void rulerTapUp(RollPoint at);
    void rulerDragStart(RollPoint at, bool alt, bool shift);
    void rulerDragUpdate(RollPoint at, bool alt, bool shift);
    void rulerDragEnd();
    // The wheel over a loop edge moves it by one nudge step per event.
    void rulerWheel(RollPoint at, double dx, double dy, bool alt, bool shift);

    // --- playback ---
    std::unique_ptr<players::MidiPlayer> player;
    std::unique_ptr<devices::SharedMidiOutput> playerOutput;
    std::int64_t playLength = 0;
    bool localMetronome = false;
    bool isPlaying() const { return player != nullptr; }
    // From the tick, else the cursor; over the A-B range when one is set and the loop is on (or a take runs).
    void play(std::optional<std::int64_t> from = std::nullopt);
    // Ends the playback alone: the cursor stays, a take goes on being open.
    void stopPlayback();
    // Ends the take, then the playback: the Stop of every control.
    void stop();
    // The cursor moves to where the player is, then stop.
    void pause();
    void togglePlay();
    void seek(std::int64_t tick);
    // One bar back (from a bar line, the bar before it) or forward from the playhead.
    void stepBar(int direction);
    void setTempo(double bpm);
    bool metronomeOn() const;
    void toggleMetronome();
    // After an edit while playing: the player takes the changed notes without a gap, or starts again where it is.
    void refreshPlayback();
    // Bar and beat counted from 1, "3.2".
    std::string formatBarBeat(std::int64_t tick) const;
    // The beats of count-in still to go, none when the player does not count in.
    std::optional<std::int64_t> countInBeatsLeft() const;
    // The 40 ms timer's work: a take's held notes grow, the page refreshes and the view keeps the playhead in sight.
    void followPlayhead();

    // --- recording from a MIDI keyboard ---
    std::unique_ptr<TakeRecorder> recorder;
    std::optional<devices::MidiInputSubscription> midiInput;
    std::optional<std::string> midiInputName;
    // Keys drawn lit, to the millisecond of the UI clock they go dark at (kHeldForever: until released).
    static constexpr std::int64_t kHeldForever = std::int64_t{1} << 50;
    std::map<int, std::int64_t> heldKeys;
    bool localAutoQuantize = false;
    // Installed by the chord pads window while it is open: keys 36..51 choose its pads 0..15.
    std::function<void(int)> padKeyHandler;
    // The chord pads open on a clip that may be written: not read-only and not a drum track.
    bool canOpenChordPads() const;
    // What the chord pads window borrows from the editor while it is open.
    chord_pads::ChordPadsHost chordPadsHost();
    bool isRecording() const { return recorder != nullptr; }
    // Opens the chosen input (the setting, else the first), keeping one already open on it.
    void connectMidiInput();
    void handleMidiInput(const std::vector<std::uint8_t>& message);
    void toggleRecording();
    void finishRecording();
    bool autoQuantizeOn() const;
    void toggleAutoQuantize();
    // The keys of auto quantize, joined by " / ".
    std::string autoQuantizeKeyText() const;
    // The toolbar's loop button: a range goes; else the selected notes are looped, or the status says how.
    void loopZoneCommand();
    void holdKey(int key, int durationMs = 0);
    std::set<int> litPitches() const;

  private:
    void changed();
    // Keys played and a take's notes are painted without a rebuild of the page.
    void paintPlayhead();
    std::int64_t nowMs() const;
    std::optional<std::int64_t> elementLength() const;
    // Writes the take's notes into the clip's notes they were added as.
    void syncTakeNotes();
    std::vector<NoteId> m_takeIds;
    shell::UiThread::TimerId m_followTimer = 0;
    void takeFromContext();
    void setStatusFromError(const std::exception& e);
    void applyPa4x();
    void applyPa5x();
    std::vector<NoteId> selectedOrAllNotes();
    void forgetQuantize();
    void pinchStep();

    MidiEditorPage m_page;
    MidiEditorServices m_services;
    std::unique_ptr<devices::SharedMidiOutput> m_audition;
    std::optional<std::pair<int, std::optional<formats::SoundAddress>>> m_announced;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // A WAV export is rendering on the task runner: a second one waits for it to end.
    bool m_exportingWav = false;
    std::shared_ptr<std::atomic<bool>> m_wavCancel;
    mutable std::optional<std::optional<formats::SoundAddress>> m_drumNamesFor;
    mutable std::optional<DrumKitNames> m_drumNames;
    bool m_closed = false;
};

} // namespace brovane::midi_editor
