#include "app/synth_model/harmony_panel_state.h"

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
    if (value == value_)
        return;
    value_ = value;
    changed_.notify();
}

SharedFlag& harmonyPresetsShown()
{
    static SharedFlag shown(true);
    return shown;
}

HarmonyPanelState::HarmonyPanelState(SynthPlayState& play, const shell::Translator& translator,
                                     std::function<void()> onEdit, std::function<void()> onClose)
    : play_(play), translator_(translator), onEdit_(std::move(onEdit)), onClose_(std::move(onClose))
{
}

std::vector<int> HarmonyPanelState::voiceNotes() const
{
    return preset().voiceNotes(play_.harmonyScaleName(), root(), melody(), play_.chordPitchClasses);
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
    std::map<int, KeyRole> roles;
    for (const int key : play_.chordKeys)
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
    int number = 2;
    for (const int note : voiceNotes())
        labels[note] = std::to_string(number++);
    for (const int note : droneNotes())
        labels[note] = "ISO";
    labels[melody()] = "1";
    return labels;
}

int HarmonyPanelState::keyboardLow() const
{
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
    if (play_.chordName)
        text += "   " + translator_("Akordi: {c}", {{"c", *play_.chordName}});
    return text;
}

int HarmonyPanelState::isoMenuValue() const
{
    return preset().isoFollow ? -2 : preset().isoNote;
}

void HarmonyPanelState::tapKey(int note)
{
    if (buildMode()) {
        play_.applyHarmony(
            preset().toggleTouchedVoice(play_.harmonyScaleName(), root(), melody(), note, play_.chordPitchClasses));
        return;
    }
    if (!preset().iso || note < 0 || note > 127)
        return;
    auto next = preset().copy();
    const int pc = pitchClass(note);
    next.isoNote = pc;
    next.isoFollow = false;
    next.isoOctave = std::clamp((note - pc - 60) / 12, -3, 2);
    play_.applyHarmony(next);
}

void HarmonyPanelState::chooseIsoNote(int value)
{
    auto next = preset().copy();
    next.isoFollow = value == -2;
    next.isoNote = std::clamp(value, -1, 11);
    play_.applyHarmony(next);
}

void HarmonyPanelState::setChord(bool on)
{
    auto next = preset().copy();
    next.chord = on;
    play_.applyHarmony(next);
}

void HarmonyPanelState::edit() const
{
    if (onEdit_)
        onEdit_();
}

void HarmonyPanelState::close() const
{
    if (onClose_)
        onClose_();
    else
        play_.setHarmonyPanelShown(false);
}

} // namespace brovane::synth_model
