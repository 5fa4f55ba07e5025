// Key chords the user gives to a screen's actions, stored in the settings' "shortcuts" entry as texts of three flag
// characters (Ctrl, Shift, Alt), ":" and the key's number in the frozen table of keys below.
#pragma once

#include "app/shell/app_settings.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::shell {

// A key is logical: a character key is the character it types ("." and ">" differ), letters in upper case; the
// named keys are "Space", "Enter", "Escape", "Delete", "Backspace", "Tab", "Home", "End", "Page Up", "Page Down",
// "Left", "Up", "Right", "Down", "F1" to "F12", and the keypad's "Num Enter", "Num +", "Num -", "Num *", "Num .",
// "Num /" and "Num 0" to "Num 9".
struct ShortcutChord {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    std::string key;

    // The held modifiers as "Ctrl", "Alt", "Shift", then the key's label ("?" for none), joined by "+".
    std::string keyName() const;
    // The key and Ctrl and Alt as held; Shift as held, or held beyond a chord without it when the key is one of
    // `shiftTolerant`.
    bool matches(std::string_view pressed, bool ctrlHeld, bool shiftHeld, bool altHeld,
                 const std::set<std::string>& shiftTolerant = {}) const;
    friend bool operator==(const ShortcutChord&, const ShortcutChord&) = default;
};

// The table of keys the stored texts number. Frozen: a stored number means the same key in every version.
const std::vector<std::string>& shortcutKeyTable();
std::optional<int> shortcutKeyNumber(std::string_view key);
// "110:57" and back; none for a text of another form or a number outside the table.
std::optional<ShortcutChord> parseShortcutText(std::string_view text);
std::optional<std::string> shortcutText(const ShortcutChord& chord);

// The user's chords for the action when the settings hold an entry for it (its readable texts; an empty or wholly
// unreadable entry means no keys), else the defaults. Never fails.
std::vector<ShortcutChord> shortcutChordsFor(const AppSettings* settings, const std::string& actionId,
                                             const std::vector<ShortcutChord>& defaults);
// Stores the chords as the action's entry (none: the entry goes and the defaults count again) and saves.
void storeShortcutChords(AppSettings& settings, const std::string& actionId,
                         const std::optional<std::vector<ShortcutChord>>& chords);

} // namespace brovane::shell
