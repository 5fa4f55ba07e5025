// The MIDI editor's actions with their default keys, and how a key event finds its action. The user's own chords
// come from the settings at every key event, so a change in the shortcuts dialog applies at once.
#pragma once

#include "app/shell/app_settings.h"
#include "app/shell/shortcuts.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brovane::midi_editor {

struct EditorAction {
    std::string id;
    std::string label;
    std::vector<shell::ShortcutChord> defaults;
};

// The 26 actions in table order: an earlier action wins a chord two of them share.
const std::vector<EditorAction>& editorActions();
// Keys whose chords without Shift also match while Shift is held.
const std::set<std::string>& shiftTolerantKeys();
// The keys no one can change, as (keys, effect) source texts for the shortcuts dialog and the manual.
const std::vector<std::pair<std::string, std::string>>& fixedEditorKeys();

// A key as the editor's handler sees it.
struct EditorKey {
    std::string key; // logical, as shell::ShortcutChord names keys
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool release = false;
    bool repeat = false;
    // The control with the key focus takes text (a panel's field, a cell of the event list).
    bool textFocus = false;
};

// The user's chords for the action, else its defaults.
std::vector<shell::ShortcutChord> editorChordsFor(const shell::AppSettings* settings, const std::string& id);
// The first action with a chord matching exactly (Shift as held); else the first that matches only through the
// Shift-tolerant keys; else none.
std::optional<std::string> findEditorAction(const EditorKey& key, const shell::AppSettings* settings);

} // namespace brovane::midi_editor
