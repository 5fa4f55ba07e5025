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
#include "app/style_editor/style_editor_types.h"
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

namespace brovane::style_editor {

// The most groups the Pa5X undo stack keeps.
inline constexpr std::size_t kMaxKstUndoGroups = 50;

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
    static bool isReadOnlySource(int side) { return style_editor::isReadOnlySource(side); }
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
    static bool pageGone(const std::shared_ptr<bool>& alive) { return style_editor::pageGone(alive); }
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
