// What each part of the MIDI editor (the document, the viewport, the quantize controls, the gestures, the transport)
// asks of the editor that holds it: the page and services it was made with, the selection, the status line, the
// paste place and the change notices. The parts reach each other through the references they are made with, never
// through this.
#pragma once

#include "app/midi_editor/edit_clip.h"
#include "app/midi_editor/midi_editor_page.h"
#include "app/shell/text_params.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace brovane::midi_editor {

class EditorHost {
  public:
    virtual const MidiEditorPage& hostPage() const = 0;
    virtual const MidiEditorServices& hostServices() const = 0;
    // The selection, by note id, as the parts change it.
    virtual std::set<NoteId>& selectedNotes() = 0;
    // Told after every change the page shows.
    virtual void changed() = 0;
    // Told when only the playhead moved (and a take's held notes grew).
    virtual void playheadMoved() = 0;
    virtual void setStatus(std::string source, shell::TextParams params = {}) = 0;
    virtual void setStatusFromError(const std::exception& e) = 0;
    // True once the page has ended: nothing more is changed or sounded.
    virtual bool closed() const = 0;
    // Expires when the editor goes, for work that comes back later (timers, tasks, dialogs).
    virtual std::weak_ptr<bool> aliveToken() const = 0;

    // Where a paste lands: the tick, and the key of a paste at the pointer.
    virtual void setPastePlace(std::int64_t tick, std::optional<int> key) = 0;
    virtual std::optional<int> pasteKeyPlace() const = 0;
    virtual bool clipboardEmpty() const = 0;
    // The note operations the roll's menu offers ("copy", "cut", "paste", "pasteKey", "duplicate", "delete", "all",
    // "undo", "redo"); false for any other.
    virtual bool runNoteOperation(const std::string& id) = 0;
    // A note drag runs: the velocity slider then takes no undo step of its own.
    virtual void setNoteDragRunning(bool running) = 0;
    virtual void endVelocityGesture() = 0;

  protected:
    ~EditorHost() = default;
};

} // namespace brovane::midi_editor
