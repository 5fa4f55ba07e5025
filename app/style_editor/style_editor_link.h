// What the style editor page and the MIDI editor embedded in it share: the editor flushes its pending note edits
// before every page edit, the page restarts the editor's player after an edit made while playing, and the page's
// hooks let the editor undo, redo, ask for the element's MIDI and open the measure tool.
#pragma once

#include "app/formats/midi_file.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace brovane::style_editor {

// The MIDI editor as the page sees it while one is embedded.
class AttachedEditor {
  public:
    virtual ~AttachedEditor() = default;
    virtual bool playerRunning() const = 0;
    // Reloads the running player from the changed style and keeps the position.
    virtual void restartPlayer() = 0;
    virtual void togglePlay() = 0;
    virtual void sendLiveMessage(const std::vector<std::uint8_t>& message) = 0;
    virtual void applyMutedChannels(const std::set<int>& channels) = 0;
    // The yellow ruler, in ticks of 384 per quarter note.
    virtual std::int64_t cursorTick() const = 0;
};

struct StyleEditorLink {
    bool fullScreen = false;
    bool restarting = false;
    AttachedEditor* editor = nullptr;
    // Set by the editor: writes its pending note edits back (may be empty).
    std::function<void()> flush;

    // Set by the page for the editor.
    struct Hooks {
        std::function<void()> undo;
        std::function<void()> publishSoundSource;
        std::function<std::optional<formats::MidiFile>()> elementPlaybackMidi;
        std::function<std::set<int>()> mutedChannels;
        std::function<std::vector<int>()> selectedTrack;
        std::function<void()> measureDialog;
        std::function<bool(const std::string&)> runCommand;
        std::function<void()> refresh;
        std::function<void()> redo;
        std::function<void()> openMidiEditor;
    } hooks;

    bool playerRunning() const { return editor != nullptr && editor->playerRunning(); }
    std::int64_t cursorTick() const { return editor != nullptr ? editor->cursorTick() : 0; }
    void flushEditor() const
    {
        if (flush)
            flush();
    }
};

} // namespace brovane::style_editor
