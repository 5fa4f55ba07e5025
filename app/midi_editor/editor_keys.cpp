/*
 * Holds the editor's shortcut tables and resolves a key press to an action id. Each table is built
 * on its first call and then shared by reference. A lookup walks editorActions in order and asks
 * shell::shortcutChordsFor for each action's chords, passing the table's defaults along, so
 * nothing is cached between key events.
 */
#include "app/midi_editor/editor_keys.h"

namespace brovane::midi_editor {

namespace {

// The three flags are ctrl, shift and alt, in the order the helpers below fill them.
shell::ShortcutChord key(std::string name)
{
    return {false, false, false, std::move(name)};
}
shell::ShortcutChord shift(std::string name)
{
    return {false, true, false, std::move(name)};
}
shell::ShortcutChord ctrl(std::string name)
{
    return {true, false, false, std::move(name)};
}

} // namespace

const std::vector<EditorAction>& editorActions()
{
    // The order decides between actions that share a chord, so moving a row can change what a key
    // does. The ids are also what the settings are asked by; a renamed id no longer finds chords
    // stored under the old one.
    static const std::vector<EditorAction> actions = {
        {"play", "Luaj / Ndalo", {key("Space"), key("Enter"), key("Num Enter")}},
        {"record", "Regjistro", {key("R")}},
        {"metronome", "Metronomi ON/OFF", {key("M")}},
        {"loop", "Loop ON/OFF", {key("L")}},
        {"quantize", "Quantize (zgjedhja ose ajo që sapo u regjistrua)", {key("Q")}},
        {"autoQuant", "Auto Quantize gjatë regjistrimit ON/OFF", {shift("Q")}},
        {"zoomVIn", "Zoom vertikal +", {ctrl("G")}},
        {"zoomVOut", "Zoom vertikal –", {ctrl("H")}},
        {"zoomHIn", "Zoom horizontal +", {key("H")}},
        {"zoomHOut", "Zoom horizontal –", {key("G")}},
        {"rulerNext", "Vizorja para (grila)", {key("."), key("+"), key("="), key("Num +")}},
        {"rulerPrev", "Vizorja prapa (grila)", {key(","), key("-"), key("Num -")}},
        {"rulerNextBar",
         "Vizorja një masë para",
         {shift("."), shift("="), key("*"), key(">"), key(":"), key("Page Down")}},
        {"rulerPrevBar",
         "Vizorja një masë prapa",
         {shift(","), shift("-"), key("_"), key("<"), key(";"), key("Page Up")}},
        {"toStart", "Në fillim", {key("Home"), key("Num .")}},
        {"toEnd", "Në fund", {key("End")}},
        {"help", "Help (manuali i Editorit)", {key("F1")}},
        {"transport", "Transport", {key("F2")}},
        {"mixer", "Mixer", {key("F3")}},
        {"audio", "Audio setup", {key("F4")}},
        {"vst", "Hap VST", {key("F5")}},
        {"full", "Gjithë ekrani", {key("F11")}},
        {"velocity", "Vendos velocity", {key("V")}},
        {"events", "Lista e eventeve", {key("E")}},
        {"duplicate", "Dyfisho zgjedhjen", {ctrl("D")}},
        {"shortcuts", "Tabela e shkurtoreve", {key("F12")}}};
    return actions;
}

const std::set<std::string>& shiftTolerantKeys()
{
    // Characters such as > or * need Shift on many keyboard layouts, so their key event arrives
    // with Shift held although the default chord names none.
    static const std::set<std::string> keys = {">", "<", ":", "*", "_", "+", "Num +", "Num -", "Num *"};
    return keys;
}

const std::vector<std::pair<std::string, std::string>>& fixedEditorKeys()
{
    // Text for display; findEditorAction does not consult it, so a change here alters no key's
    // behaviour.
    static const std::vector<std::pair<std::string, std::string>> keys = {
        {"1, 2, 3, 4, 5", "Grila 1/4, 1/8, 1/16, 1/32, pa grilë"},
        {"Ctrl+Enter", "Zbato te stili"},
        {"Delete, Backspace", "Fshi notat e zgjedhura"},
        {"Ctrl+C, Ctrl+X, Ctrl+V", "Kopjo, prit, ngjit"},
        {"Ctrl+Shift+V", "Ngjit te tasti"},
        {"Ctrl+A, Escape", "Zgjidh të gjitha, hiq zgjedhjen"},
        {"Ctrl+Z, Ctrl+Y", "Zhbëj, ribëj"},
        {"Up, Down", "Notat një gjysmëton lart ose poshtë (Shift: një oktavë)"},
        {"Left, Right", "Notat një hap grile prapa ose para"}};
    return keys;
}

std::vector<shell::ShortcutChord> editorChordsFor(const shell::AppSettings* settings, const std::string& id)
{
    for (const EditorAction& action : editorActions())
        if (action.id == id)
            return shell::shortcutChordsFor(settings, id, action.defaults);
    // An id missing from the table has no chords.
    return {};
}

// The release, repeat and textFocus flags are not looked at, so a key's release finds the same
// action as its press.
std::optional<std::string> findEditorAction(const EditorKey& pressed, const shell::AppSettings* settings)
{
    std::optional<std::string> fallback;
    for (const EditorAction& action : editorActions())
        for (const shell::ShortcutChord& chord : shell::shortcutChordsFor(settings, action.id, action.defaults)) {
            if (!chord.matches(pressed.key, pressed.ctrl, pressed.shift, pressed.alt, shiftTolerantKeys()))
                continue;
            // An exact chord ends the search, while a match through the tolerant keys is just
            // remembered. If Shift and + are pressed, rulerNext's plain + is held back as the
            // fallback, and a later action with the chord Shift and + still wins.
            if (chord.shift == pressed.shift)
                return action.id;
            if (!fallback)
                fallback = action.id;
        }
    return fallback;
}

} // namespace brovane::midi_editor
