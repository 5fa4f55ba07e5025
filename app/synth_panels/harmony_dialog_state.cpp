/*
 * Edits a private copy of a harmony preset and derives what the dialog shows from it. The editing
 * methods pass their work to change(), which applies it and then tells the listeners. The labels,
 * key roles and example text are computed anew from the preset, the scale and the tonic at each
 * call, so there is no cached text to keep in step. Own presets are listed, loaded and saved
 * through one settings entry, and result() gives out a copy.
 */
#include "app/synth_panels/harmony_dialog_state.h"

#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"
#include "app/synth_model/synth_play_state.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace brovane::synth_panels {

using synth_model::HarmonyPreset;
using synth_model::HarmonyVoice;

namespace {

// Holds a JSON object that maps a preset's name to its JSON form.
constexpr const char* presetsKey = "harmonyPresets";

std::string joinedNotes(const std::vector<int>& notes)
{
    std::string text;
    for (const int note : notes)
        text += (text.empty() ? "" : ", ") + synth_model::noteNameWithOctave(note);
    return text;
}

// std::to_string brings the minus itself, so just the plus is added: 3 gives "+3", 0 gives "0".
std::string signedNumber(int value)
{
    return (value > 0 ? "+" : "") + std::to_string(value);
}

} // namespace

// A label's index is its part number, which partChooserEntries() relies on: 0 to 11 are the
// uppers, 12 is the lower. Reordering the list would change the parts chosen.
const std::vector<std::string>& synthPartLabels()
{
    static const std::vector<std::string> labels = [] {
        std::vector<std::string> out;
        for (int i = 1; i <= 12; ++i)
            out.push_back("Upper " + std::to_string(i));
        out.emplace_back("Lower");
        return out;
    }();
    return labels;
}

std::vector<PartChoice> partChooserEntries(const shell::Translator& translator, bool melodyEntry)
{
    std::vector<PartChoice> entries;
    if (melodyEntry)
        entries.push_back({translator("Pjesa që luan"), -1});
    const auto& labels = synthPartLabels();
    for (std::size_t i = 0; i < labels.size(); ++i)
        entries.push_back({labels[i], static_cast<int>(i)});
    return entries;
}

// Non-chromatic steps count scale degrees, split into whole octaves of 7 and a rest. Steps of 9
// leave rest 2 and one octave, "tercë + 1 okt sipër"; -14 leaves rest 0, "oktavë x2 poshtë"; 7 is
// a plain "oktavë sipër".
std::string harmonyIntervalName(const HarmonyVoice& voice, const shell::Translator& translator)
{
    if (voice.chromatic)
        return translator("{n} gjysmëtone", {{"n", signedNumber(voice.steps)}});
    static const char* const words[] = {"unison", "sekondë", "tercë", "kuartë", "kuintë", "sekstë", "septimë"};
    const int a = std::abs(voice.steps);
    const int d = a % 7;
    // Rest 0 stands for both unison and octave, so the size tells them apart. The rest is at most
    // 6, which keeps the index inside the seven words.
    const std::string word = translator(d == 0 && a >= 1 ? "oktavë" : words[d]);
    std::string suffix;
    if (a > 6 && d != 0)
        suffix = " + " + std::to_string(a / 7) + " okt";
    else if (a >= 8 && d == 0)
        suffix = " x" + std::to_string(a / 7);
    return word + suffix + " " + translator(voice.steps < 0 ? "poshtë" : "sipër");
}

// The sums wrap round the octave: tonic 9 gives the classes 9, 1 and 4.
synth_model::ChordClasses exampleChord(int tonic)
{
    const int t = synth_model::pitchClass(tonic);
    return {t, synth_model::pitchClass(t + 4), synth_model::pitchClass(t + 7)};
}

std::string harmonyExampleText(const HarmonyPreset& preset, const std::string& scaleName, int tonic,
                               const shell::Translator& translator)
{
    // Puts the melody between 60 and 71, whatever octave the tonic came in.
    const int melody = synth_model::pitchClass(tonic) + 60;
    std::vector<int> voices;
    for (const auto& event : preset.voiceEvents(scaleName, tonic, melody, 100, 0))
        voices.push_back(event.note);
    std::vector<int> drone;
    for (const auto& [part, note] : preset.isoNotes(tonic, melody))
        drone.push_back(note);
    // Without a drone this stays empty and the {i} placeholder vanishes; without voices a dash
    // takes their place.
    const std::string iso = drone.empty() ? std::string() : translator(" · iso {x}", {{"x", joinedNotes(drone)}});
    return translator("Shembull: {k} → {n}{i}", {{"k", synth_model::noteNameWithOctave(melody)},
                                                 {"n", voices.empty() ? std::string("-") : joinedNotes(voices)},
                                                 {"i", iso}});
}

// The preset is copied from m_dialog, not from the moved-out argument, so m_dialog must stay
// declared before m_preset. The translator is kept by reference and has to outlive this object.
HarmonyDialogState::HarmonyDialogState(HarmonyDialog dialog, const shell::Translator& translator)
    : m_dialog(std::move(dialog)), translator_(translator), m_preset(m_dialog.preset.copy())
{
    // Brought into 0..11 because scaleNote() uses it as an array index.
    m_dialog.tonic = synth_model::pitchClass(m_dialog.tonic);
    nameField = m_preset.name;
}

// The edit comes first, so that a listener reading back finds the new state.
void HarmonyDialogState::change(const std::function<void()>& edit)
{
    edit();
    m_changed.notify();
}

std::vector<ChoiceEntry> HarmonyDialogState::presetEntries() const
{
    std::vector<ChoiceEntry> entries;
    for (const auto& row : synth_model::factoryHarmonyPresets())
        entries.push_back({row.name, "f|" + row.name});
    std::vector<std::string> own;
    if (m_dialog.settings != nullptr) {
        const shell::Json stored = m_dialog.settings->get(presetsKey);
        if (stored.is_object())
            for (const auto& [name, value] : stored.items())
                own.push_back(name);
    }
    // Sorted here so that the list does not hang on the order in which the stored object is
    // walked.
    std::sort(own.begin(), own.end());
    for (const auto& name : own)
        entries.push_back({"★ " + name, "s|" + name});
    return entries;
}

void HarmonyDialogState::choosePreset(const std::string& value)
{
    // Shorter values have no full prefix, and substr(2) would throw on an empty or one-character
    // string.
    if (value.size() < 2)
        return;
    const std::string name = value.substr(2);
    std::optional<HarmonyPreset> chosen;
    if (value.starts_with("f|")) {
        if (const auto* row = synth_model::findFactoryHarmonyPreset(name))
            chosen = row->build();
    }
    else if (value.starts_with("s|") && m_dialog.settings != nullptr) {
        const shell::Json stored = m_dialog.settings->get(presetsKey);
        if (stored.is_object() && stored.contains(name)) {
            // A stored preset of the wrong shape comes in with its defaults, under its own name.
            try {
                chosen = HarmonyPreset::fromJson(stored.at(name));
            }
            catch (const std::exception&) {
                chosen = HarmonyPreset(name);
            }
        }
    }
    // An unknown prefix or a name that is gone leaves the edited preset alone and wakes no
    // listener.
    if (!chosen)
        return;
    change([&] {
        m_preset = std::move(*chosen);
        nameField = m_preset.name;
    });
}

std::string HarmonyDialogState::scaleNote() const
{
    return tr("Shkalla: {s} nga {r}. Intervalet ndjekin notat e shkallës (terca te Hijaz del ndryshe nga te Rast).",
              {{"s", m_dialog.scaleName},
               {"r", std::string(synth_model::harmonyNoteNames()[static_cast<std::size_t>(m_dialog.tonic)])}});
}

// Null for an index out of range, which turns the setters into no-ops. The pointer goes stale once
// voices are added or removed, so it is used at once and not kept.
HarmonyVoice* HarmonyDialogState::voiceAt(std::size_t voice)
{
    return voice < m_preset.voices.size() ? &m_preset.voices[voice] : nullptr;
}

std::string HarmonyDialogState::voiceLabel(std::size_t voice) const
{
    if (voice >= m_preset.voices.size())
        return {};
    const HarmonyVoice& v = m_preset.voices[voice];
    // A chromatic voice keeps its interval name even with the chord switch on. Otherwise steps of
    // -2 read "nota 2 e akordit poshtë".
    if (m_preset.chord && !v.chromatic)
        return tr("nota {n} e akordit {d}",
                  {{"n", std::to_string(std::abs(v.steps))}, {"d", tr(v.steps < 0 ? "poshtë" : "sipër")}});
    return harmonyIntervalName(v, translator_);
}

void HarmonyDialogState::stepVoice(std::size_t voice, int delta)
{
    // A step past the end stops at the limit: 23 plus 5 gives 24.
    if (auto* v = voiceAt(voice))
        change([&] { v->steps = std::clamp(v->steps + delta, -24, 24); });
}

void HarmonyDialogState::setVoiceChromatic(std::size_t voice, bool on)
{
    if (auto* v = voiceAt(voice))
        change([&] { v->chromatic = on; });
}

void HarmonyDialogState::setVoicePart(std::size_t voice, int part)
{
    // -1 stands for the melody's own part.
    if (auto* v = voiceAt(voice))
        change([&] { v->part = std::clamp(part, -1, synth_model::lowerPart); });
}

void HarmonyDialogState::setVoiceLevel(std::size_t voice, double level)
{
    // NaN and infinity have no meaningful rounding and are dropped. Finite values are rounded
    // first, then limited, so 0.4 becomes 1.
    if (auto* v = voiceAt(voice); v != nullptr && std::isfinite(level))
        change([&] { v->level = std::clamp(static_cast<int>(std::lround(level)), 1, 127); });
}

// The voices behind the removed one move down by one index.
void HarmonyDialogState::removeVoice(std::size_t voice)
{
    if (voice < m_preset.voices.size())
        change([&] { m_preset.voices.erase(m_preset.voices.begin() + static_cast<std::ptrdiff_t>(voice)); });
}

void HarmonyDialogState::addVoice()
{
    if (!canAddVoice())
        return;
    change([&] {
        HarmonyVoice voice;
        // Derived from the number of voices, not from their intervals: the first gets -2, the
        // second -4, the third -6.
        voice.steps = -2 * (static_cast<int>(m_preset.voices.size()) + 1);
        voice.chromatic = false;
        voice.part = -1;
        voice.level = 80;
        m_preset.voices.push_back(voice);
    });
}

// 0 can mark "not chosen" because stepReference() stores nothing below 36.
int HarmonyDialogState::harmonyReferenceNote() const
{
    return referenceNote != 0 ? referenceNote : m_dialog.tonic + 60;
}

// The first step starts from the default: with tonic 2, a delta of 1 stores 63.
void HarmonyDialogState::stepReference(int delta)
{
    change([&] { referenceNote = std::clamp(harmonyReferenceNote() + delta, 36, 96); });
}

std::string HarmonyDialogState::touchText() const
{
    return tr("NDËRTO ME PREKJE: tasti portokalli është melodia ({m}); prek tastet e tjera për të shtuar ose hequr "
              "zëra.",
              {{"m", synth_model::noteNameWithOctave(harmonyReferenceNote())}});
}

int HarmonyDialogState::keyboardLow() const
{
    // Integer division drops to the C at or below the reference, then an octave lower: 62 gives
    // 60, then 48.
    return harmonyReferenceNote() / 12 * 12 - 12;
}

std::vector<int> HarmonyDialogState::voiceNotes() const
{
    const int r = harmonyReferenceNote();
    return m_preset.voiceNotes(m_dialog.scaleName, m_dialog.tonic, r, exampleChord(m_dialog.tonic));
}

std::map<int, synth_model::KeyRole> HarmonyDialogState::keyRoles() const
{
    std::map<int, synth_model::KeyRole> roles;
    const int r = harmonyReferenceNote();
    for (const auto& [part, note] : m_preset.isoNotes(m_dialog.tonic, r))
        roles[note] = synth_model::KeyRole::Drone;
    for (const int note : voiceNotes())
        roles[note] = synth_model::KeyRole::Voice;
    roles[r] = synth_model::KeyRole::Melody;
    return roles;
}

// Voices are numbered from 2. emplace() keeps the first label on a key, yet the number moves on:
// notes 64, 64, 67 give "2" on 64 and "4" on 67. The melody's "1" is assigned last and replaces a
// voice's label.
std::map<int, std::string> HarmonyDialogState::keyLabels() const
{
    std::map<int, std::string> labels;
    int number = 2;
    for (const int note : voiceNotes())
        labels.emplace(note, std::to_string(number++));
    labels[harmonyReferenceNote()] = "1";
    return labels;
}

void HarmonyDialogState::tapKey(int note)
{
    change([&] {
        m_preset = m_preset.toggleTouchedVoice(m_dialog.scaleName, m_dialog.tonic, harmonyReferenceNote(), note,
                                               exampleChord(m_dialog.tonic));
    });
}

void HarmonyDialogState::setChord(bool on)
{
    change([&] { m_preset.chord = on; });
}

void HarmonyDialogState::setIso(bool on)
{
    change([&] { m_preset.iso = on; });
}

void HarmonyDialogState::setIsoPart(int part)
{
    // Starts at 0, not -1: the drone needs a part of its own and can't follow the melody's.
    change([&] { m_preset.isoPart = std::clamp(part, 0, synth_model::lowerPart); });
}

void HarmonyDialogState::setIsoOctave(int octave)
{
    change([&] { m_preset.isoOctave = std::clamp(octave, -3, 2); });
}

void HarmonyDialogState::setIsoFifth(bool on)
{
    change([&] { m_preset.isoFifth = on; });
}

void HarmonyDialogState::setIsoFollow(bool on)
{
    change([&] { m_preset.isoFollow = on; });
}

void HarmonyDialogState::setIsoLevel(double level)
{
    if (std::isfinite(level))
        change([&] { m_preset.isoLevel = std::clamp(static_cast<int>(std::lround(level)), 1, 127); });
}

std::string HarmonyDialogState::exampleText() const
{
    return harmonyExampleText(m_preset, m_dialog.scaleName, m_dialog.tonic, translator_);
}

// Reads the stored object, replaces one entry and writes it back, so the other own presets
// survive; an equal name is overwritten. Without settings it returns false and leaves the status
// as it was.
bool HarmonyDialogState::save()
{
    if (m_dialog.settings == nullptr)
        return false;
    const std::string typed = shell::trimmed(nameField);
    const std::string name = typed.empty() ? std::string("Harmonia ime") : typed;
    // Set before toJson(), so that the name inside the JSON matches its key.
    m_preset.name = name;
    shell::Json stored = m_dialog.settings->get(presetsKey);
    // Any other JSON type gives way to an empty object, since a string key can't be added to an
    // array or a number.
    if (!stored.is_object())
        stored = shell::Json::object();
    stored[name] = m_preset.toJson();
    m_dialog.settings->set(presetsKey, std::move(stored));
    const bool saved = m_dialog.settings->save();
    // Comes after the write, as the status depends on its outcome. The new entry stays in the
    // settings object even when the write failed.
    change([&] {
        status = saved ? tr("U ruajt \"{n}\" te presetet e harmonisë.", {{"n", name}})
                       : synth_model::settingsSaveError(translator_, *m_dialog.settings);
    });
    return saved;
}

HarmonyPreset HarmonyDialogState::result() const
{
    HarmonyPreset out = m_preset.copy();
    // A blank field keeps the name the preset already has.
    if (const std::string typed = shell::trimmed(nameField); !typed.empty())
        out.name = typed;
    return out;
}

} // namespace brovane::synth_panels
