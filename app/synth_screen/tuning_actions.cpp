// The microtuner's operations on the window: built-in maqams on any tonic, offsets edited key by key, own scales
// kept by name in "synthScales", and the harmony presets' dialog and save. Each change is one state change and
// ends with the scale handed to the engine, whose render pass retunes the sounding voices.
#include "app/shell/text_helpers.h"
#include "app/synth_model/maqam_scales.h"
#include "app/synth_screen/synth_screen_state.h"

#include <algorithm>

namespace brovane::synth_screen {

namespace {

// Carries out the microtuner's commands on the play state: a scale is twelve cent offsets by pitch
// class, a name and a tonic. chooseScale sends a name to loadOwnScale or applyMaqam, while key
// edits go through setScaleOffset, which gives the scale a name of its own. That name decides
// later behaviour, since only a built-in one can move to another tonic. Own scales live in the
// settings as a name with twelve numbers and no tonic. Changes run inside setStateAndNotify, and
// those that touch offsets call pushScaleToEngine there.
constexpr const char* scalesKey = "synthScales";

std::string pitchName(int pc)
{
    return pitchClassNames()[static_cast<std::size_t>(synth_model::pitchClass(pc))];
}

} // namespace

bool SynthScreenState::isBuiltInScale(std::string_view name)
{
    return synth_model::findMaqamPreset(name) != nullptr;
}

// Own scales stored under a built-in name are left out, because chooseScale would give the
// built-in one; isOwnScale follows the same rule. A settings entry that is not an object counts as
// empty.
std::vector<std::string> SynthScreenState::ownScaleNames() const
{
    std::vector<std::string> names;
    const shell::Json stored = context_.settings.get(scalesKey);
    if (stored.is_object())
        for (const auto& [name, cents] : stored.items())
            if (!isBuiltInScale(name))
                names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

bool SynthScreenState::isOwnScale(const std::string& name) const
{
    const shell::Json stored = context_.settings.get(scalesKey);
    return !isBuiltInScale(name) && stored.is_object() && stored.contains(name);
}

// An unknown name changes nothing. A preset with its own tonic moves there, Sikah to 4 for
// instance, while Equal has none and keeps the current root.
void SynthScreenState::chooseScale(const std::string& name)
{
    if (isOwnScale(name)) {
        loadOwnScale(name);
        return;
    }
    const auto* preset = synth_model::findMaqamPreset(name);
    if (preset == nullptr)
        return;
    applyMaqam(name, preset->tonic.value_or(play_.scaleRoot));
}

void SynthScreenState::applyMaqam(const std::string& name, int tonic)
{
    // Wrapped first, because the tonic is stored and also used to look up a pitch name.
    tonic = synth_model::pitchClass(tonic);
    setStateAndNotify([&] {
        auto& p = play_;
        p.scaleName = name;
        p.scaleRoot = tonic;
        const auto cents = synth_model::maqamCentsTable(name, tonic);
        std::copy(cents.begin(), cents.end(), p.scaleCents.begin());
        p.pushScaleToEngine();
        std::string lowered;
        for (int pc = 0; pc < 12; ++pc) {
            const int offset = p.scaleCents[static_cast<std::size_t>(pc)];
            // Only changed notes are listed, in pitch class order. std::to_string writes the minus
            // but no plus, so the plus is added by hand: "E-50" but "D+50".
            if (offset != 0)
                lowered +=
                    (lowered.empty() ? "" : ", ") + pitchName(pc) + (offset > 0 ? "+" : "") + std::to_string(offset);
        }
        // The values stay apart from the template, so the line can still be put into another
        // language after it was written.
        p.showStatus(lowered.empty() ? synth_model::StatusText{"Shkalla e barabartë: asnjë notë e ulur."}
                                     : synth_model::StatusText{"Shkalla {s} nga {r}: {n} (cent).",
                                                               {{"s", name}, {"r", pitchName(tonic)}, {"n", lowered}}});
    });
}

// Only a built-in scale can be worked out again from a new tonic; any other keeps its offsets and
// root.
void SynthScreenState::chooseScaleRoot(int tonic)
{
    if (isBuiltInScale(play_.scaleName))
        applyMaqam(play_.scaleName, tonic);
    else
        setStateAndNotify({}); // the tonic list shows the tonic that stays
}

// Replaces offsets and name but not scaleRoot, since no tonic is stored with a scale. A missing
// name changes nothing.
void SynthScreenState::loadOwnScale(const std::string& name)
{
    const shell::Json stored = context_.settings.get(scalesKey);
    if (!stored.is_object() || !stored.contains(name))
        return;
    // The settings reader keeps only lists of twelve whole cents in range.
    const shell::Json& cents = stored.at(name);
    setStateAndNotify([&] {
        for (std::size_t pc = 0; pc < 12; ++pc)
            play_.scaleCents[pc] = std::clamp(cents.at(pc).get<int>(), -100, 100);
        play_.scaleName = name;
        play_.pushScaleToEngine();
    });
}

void SynthScreenState::saveScale()
{
    if (!services_.askText)
        return;
    const std::string& current = play_.scaleName;
    // The question is asked before any state change begins, so closing the dialog or entering
    // blanks leaves no trace.
    const auto answer = services_.askText(tr("Ruaj shkallën"), isBuiltInScale(current) ? current + " 2" : current);
    const std::string name = answer ? shell::trimmed(*answer) : std::string();
    if (name.empty())
        return;
    bool saved = false;
    setStateAndNotify([&] {
        shell::Json stored = context_.settings.get(scalesKey);
        if (!stored.is_object())
            stored = shell::Json::object();
        // An entry of the same name is replaced without asking.
        stored[name] = play_.scaleCents;
        context_.settings.set(scalesKey, std::move(stored));
        saved = context_.settings.save();
        // The name is taken even if the save failed; only the status text tells the two outcomes
        // apart.
        play_.scaleName = name;
        play_.showStatus(saved ? synth_model::StatusText{"Shkalla \"{n}\" u ruajt.", {{"n", name}}}
                               : play_.settingsSaveStatus());
    });
}

// Removes the stored entry only: the offsets and the name stay in use, so the scale goes on
// sounding. The status line changes only if the save fails.
void SynthScreenState::deleteOwnScale()
{
    if (!isOwnScale(play_.scaleName))
        return;
    setStateAndNotify([&] {
        shell::Json stored = context_.settings.get(scalesKey);
        stored.erase(play_.scaleName);
        context_.settings.set(scalesKey, std::move(stored));
        if (!context_.settings.save())
            play_.showStatus(play_.settingsSaveStatus());
    });
}

void SynthScreenState::setScaleOffset(int pitchClass, int cents)
{
    setStateAndNotify([&] {
        play_.scaleCents[static_cast<std::size_t>(synth_model::pitchClass(pitchClass))] = std::clamp(cents, -100, 100);
        // Dropping the built-in name is what fixes the tonic from here on: chooseScaleRoot would
        // otherwise recompute the table and lose the edit.
        play_.scaleName = tr("E jotja");
        play_.pushScaleToEngine();
    });
}

void SynthScreenState::cycleQuarterTone(int pitchClass)
{
    const int now = play_.scaleCents[static_cast<std::size_t>(synth_model::pitchClass(pitchClass))];
    // 0 goes to -50, -50 to 50, and everything else to 0, so 50 closes the cycle and a fine offset
    // such as -23 is cleared.
    setScaleOffset(pitchClass, now == 0 ? -50 : now == -50 ? 50 : 0);
}

void SynthScreenState::setMicroEditMode(const std::string& mode)
{
    if (mode != "quarter" && mode != "cent")
        return;
    setStateAndNotify([&] {
        microEditMode = mode;
        // Editing by the cent needs a key to work on, so the tonic is taken if none was chosen; an
        // earlier choice stays.
        if (mode == "cent" && !play_.microtuneNote)
            play_.microtuneNote = play_.scaleRoot;
    });
}

void SynthScreenState::setMicroPickFromKeys(bool on)
{
    setStateAndNotify([&] {
        play_.pickNoteFromKeyboard = on;
        // Switching the picking off again leaves the mode at "cent".
        if (on)
            microEditMode = "cent";
    });
}

void SynthScreenState::selectMicroKey(int pitchClass)
{
    setStateAndNotify([&] { play_.microtuneNote = synth_model::pitchClass(pitchClass); });
}

void SynthScreenState::setBlockOutsideScale(bool on)
{
    setStateAndNotify([&] { play_.blockOutOfScale = on; });
}

void SynthScreenState::editHarmony()
{
    if (!services_.runHarmonyDialog)
        return;
    const auto chosen = services_.runHarmonyDialog(play_.harmony, play_.harmonyScaleName(),
                                                   play_.harmonyRootFor(play_.harmonyMelodyNote));
    // The window may have closed while the dialog was open, and then its answer is dropped; no
    // preset means the dialog was cancelled.
    if (chosen && mounted())
        play_.applyHarmony(*chosen);
}

void SynthScreenState::saveHarmonyPreset()
{
    play_.saveHarmonyPreset();
}

} // namespace brovane::synth_screen
