// The MIDI editor page's state: one track of one element of a Pa4X style (a slot of SET A, or a fixed item shown
// from SET B) or of a Pa5X style (a KstEditSource). It owns the page's parts (the document, the roll's viewport, the
// quantize controls, the pointer gestures and the transport) and keeps the selection, the clipboard, the status
// line and the note operations.
//
// Time is counted in ticks at 384 per quarter note. Every change of the clip pushes a snapshot first; an
// operation that changed nothing takes its snapshot back, so it leaves no undo step.
#pragma once

#include "app/midi_editor/clip_document.h"
#include "app/midi_editor/editor_host.h"
#include "app/midi_editor/editor_keys.h"
#include "app/midi_editor/editor_transport.h"
#include "app/midi_editor/midi_editor_page.h"
#include "app/midi_editor/quantize_controls.h"
#include "app/midi_editor/roll_gestures.h"
#include "app/midi_editor/roll_viewport.h"
#include "app/shell/text_params.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::midi_editor {

// Columns of the event list that take typed values.
enum class EventColumn { tick, velocity, length };

// The actions that need no editor: "help" through the page, "audio" and "vst" through the audio set-up (not handled
// when the settings cannot be opened); `notice` tells the user why the settings opened instead of a plug-in. Any
// other is not handled.
bool runGlobalEditorCommand(const std::function<bool(const std::string&)>& pageCommand,
                            const AudioSetupLink& audioSetup, const std::function<void(const std::string&)>& notice,
                            const std::string& id);

class MidiEditorState : private EditorHost {
  public:
    MidiEditorState(MidiEditorPage page, MidiEditorServices services = {});
    ~MidiEditorState();
    MidiEditorState(const MidiEditorState&) = delete;
    MidiEditorState& operator=(const MidiEditorState&) = delete;
    const MidiEditorPage& page() const { return m_page; }

    // The page's parts.
    ClipDocument& document() { return m_document; }
    const ClipDocument& document() const { return m_document; }
    RollViewport& viewport() { return m_viewport; }
    const RollViewport& viewport() const { return m_viewport; }
    QuantizeControls& quantizeControls() { return m_quantizeControls; }
    const QuantizeControls& quantizeControls() const { return m_quantizeControls; }
    RollGestures& gestures() { return m_gestures; }
    const RollGestures& gestures() const { return m_gestures; }
    EditorTransport& transport() { return m_transport; }
    const EditorTransport& transport() const { return m_transport; }
    using StyleOperation = ClipDocument::StyleOperation;

    void setOnChange(std::function<void()> f) { m_onChange = std::move(f); }
    void setOnPlayhead(std::function<void()> f) { m_onPlayhead = std::move(f); }
    void setPageCommand(std::function<bool(const std::string&)> f) { m_pageCommand = std::move(f); }

    // The selection, by note id.
    const std::set<NoteId>& selection() const { return m_selection; }
    void setSelection(std::set<NoteId> notes) { m_selection = std::move(notes); }
    const std::optional<std::string>& statusText() const { return m_statusText; }
    const std::string& statusSource() const { return m_statusSource; }
    const shell::TextParams& statusParams() const { return m_statusParams; }
    const std::vector<formats::ClipNote>& clipboard() const { return m_clipboard; }
    std::int64_t pastePosition() const { return m_pastePosition; }
    void setPastePosition(std::int64_t tick) { m_pastePosition = tick; }
    std::optional<int> pasteKey() const { return m_pasteKey; }
    void setPasteKey(std::optional<int> key) { m_pasteKey = key; }
    void setStatus(std::string source, shell::TextParams params = {}) override;
    // Ends the page: what the next page of the same host takes over goes back into the context.
    void close();
    // The clip's notes by start, then pitch.
    std::vector<const EditNote*> eventRows() const;
    // Reads the typed text as a whole number and writes it clamped into the note; false, and nothing changed or
    // recorded, for text that is not a number.
    bool editEventCell(NoteId note, EventColumn column, const std::string& text);
    void selectOnly(NoteId note);
    std::string positionText(std::int64_t tick) const
    {
        return formatBarBeatTick(tick, document().barTicks(), document().beatTicks());
    }
    // The selection (in selection order), else every note of the page (in page order).
    std::vector<NoteId> targetNotes() const;
    // One undo step, the change applied to each target note; none when nothing changed.
    void editTargetNotes(const std::function<void(EditNote&)>& change);
    void stepVelocity(int delta);
    void stepSemitone(int delta);
    // One grid step (96 ticks without a grid) forward or back.
    void shiftByGrid(int direction);
    void setSelectionVelocity(double value);
    void endVelocityGesture() override { m_velocityGestureStep.reset(); }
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
    // The page's key handler: true when the key was taken, false when it goes on to the enclosing page.
    bool handleKey(const EditorKey& key);
    // True when the editor handled the action.
    bool runCommand(const std::string& id);
    // The selected notes by ticks and semitones, each stopping at the clip's and the keyboard's edges.
    void moveSelection(std::int64_t ticks, int semitones);
    // Ctrl+Z and Ctrl+Y: the editor's own steps, else the hosting style editor's.
    void undoCommand();
    void redoCommand();

  private:
    // What the parts ask of the editor.
    const MidiEditorPage& hostPage() const override { return m_page; }
    const MidiEditorServices& hostServices() const override { return m_services; }
    std::set<NoteId>& selectedNotes() override { return m_selection; }
    void changed() override;
    void playheadMoved() override;
    void setStatusFromError(const std::exception& e) override;
    bool closed() const override { return m_closed; }
    std::weak_ptr<bool> aliveToken() const override { return m_alive; }
    void setPastePlace(std::int64_t tick, std::optional<int> key) override
    {
        m_pastePosition = tick;
        m_pasteKey = key;
    }
    std::optional<int> pasteKeyPlace() const override { return m_pasteKey; }
    bool clipboardEmpty() const override { return m_clipboard.empty(); }
    bool runNoteOperation(const std::string& id) override;
    void setNoteDragRunning(bool running) override { m_noteDragRunning = running; }

    void takeFromContext();
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_closed = false;
    // Told after every change the page shows.
    std::function<void()> m_onChange;
    // Told when only the playhead moved (and a take's held notes grew); without it, onChange.
    std::function<void()> m_onPlayhead;
    std::set<NoteId> m_selection;
    // The status line in the program's own language, and the source text and values it was made from, for the
    // page to translate.
    std::optional<std::string> m_statusText;
    std::string m_statusSource;
    shell::TextParams m_statusParams;
    // Copied notes, their starts counted from the earliest; lives as long as the editor.
    std::vector<formats::ClipNote> m_clipboard;
    std::int64_t m_pastePosition = 0;
    std::optional<int> m_pasteKey;
    // The undo step the running velocity gesture (slider or lane) pushed, by its place on the stack.
    std::optional<std::size_t> m_velocityGestureStep;
    bool m_noteDragRunning = false;
    // What only the page can open: "velocity" (the velocity dialog), "shortcuts" (the shortcuts dialog), "help" (the
    // manual); false when the page has no such screen.
    std::function<bool(const std::string& id)> m_pageCommand;
    MidiEditorPage m_page;
    MidiEditorServices m_services;
    // Each part is handed the others it works with; a reference to one made later is only kept, not used, until
    // all are made.
    ClipDocument m_document{*this, m_viewport, m_quantizeControls, m_transport};
    RollViewport m_viewport{*this, m_document, m_gestures};
    QuantizeControls m_quantizeControls{*this, m_document, m_viewport};
    RollGestures m_gestures{*this, m_document, m_viewport, m_transport};
    EditorTransport m_transport{*this, m_document, m_viewport, m_gestures};
};

} // namespace brovane::midi_editor
