/*
 * Turns the keyboard panel's input into changes of the play state and the current part. Changes of
 * the split, the transposition and the parts in use run inside the change link, so that the window
 * redraws after them; split changes also bump the keys, whose shading depends on the split. Screen
 * keys and letter keys meet in keyDown() and keyUp(), which compare the play state's revision
 * before and after and tell the listeners only when it moved. keyShade() reads the same play state
 * back to colour the keys.
 */
#include "app/synth_screen/keyboard_controls.h"

#include "app/synth_window/synth_window.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace brovane::synth_screen {

using synth_model::lowerPart;
using synth_model::partChannel;
using synth_window::partCount;

// The context, the play state and the current part are held by reference, so all three must
// outlive this object.
KeyboardControls::KeyboardControls(shell::PageContext& context, synth_model::SynthPlayState& play, int& currentPart,
                                   Links links)
    : m_context(context), m_play(play), m_currentPart(currentPart), m_links(std::move(links))
{
}

void KeyboardControls::setUppersInUse(int count)
{
    m_links.change([&] {
        m_play.uppersInUse = std::clamp(count, 1, 12);
        // With the current part at 7 and the count lowered to 4, the current part moves to 3. The
        // Lower is left out because its index is not one of the Uppers being counted.
        if (m_currentPart != lowerPart && m_currentPart >= m_play.uppersInUse)
            m_currentPart = m_play.uppersInUse - 1;
        if (m_currentPart == lowerPart && !m_links.lowerPartOn())
            m_currentPart = 0;
    });
}

void KeyboardControls::setLowerSwitch(bool on)
{
    m_links.change([&] {
        m_play.lowerOn = on;
        // Asks the link and not `on`, since the Lower can still play with its switch off.
        if (m_currentPart == lowerPart && !m_links.lowerPartOn())
            m_currentPart = 0;
    });
}

void KeyboardControls::setSplit(bool on)
{
    m_links.change([&] { m_play.splitOn = on; });
    m_links.bumpKeys();
}

void KeyboardControls::stepSplitKey(int step)
{
    m_links.change([&] { m_play.splitKey = std::clamp(m_play.splitKey + step, 36, 96); });
    m_links.bumpKeys();
}

void KeyboardControls::stepTranspose(int step)
{
    m_links.change([&] { m_play.transposeSemitones = std::clamp(m_play.transposeSemitones + step, -12, 12); });
}

void KeyboardControls::setMouseVelocity(double value)
{
    m_links.change([&] { m_mouseVelocity = std::clamp(static_cast<int>(std::lround(value)), 1, 127); });
}

void KeyboardControls::setSustain(bool on)
{
    m_links.change([&] { m_sustainOn = on; });
    // Controller 64 is MIDI's sustain pedal, sent here as 127 for down and 0 for up.
    for (int part = 0; part < partCount; ++part)
        m_links.emit({0xB0 | partChannel(part), 64, on ? 127 : 0});
}

void KeyboardControls::setAuditionOnPick(bool on)
{
    m_links.setAuditionOnPick(on);
}

void KeyboardControls::toggleMicrotunerOpen()
{
    m_links.change([&] { m_microtunerOpen = !m_microtunerOpen; });
}

void KeyboardControls::toggleHarmonySectionOpen()
{
    m_links.change([&] { m_harmonySectionOpen = !m_harmonySectionOpen; });
}

void KeyboardControls::setHarmonyKeyAndMode(int key, const std::string& mode)
{
    // The notes end before the key and mode change, so that none outlasts the harmony it started
    // under.
    m_play.allNotesOff();
    m_links.change([&] {
        m_play.harmonyKey = std::clamp(key, -1, 11);
        m_play.harmonyMode = mode;
    });
}

void KeyboardControls::applyHarmonyNamed(const std::string& name)
{
    m_play.applyHarmonyNamed(name);
    // The play state has already changed above; the empty change is only there for the redraw.
    m_links.change({});
}

std::string KeyboardControls::splitNote() const
{
    if (!m_play.splitOn)
        return tr("Pa split, pjesët e ndezura luajnë bashkë në gjithë tastierën.");
    if (m_links.lowerPartOn())
        return tr("Lower luan majtas pikës së split-it, Upper-at djathtas.");
    return tr("Majtas pikës së split-it jep akordin për harmoninë; Upper-at luajnë djathtas.");
}

void KeyboardControls::keysAfter(int revisionBefore)
{
    if (m_play.keyboardRevision() != revisionBefore)
        m_links.keysChanged();
}

void KeyboardControls::keyDown(int note)
{
    if (note < 0 || note > 127)
        return;
    const int before = m_play.keyboardRevision();
    m_play.noteOn(note, m_mouseVelocity);
    keysAfter(before);
}

void KeyboardControls::keyUp(int note)
{
    if (note < 0 || note > 127)
        return;
    const int before = m_play.keyboardRevision();
    m_play.noteOff(note);
    keysAfter(before);
}

// True means the key is used up even if nothing sounded, as with a repeat or a note out of range.
// False comes back when the engine is off or the letter has no place on the keyboard.
bool KeyboardControls::handleComputerKey(char letter, bool down, bool repeat)
{
    if (!m_links.engineOn())
        return false;
    const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
    if (upper == 'Z' || upper == 'X') {
        if (down && !repeat)
            m_links.change(
                [&] { m_computerKeysBase = std::clamp(m_computerKeysBase + (upper == 'Z' ? -12 : 12), 24, 96); });
        return true;
    }
    const auto offset = synth_window::computerKeyOffset(upper);
    if (!offset)
        return false;
    if (repeat)
        return true;
    if (down) {
        if (m_lettersDown.contains(upper))
            return true;
        const int note = m_computerKeysBase + *offset;
        // Nothing is recorded for a note out of range, so the letter's release finds no entry and
        // sends no note-off.
        if (note < 0 || note > 127)
            return true;
        // Kept per letter because the base can move: a letter started at 60 + 4 = 64 still ends 64
        // after X has raised the base to 72.
        m_lettersDown[upper] = note;
        keyDown(note);
        return true;
    }
    if (const auto held = m_lettersDown.find(upper); held != m_lettersDown.end()) {
        const int note = held->second;
        m_lettersDown.erase(held);
        keyUp(note);
    }
    return true;
}

std::set<int> KeyboardControls::harmonyNotesSounding() const
{
    std::set<int> notes;
    for (const auto& [key, list] : m_play.harmonyByMelody)
        notes.insert(list.begin(), list.end());
    return notes;
}

KeyShade KeyboardControls::keyShade(int note) const
{
    if (m_play.heldKeys.contains(note))
        return KeyShade::Held;
    if (harmonyNotesSounding().contains(note))
        return KeyShade::Harmony;
    // The split key itself counts as right of the split.
    const bool left = m_play.splitOn && note < m_play.splitKey;
    if (left && m_play.harmony.chord && m_play.chordPitchClasses.contains(((note % 12) + 12) % 12))
        return KeyShade::Chord;
    if (synth_window::isBlackKey(note))
        return KeyShade::Black;
    return left ? KeyShade::LeftOfSplit : KeyShade::White;
}

bool KeyboardControls::pianoKeysHidden() const
{
    return m_context.settings.getBool("synthHideKeys");
}

void KeyboardControls::toggleKeyboardShown()
{
    m_links.change([&] { m_context.settings.set("synthHideKeys", !pianoKeysHidden()); });
    m_links.saveSettings();
}

} // namespace brovane::synth_screen
