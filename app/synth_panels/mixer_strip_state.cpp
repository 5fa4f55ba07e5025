/*
 * Carries out what a mixer strip asks for: lookups for its menus, range rules and edits of one
 * part. Strip edits, whether a preset or an insert kind, end in applyStripChange, which alters the
 * strip inside MixerActions::change and then pushes it to the engine. Voice and glide settings and
 * the part's other fields go through their own MixerActions calls instead. The range setters only
 * write to the object they are given, so they belong inside one of those change callbacks. Stored
 * presets are read from the settings at each call.
 */
#include "app/synth_panels/mixer_strip_state.h"

#include "app/synth_engine/stored_record_error.h"
#include "app/synth_model/factory_strip_presets.h"
#include "app/synth_window/tone_preview.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace brovane::synth_panels {

using shell::Json;

namespace {

constexpr const char* stripPresetsKey = "fxPresets";
constexpr const char* upperPresetsKey = "trackPresets";

// The cast turns a negative part into a huge index and at() throws for an index outside the list,
// so callers run validPart first.
synth_model::SynthPart& partOf(synth_window::MixerActions& mixer, int part)
{
    return mixer.play().parts.at(static_cast<std::size_t>(part));
}

bool validPart(int part)
{
    return part >= 0 && part < synth_window::partCount;
}

// A setting that is absent or not an object gives an empty list, so the menus need no check of
// their own.
std::vector<std::string> namesOf(const Json& stored)
{
    std::vector<std::string> names;
    if (stored.is_object())
        for (const auto& [name, value] : stored.items())
            names.push_back(name);
    return names;
}

// The strip read from `map`, keeping the current mute and solo; a map that does not read changes nothing.
void replaceStrip(synth_window::MixerActions& mixer, int part, Json map)
{
    const auto& strip = partOf(mixer, part).strip;
    // Overwriting the preset's own mute and solo before the read keeps a preset from silencing or
    // soloing a channel during play.
    map["mute"] = strip.mute;
    map["solo"] = strip.solo;
    synth_engine::MixerStrip read;
    // The map is read into a separate copy, so a record that fails halfway leaves the part's strip
    // as it was.
    read.copyFrom(strip);
    try {
        read.applyJson(map);
    }
    catch (const synth_engine::StoredRecordError&) {
        return;
    }
    applyStripChange(mixer, part, [&](synth_engine::MixerStrip& s) { s.copyFrom(read); });
}

} // namespace

// The table is built on the first call and lives until the program ends, so references and views
// into it stay valid. A kind added here must also be known to insertKindIndex, since setInsertKind
// refuses any kind but "none" whose index is 0.
const std::vector<InsertKindName>& insertKindNames()
{
    static const std::vector<InsertKindName> kinds{
        {"none", "Asnjë", ""},
        {"drive", "Distortion", "Toni"},
        {"phaser", "Phaser", "Shpejtësia"},
        {"wah", "Auto-Wah", "Ndjeshmëria"},
        {"tremolo", "Tremolo", "Shpejtësia"},
        {"autopan", "Auto-Pan", "Shpejtësia"},
        {"flanger", "Flanger", "Shpejtësia"},
        {"rotary", "Rotary (Leslie)", "Shpejtësia"},
        {"chorus", "Chorus (Ensemble)", "Shpejtësia"},
        {"echo", "Echo (Slapback)", "Koha"},
        {"exciter", "Exciter", "Frekuenca"},
        {"widener", "Stereo i gjerë", "Haas"},
        {"crusher", "Bit Crusher", "Shpejtësia"},
        {"comp", "Kompresor solo", "Lëshimi"},
        {"ring", "Ring Modulator", "Frekuenca"},
        {"lofi", "Lo-Fi (telefon)", "Toni"},
        {"gate", "Trance Gate", "Shpejtësia"},
        {"vibe", "Vibe", "Shpejtësia"},
        {"reverb", "Reverb (në kanal)", "Madhësia"},
        {"pingpong", "Ping-Pong Delay", "Koha"},
        {"ensemble", "String Ensemble", "Shpejtësia"},
        {"autofilter", "Auto-Filter", "Shpejtësia"},
        {"tape", "Tape Echo", "Koha"},
        {"limiter", "Limiter (më fort)", "Lëshimi"},
        {"vowel", "Zanore (A-E-I-O-U)", "Lëvizja"},
    };
    return kinds;
}

std::string_view insertSpeedCaption(std::string_view kind)
{
    const auto& kinds = insertKindNames();
    const auto found =
        std::find_if(kinds.begin(), kinds.end(), [&](const InsertKindName& k) { return k.kind == kind; });
    return found == kinds.end() ? std::string_view() : found->speedCaption;
}

// Slots 0 and 1 both give an empty suffix, so callers must count from 1 to keep the keys apart: 1,
// 2 and 3 give "", "2" and "3".
std::string insertKeySuffix(int slot)
{
    return slot <= 1 ? std::string() : std::to_string(slot);
}

char vowelLetter(double amount)
{
    static constexpr char letters[] = {'A', 'E', 'I', 'O', 'U'};
    // The amount is rounded to the nearest of five evenly spaced vowels: 0.3 gives 1.2, so E, and
    // 0.9 gives 3.6, so U. The clamp keeps an amount outside 0 to 1 within the array.
    const long position = std::clamp(std::lround(4.0 * amount), 0L, 4L);
    return letters[position];
}

const std::vector<VelocityCurveName>& velocityCurveNames()
{
    static const std::vector<VelocityCurveName> curves{{"soft", "Kurbë e butë (luan lehtë)"},
                                                       {"normal", "Kurbë normale"},
                                                       {"hard", "Kurbë e fortë"},
                                                       {"fixed", "Fikse"}};
    return curves;
}

std::string formatGlideDepth(int depth)
{
    return depth < 90 ? std::to_string(depth) + "%" : "Bend";
}

void setPortamento2Low(synth_engine::VoiceGlideSettings& settings, int value)
{
    settings.v2lo = std::clamp(value, 0, 127);
    // With v2hi at 60, a low end of 80 moves v2hi to 80 too; a v2hi of 0 means off and must not be
    // switched on by this.
    if (settings.v2hi > 0 && settings.v2hi < settings.v2lo)
        settings.v2hi = settings.v2lo;
}

void setPortamento2High(synth_engine::VoiceGlideSettings& settings, int value)
{
    settings.v2hi = std::clamp(value, 0, 127);
    // With v2lo at 70, a high end of 50 brings both to 50.
    if (settings.v2hi < settings.v2lo)
        settings.v2lo = settings.v2hi;
}

// Unlike the portamento pair, the end being moved gives way: with velHi at 90, a request for 100
// stores 90. The range starts at 1 because a MIDI note-on with velocity 0 counts as a note-off.
void setVelocityLow(synth_model::SynthPart& part, int value)
{
    part.velLo = std::clamp(std::min(value, part.velHi), 1, 127);
}

void setVelocityHigh(synth_model::SynthPart& part, int value)
{
    part.velHi = std::clamp(std::max(value, part.velLo), 1, 127);
}

// Both ends may meet, which leaves a zone of a single key.
void setZoneLow(synth_model::SynthPart& part, int note)
{
    part.lo = std::clamp(std::min(note, part.hi), 0, 127);
}

void setZoneHigh(synth_model::SynthPart& part, int note)
{
    part.hi = std::clamp(std::max(note, part.lo), 0, 127);
}

void applyStripChange(synth_window::MixerActions& mixer, int part,
                      const std::function<void(synth_engine::MixerStrip&)>& change)
{
    if (!validPart(part))
        return;
    // The callbacks hold references to locals, so they rely on change() running them before it
    // returns. The push comes last so that the engine is handed the finished strip.
    mixer.change([&] { change(partOf(mixer, part).strip); });
    mixer.pushStripToEngine(part);
}

void changePart(synth_window::MixerActions& mixer, int part, const std::function<void(synth_model::SynthPart&)>& change)
{
    mixer.updatePart(part, change);
}

void changePartVoiceGlide(synth_window::MixerActions& mixer, int part,
                          const std::function<void(synth_engine::VoiceGlideSettings&)>& change)
{
    if (!validPart(part))
        return;
    // Working on a copy leaves the part's old settings in place until applyPartVoiceGlide, where
    // old and new can still be compared.
    synth_engine::VoiceGlideSettings copy = partOf(mixer, part).voice.copy();
    change(copy);
    mixer.applyPartVoiceGlide(part, copy);
}

void applyFactoryStripPreset(synth_window::MixerActions& mixer, int part, std::string_view name)
{
    const auto* preset = synth_model::findFactoryStripPreset(name);
    // replaceStrip takes its map by value, so the mute and solo it writes never end up in the
    // factory table.
    if (preset && validPart(part))
        replaceStrip(mixer, part, preset->values);
}

std::vector<std::string> userStripPresetNames(const shell::AppSettings& settings)
{
    return namesOf(settings.get(stripPresetsKey));
}

void applyUserStripPreset(synth_window::MixerActions& mixer, int part, const std::string& name)
{
    const Json stored = mixer.context().settings.get(stripPresetsKey);
    // The tests run from left to right: the name must be known to exist before stored[name] is
    // read, because a const object cannot supply a missing entry.
    if (!validPart(part) || !stored.is_object() || !stored.contains(name) || !stored[name].is_object())
        return;
    replaceStrip(mixer, part, stored[name]);
}

bool deleteUserStripPreset(synth_window::MixerActions& mixer, const std::string& name)
{
    auto& settings = mixer.context().settings;
    Json stored = settings.get(stripPresetsKey);
    // A preset that is already gone counts as deleted, so nothing is written and no failure is
    // reported.
    if (!stored.is_object() || !stored.contains(name))
        return true;
    stored.erase(name);
    mixer.change([&] { settings.set(stripPresetsKey, std::move(stored)); });
    return mixer.saveSettings();
}

void setInsertKind(synth_window::MixerActions& mixer, int part, int slot, const std::string& kind)
{
    // Index 0 stands for "none", so any other text that yields 0 is an unknown kind and is
    // refused.
    if (slot < 0 || slot > 2 || (synth_engine::insertKindIndex(kind) == 0 && kind != "none"))
        return;
    // Choosing the current kind again stops here; otherwise setKind would throw away the state of
    // the running effect.
    if (!validPart(part) || partOf(mixer, part).strip.inserts[static_cast<std::size_t>(slot)].kind == kind)
        return;
    applyStripChange(mixer, part, [&](synth_engine::MixerStrip& strip) {
        strip.inserts[static_cast<std::size_t>(slot)].setKind(kind);
    });
}

std::vector<std::string> upperPresetNames(const shell::AppSettings& settings)
{
    return namesOf(settings.get(upperPresetsKey));
}

void setOwnBend(synth_window::MixerActions& mixer, int part, bool own)
{
    // A part that already has its own bend keeps it; without this test, asking again would
    // overwrite its values with the app-wide ones.
    if (!validPart(part) || partOf(mixer, part).bend.has_value() == own)
        return;
    const auto fresh = own ? std::optional(synth_window::storedBendSettings(mixer.context().settings)) : std::nullopt;
    changePart(mixer, part, [&](synth_model::SynthPart& p) { p.bend = fresh; });
}

} // namespace brovane::synth_panels
