// The microtuner's operations on the window: built-in maqams on any tonic, offsets edited key by key, own scales
// kept by name in "synthScales", and the harmony presets' dialog and save. Each change is one state change and
// ends with the scale handed to the engine, whose render pass retunes the sounding voices.
#include "app/synth_window/synth_tuning.h"
#include "app/shell/text_helpers.h"
#include "app/synth_model/maqam_scales.h"
#include "app/synth_window/call_link.h"

#include <algorithm>

namespace brovane::synth_window {

namespace {

// Maps each scale name to its list of twelve cent offsets, one per pitch class.
constexpr const char* scalesKey = "synthScales";

std::string pitchName(int pc)
{
    return pitchClassNames()[static_cast<std::size_t>(synth_model::pitchClass(pc))];
}

} // namespace

void SynthTuning::change(const std::function<void()>& step)
{
    changeThrough(m_links.change, step);
}

bool SynthTuning::mounted() const
{
    return stillMounted(m_mounted);
}

bool SynthTuning::isBuiltInScale(std::string_view name)
{
    return synth_model::findMaqamPreset(name) != nullptr;
}

std::vector<std::string> SynthTuning::ownScaleNames() const
{
    std::vector<std::string> names;
    const shell::Json stored = settings().get(scalesKey);
    // A stored scale that shares a built-in name is left out, matching isOwnScale, which would
    // answer false for it. chooseScale would then pick the built-in one.
    if (stored.is_object())
        for (const auto& [name, cents] : stored.items())
            if (!isBuiltInScale(name))
                names.push_back(name);
    // Plain byte order, so capitals sort before small letters.
    std::sort(names.begin(), names.end());
    return names;
}

bool SynthTuning::isOwnScale(const std::string& name) const
{
    const shell::Json stored = settings().get(scalesKey);
    return !isBuiltInScale(name) && stored.is_object() && stored.contains(name);
}

void SynthTuning::chooseScale(const std::string& name)
{
    if (isOwnScale(name)) {
        loadOwnScale(name);
        return;
    }
    const auto* preset = synth_model::findMaqamPreset(name);
    if (preset == nullptr)
        return;
    // A preset without a tonic of its own keeps the one now in use.
    applyMaqam(name, preset->tonic.value_or(play().scaleRoot));
}

void SynthTuning::applyMaqam(const std::string& name, int tonic)
{
    tonic = synth_model::pitchClass(tonic);
    change([&] {
        auto& p = play();
        p.scaleName = name;
        p.scaleRoot = tonic;
        const auto cents = synth_model::maqamCentsTable(name, tonic);
        std::copy(cents.begin(), cents.end(), p.scaleCents.begin());
        p.pushScaleToEngine();
        std::string lowered;
        for (int pc = 0; pc < 12; ++pc) {
            const int offset = p.scaleCents[static_cast<std::size_t>(pc)];
            if (offset != 0)
                lowered +=
                    (lowered.empty() ? "" : ", ") + pitchName(pc) + (offset > 0 ? "+" : "") + std::to_string(offset);
        }
        p.showStatus(lowered.empty() ? synth_model::StatusText{"Shkalla e barabartë: asnjë notë e ulur."}
                                     : synth_model::StatusText{"Shkalla {s} nga {r}: {n} (cent).",
                                                               {{"s", name}, {"r", pitchName(tonic)}, {"n", lowered}}});
    });
}

void SynthTuning::chooseScaleRoot(int tonic)
{
    if (isBuiltInScale(play().scaleName))
        applyMaqam(play().scaleName, tonic);
    else
        change({}); // the tonic list shows the tonic that stays
}

void SynthTuning::loadOwnScale(const std::string& name)
{
    const shell::Json stored = settings().get(scalesKey);
    if (!stored.is_object() || !stored.contains(name))
        return;
    // The settings reader keeps only lists of twelve whole cents in range.
    const shell::Json& cents = stored.at(name);
    change([&] {
        for (std::size_t pc = 0; pc < 12; ++pc)
            play().scaleCents[pc] = std::clamp(cents.at(pc).get<int>(), -100, 100);
        play().scaleName = name;
        play().pushScaleToEngine();
    });
}

void SynthTuning::saveScale()
{
    if (!m_links.askText)
        return;
    const std::string& current = play().scaleName;
    const auto answer = m_links.askText(tr("Ruaj shkallën"), isBuiltInScale(current) ? current + " 2" : current);
    const std::string name = answer ? shell::trimmed(*answer) : std::string();
    if (name.empty())
        return;
    bool saved = false;
    change([&] {
        shell::Json stored = settings().get(scalesKey);
        if (!stored.is_object())
            stored = shell::Json::object();
        stored[name] = play().scaleCents;
        settings().set(scalesKey, std::move(stored));
        saved = settings().save();
        play().scaleName = name;
        play().showStatus(saved ? synth_model::StatusText{"Shkalla \"{n}\" u ruajt.", {{"n", name}}}
                                : play().settingsSaveStatus());
    });
}

void SynthTuning::deleteOwnScale()
{
    if (!isOwnScale(play().scaleName))
        return;
    change([&] {
        shell::Json stored = settings().get(scalesKey);
        stored.erase(play().scaleName);
        settings().set(scalesKey, std::move(stored));
        if (!settings().save())
            play().showStatus(play().settingsSaveStatus());
    });
}

void SynthTuning::setScaleOffset(int pitchClass, int cents)
{
    change([&] {
        play().scaleCents[static_cast<std::size_t>(synth_model::pitchClass(pitchClass))] = std::clamp(cents, -100, 100);
        play().scaleName = tr("E jotja");
        play().pushScaleToEngine();
    });
}

void SynthTuning::cycleQuarterTone(int pitchClass)
{
    const int now = play().scaleCents[static_cast<std::size_t>(synth_model::pitchClass(pitchClass))];
    // Going through setScaleOffset means the scale counts as edited even when the key returns to
    // 0.
    setScaleOffset(pitchClass, now == 0 ? -50 : now == -50 ? 50 : 0);
}

void SynthTuning::setMicroEditMode(const std::string& mode)
{
    if (mode != "quarter" && mode != "cent")
        return;
    change([&] {
        microEditMode = mode;
        if (mode == "cent" && !play().microtuneNote)
            play().microtuneNote = play().scaleRoot;
    });
}

void SynthTuning::setMicroPickFromKeys(bool on)
{
    change([&] {
        play().pickNoteFromKeyboard = on;
        if (on)
            microEditMode = "cent";
    });
}

void SynthTuning::selectMicroKey(int pitchClass)
{
    change([&] { play().microtuneNote = synth_model::pitchClass(pitchClass); });
}

void SynthTuning::setBlockOutsideScale(bool on)
{
    change([&] { play().blockOutOfScale = on; });
}

void SynthTuning::editHarmony()
{
    if (!m_links.runHarmonyDialog)
        return;
    const auto chosen = m_links.runHarmonyDialog(play().harmony, play().harmonyScaleName(),
                                                 play().harmonyRootFor(play().harmonyMelodyNote));
    if (chosen && mounted())
        play().applyHarmony(*chosen);
}

void SynthTuning::saveHarmonyPreset()
{
    play().saveHarmonyPreset();
}

} // namespace brovane::synth_window
