/*
 * Shows the play state's harmony as coloured and labelled keys plus a line of text, and turns key
 * taps and menu choices back into presets. The queries go through voiceNotes and droneNotes, which
 * read m_play at the moment of the call, so colours, labels and text agree only while the play
 * state stays unchanged between calls. The actions never write to the current preset in place:
 * they build a changed one and hand it to applyHarmony.
 */
#include "app/synth_model/harmony_panel_state.h"
#include "app/shell/translator.h"

#include <algorithm>

namespace brovane::synth_model {

std::string_view keyRoleColour(KeyRole role)
{
    switch (role) {
    case KeyRole::Chord:
        return "#64B5F6";
    case KeyRole::Drone:
        return "#B388FF";
    case KeyRole::Voice:
        return "#26C6DA";
    case KeyRole::Melody:
        break;
    }
    return "#E0A030";
}

void SharedFlag::set(bool value)
{
    // Setting the value already held notifies nobody, so a listener that writes the same value
    // back cannot start a loop.
    if (value == value_)
        return;
    value_ = value;
    m_changed.notify();
}

SharedFlag& harmonyPresetsShown()
{
    static SharedFlag shown(true);
    return shown;
}

HarmonyPanelState::HarmonyPanelState(SynthPlayState& play, const shell::Translator& translator,
                                     std::function<void()> onEdit, std::function<void()> onClose)
    : m_play(play), translator_(translator), m_onEdit(std::move(onEdit)), m_onClose(std::move(onClose))
{
}

std::vector<int> HarmonyPanelState::voiceNotes() const
{
    return preset().voiceNotes(m_play.harmonyScaleName(), root(), melody(), m_play.chordPitchClasses);
}

std::vector<int> HarmonyPanelState::droneNotes() const
{
    std::vector<int> notes;
    for (const auto& [part, note] : preset().isoNotes(root(), melody()))
        notes.push_back(note);
    return notes;
}

std::map<int, KeyRole> HarmonyPanelState::keyRoles() const
{
    // Each assignment overwrites the one before, so the order of these steps is the priority: a
    // key 64 that is held in the chord and also sounded by a voice ends as Voice.
    std::map<int, KeyRole> roles;
    for (const int key : m_play.chordKeys)
        roles[key] = KeyRole::Chord;
    for (const int note : droneNotes())
        roles[note] = KeyRole::Drone;
    for (const int note : voiceNotes())
        roles[note] = KeyRole::Voice;
    roles[melody()] = KeyRole::Melody;
    return roles;
}

std::map<int, std::string> HarmonyPanelState::keyLabels() const
{
    std::map<int, std::string> labels;
    // The melody is "1", so voices count from 2. Voices outside 0..127 are already gone from the
    // list, so the numbers count sounding voices and not places in the preset.
    int number = 2;
    for (const int note : voiceNotes())
        labels[note] = std::to_string(number++);
    // Here the drone is written after the voices, unlike in keyRoles: a key they share has the
    // voice's colour and the label "ISO".
    for (const int note : droneNotes())
        labels[note] = "ISO";
    labels[melody()] = "1";
    return labels;
}

int HarmonyPanelState::keyboardLow() const
{
    // Integer division drops to the C of the melody's octave: 64 gives 12 * 5 - 12 = 48. A melody
    // below 12 gives -12, so the result need not be a MIDI note.
    return 12 * (melody() / 12) - 12;
}

std::string HarmonyPanelState::description() const
{
    const std::string m = noteNameWithOctave(melody());
    if (buildMode())
        return translator_("NDËRTO: prek një tast për të shtuar ose hequr zërin (melodia: {m})", {{"m", m}});
    std::string voices;
    for (const int note : voiceNotes())
        voices += (voices.empty() ? "" : ", ") + noteNameWithOctave(note);
    std::string text = translator_("Melodia {m} → {v}", {{"m", m}, {"v", voices.empty() ? "-" : voices}});
    if (m_play.chordName)
        text += "   " + translator_("Akordi: {c}", {{"c", *m_play.chordName}});
    return text;
}

int HarmonyPanelState::isoMenuValue() const
{
    // Following wins over any stored pitch class, so isoNote counts only while isoFollow is off.
    return preset().isoFollow ? -2 : preset().isoNote;
}

void HarmonyPanelState::tapKey(int note)
{
    if (buildMode()) {
        m_play.applyHarmony(
            preset().toggleTouchedVoice(m_play.harmonyScaleName(), root(), melody(), note, m_play.chordPitchClasses));
        return;
    }
    if (!preset().iso || note < 0 || note > 127)
        return;
    auto next = preset().copy();
    const int pc = pitchClass(note);
    next.isoNote = pc;
    next.isoFollow = false;
    // note - pc is the C at or below the key, and 60 is octave 0: key 43 has class 7, so (36 - 60)
    // / 12 = -2. Keys from 96 up stay at octave 2 and keys below 24 at -3.
    next.isoOctave = std::clamp((note - pc - 60) / 12, -3, 2);
    m_play.applyHarmony(next);
}

void HarmonyPanelState::chooseIsoNote(int value)
{
    auto next = preset().copy();
    next.isoFollow = value == -2;
    // The follow value -2 is clamped to -1, so the preset never stores it as a pitch class.
    next.isoNote = std::clamp(value, -1, 11);
    m_play.applyHarmony(next);
}

void HarmonyPanelState::setChord(bool on)
{
    auto next = preset().copy();
    next.chord = on;
    m_play.applyHarmony(next);
}

void HarmonyPanelState::edit() const
{
    // Calling an empty std::function throws, hence the test.
    if (m_onEdit)
        m_onEdit();
}

void HarmonyPanelState::close() const
{
    if (m_onClose)
        m_onClose();
    else
        m_play.setHarmonyPanelShown(false);
}

} // namespace brovane::synth_model
