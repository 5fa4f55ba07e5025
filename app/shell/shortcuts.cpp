/*
 * Converts key chords to and from short texts and keeps them per action in the settings. Both
 * directions rest on one table: parseShortcutText uses the stored number as an index into it, and
 * shortcutText searches it for the key's position. shortcutChordsFor and storeShortcutChords build
 * on these two, and both treat a missing entry as "defaults" and an empty one as "no keys".
 */
#include "app/shell/shortcuts.h"

#include <algorithm>
#include <charconv>

namespace brovane::shell {

// Built once, on the first call. A key's number is its position, so a key put in anywhere but at
// the end would shift the later ones and change what stored texts mean.
const std::vector<std::string>& shortcutKeyTable()
{
    static const std::vector<std::string> table = [] {
        std::vector<std::string> keys = {"Space", "Enter",   "Escape",    "Delete", "Backspace", "Tab",   "Home",
                                         "End",   "Page Up", "Page Down", "Left",   "Up",        "Right", "Down"};
        for (int f = 1; f <= 12; ++f)
            keys.push_back("F" + std::to_string(f));
        for (const char* numpad : {"Num Enter", "Num +", "Num -", "Num *", "Num .", "Num /"})
            keys.emplace_back(numpad);
        for (char c = '0'; c <= '9'; ++c)
            keys.emplace_back(1, c);
        // The 14 named keys, 12 function keys, 6 keypad keys and 10 digits come before, so A is 42
        // and the 57 of "110:57" is P.
        for (char c = 'A'; c <= 'Z'; ++c)
            keys.emplace_back(1, c);
        for (const char c : std::string_view(".,+-=*_<>:;/?'\"[]{}()!@#$%^&|\\`~"))
            keys.emplace_back(1, c);
        for (char c = '0'; c <= '9'; ++c)
            keys.push_back(std::string("Num ") + c);
        return keys;
    }();
    return table;
}

std::optional<int> shortcutKeyNumber(std::string_view key)
{
    const auto& table = shortcutKeyTable();
    // The match is exact, case included: "P" is found, "p" is not.
    const auto found = std::ranges::find(table, key);
    if (found == table.end())
        return std::nullopt;
    return static_cast<int>(found - table.begin());
}

std::string ShortcutChord::keyName() const
{
    std::string out;
    // Alt comes before Shift here, unlike in the stored flags; "110:57" still shows as
    // "Ctrl+Shift+P".
    for (const auto& [held, name] : {std::pair{ctrl, "Ctrl"}, std::pair{alt, "Alt"}, std::pair{shift, "Shift"}})
        if (held)
            out += std::string(name) + "+";
    return out + (key.empty() ? "?" : key);
}

bool ShortcutChord::matches(std::string_view pressed, bool ctrlHeld, bool shiftHeld, bool altHeld,
                            const std::set<std::string>& shiftTolerant) const
{
    if (pressed != key || ctrlHeld != ctrl || altHeld != alt)
        return false;
    if (shift)
        return shiftHeld;
    // For a chord "+" without Shift on a layout that types it with Shift, the press counts only if
    // "+" is in `shiftTolerant`.
    return !shiftHeld || shiftTolerant.contains(key);
}

std::optional<ShortcutChord> parseShortcutText(std::string_view text)
{
    // Five characters are three flags, the colon and at least one digit; this also keeps the
    // indexing below in range.
    if (text.size() < 5 || text.find(':') != 3)
        return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i)
        if (text[i] != '0' && text[i] != '1')
            return std::nullopt;
    const std::string_view digits = text.substr(4);
    int number = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    const auto& table = shortcutKeyTable();
    // from_chars stops at the first character it cannot use, so the `end` test is what refuses
    // "110:57x". It also reads a minus sign, hence the test for negative numbers. The last valid
    // number is 109.
    if (error != std::errc() || end != digits.data() + digits.size() || number < 0 ||
        number >= static_cast<int>(table.size()))
        return std::nullopt;
    return ShortcutChord{text[0] == '1', text[1] == '1', text[2] == '1', table[static_cast<std::size_t>(number)]};
}

std::optional<std::string> shortcutText(const ShortcutChord& chord)
{
    const std::optional<int> number = shortcutKeyNumber(chord.key);
    if (!number)
        return std::nullopt;
    return std::string(chord.ctrl ? "1" : "0") + (chord.shift ? "1" : "0") + (chord.alt ? "1" : "0") + ":" +
           std::to_string(*number);
}

std::vector<ShortcutChord> shortcutChordsFor(const AppSettings* settings, const std::string& actionId,
                                             const std::vector<ShortcutChord>& defaults)
{
    if (!settings)
        return defaults;
    const Json stored = settings->get("shortcuts");
    if (!stored.is_object() || !stored.contains(actionId))
        return defaults;
    std::vector<ShortcutChord> chords;
    const Json& texts = stored.at(actionId);
    // An entry that is not a list falls through to the empty result, not to the defaults.
    if (texts.is_array())
        for (const Json& text : texts)
            if (text.is_string())
                if (const std::optional<ShortcutChord> chord = parseShortcutText(text.get<std::string>()))
                    chords.push_back(*chord);
    return chords;
}

void storeShortcutChords(AppSettings& settings, const std::string& actionId,
                         const std::optional<std::vector<ShortcutChord>>& chords)
{
    // The whole object is read, changed and set again, so the entries of other actions are kept.
    Json stored = settings.get("shortcuts");
    if (!stored.is_object())
        stored = Json::object();
    if (!chords)
        stored.erase(actionId);
    else {
        Json texts = Json::array();
        for (const ShortcutChord& chord : *chords)
            if (const std::optional<std::string> text = shortcutText(chord))
                texts.push_back(*text);
        stored[actionId] = texts;
    }
    settings.set("shortcuts", stored);
    settings.save();
}

} // namespace brovane::shell
