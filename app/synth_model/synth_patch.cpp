#include "app/synth_model/synth_patch.h"

#include "app/synth_engine/json_fields.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace brovane::synth_model {

namespace {

using Json = nlohmann::ordered_json;
using synth_engine::JsonFields;

// These lists are the texts that reading accepts. Taking a name out makes stored patches that use
// it fall back to the default of that field, and a new name has to be added here before it can be
// loaded.
const std::vector<std::string_view> types = {"wave", "analog", "phase", "sample", "noise"};
const std::vector<std::string_view> waves = {"Sine",  "Triangle", "Saw", "Square",   "Pulse",
                                             "Organ", "Reed",     "Ney", "Clarinet", "Bell"};
const std::vector<std::string_view> pdWaves = {"PD Saw",    "PD Square", "PD Pulse", "Double Sine",
                                               "Saw-Pulse", "Reso 1",    "Reso 2",   "Reso 3"};
const std::vector<std::string_view> effects = {"none",    "drive",   "fuzz",    "tube",    "fold",    "crush", "growl",
                                               "formant", "autowah", "tremolo", "stutter", "vibrato", "trill", "ring"};
const std::vector<std::string_view> arpModes = {"off", "up", "down", "updown", "random", "order", "chord"};
const std::vector<std::string_view> arpRates = {"1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32"};

// The value when it is a text of the list; anything else, of any kind, falls back.
std::string listed(const JsonFields& f, const char* key, const std::vector<std::string_view>& names,
                   const char* fallback)
{
    const Json* value = f.find(key);
    if (value == nullptr || !value->is_string()) {
        return fallback;
    }
    const auto text = value->get<std::string>();
    return std::find(names.begin(), names.end(), text) != names.end() ? text : std::string(fallback);
}

double clamped(const JsonFields& f, const char* key, double fallback, double low, double high)
{
    return std::clamp(f.number(key, fallback), low, high);
}

// Keeps an absent key apart from an empty text, because isAudible decides by whether the optional
// is set if a "sample" oscillator has a sound.
std::optional<std::string> optionalText(const JsonFields& f, const char* key)
{
    if (!f.has(key)) {
        return std::nullopt;
    }
    return f.text(key, {});
}

Json textOrNull(const std::optional<std::string>& text)
{
    return text ? Json(*text) : Json(nullptr);
}

const Json& objectOrThrow(const Json& value, const char* key)
{
    if (!value.is_object()) {
        throw synth_engine::StoredRecordError("patch: {k} nuk është hartë", {{"k", key}});
    }
    return value;
}

// Level 0 makes the oscillator inaudible whatever the flag says. With on set, raising the level is
// enough to hear it.
SynthOscillator silent(bool on)
{
    SynthOscillator o;
    o.on = on;
    o.level = 0;
    return o;
}

} // namespace

// The fallbacks repeat the member defaults in the header; keep both the same, or a missing key
// will read differently from a default-constructed oscillator. Out-of-range numbers move to the
// nearest limit: a level of 1.7 becomes 1 and a pan of -3 becomes -1.
SynthOscillator SynthOscillator::fromJson(const Json& map)
{
    const JsonFields f(map, "oscillator");
    SynthOscillator o;
    o.on = f.flag("on", true);
    o.type = listed(f, "type", types, "wave");
    o.wave = listed(f, "wave", waves, "Saw");
    o.pd = listed(f, "pd", pdWaves, "PD Saw");
    o.pdAmount = clamped(f, "pdAmount", 0.5, 0, 1);
    o.shape = clamped(f, "shape", 0, 0, 2);
    o.pulse = clamped(f, "pulse", 0, 0, 1);
    o.sample = optionalText(f, "sample");
    o.sampleName = optionalText(f, "sampleName");
    o.oct = f.integer("oct", 0, -3, 3);
    o.semi = f.integer("semi", 0, -24, 24);
    o.detune = clamped(f, "detune", 0, -100, 100);
    o.level = clamped(f, "level", 1.0, 0, 1);
    o.width = clamped(f, "width", 0.5, 0.05, 0.95);
    o.pan = clamped(f, "pan", 0, -1, 1);
    o.lowCut = clamped(f, "lowCut", 0, 0, 5000);
    o.highCut = clamped(f, "highCut", 20000, 200, 20000);
    o.ownEnv = f.flag("ownEnv", false);
    // The envelope times stop at 0.001 instead of 0, so no stage read from storage has zero
    // length.
    o.a = clamped(f, "a", 0.005, 0.001, 8);
    o.d = clamped(f, "d", 0.4, 0.001, 8);
    o.s = clamped(f, "s", 0.8, 0, 1);
    o.r = clamped(f, "r", 0.3, 0.001, 8);
    o.fx = listed(f, "fx", effects, "none");
    o.fxAmt = clamped(f, "fxAmt", 0.5, 0, 1);
    o.fxRate = clamped(f, "fxRate", 0.4, 0, 1);
    o.sRev = clamped(f, "sRev", 0, 0, 1);
    o.sCho = clamped(f, "sCho", 0, 0, 1);
    o.sDly = clamped(f, "sDly", 0, 0, 1);
    o.eqL = clamped(f, "eqL", 0, -15, 15);
    o.eqM = clamped(f, "eqM", 0, -15, 15);
    o.eqF = clamped(f, "eqF", 1000, 150, 8000);
    o.eqH = clamped(f, "eqH", 0, -15, 15);
    o.vel = clamped(f, "vel", 1.0, 0, 1);
    o.atL = clamped(f, "atL", 0, -1, 1);
    o.atC = clamped(f, "atC", 0, -1, 1);
    o.atV = clamped(f, "atV", 0, 0, 1);
    o.atP = clamped(f, "atP", 0, -1, 1);
    o.velC = clamped(f, "velC", 0, 0, 1);
    o.velA = clamped(f, "velA", 0, 0, 1);
    o.arp = listed(f, "arp", arpModes, "off");
    o.arpR = listed(f, "arpR", arpRates, "1/16");
    o.arpO = f.integer("arpO", 1, 1, 4);
    o.arpG = clamped(f, "arpG", 0.6, 0.05, 1);
    return o;
}

Json SynthOscillator::toJson() const
{
    // Each inner pair starts with a string, which is what makes the JSON library build an object
    // here and not an array. All keys are written, even at their defaults, and an unset sample
    // becomes null.
    return Json{{"on", on},
                {"type", type},
                {"wave", wave},
                {"pd", pd},
                {"pdAmount", pdAmount},
                {"shape", shape},
                {"pulse", pulse},
                {"sample", textOrNull(sample)},
                {"sampleName", textOrNull(sampleName)},
                {"oct", oct},
                {"semi", semi},
                {"detune", detune},
                {"level", level},
                {"width", width},
                {"pan", pan},
                {"lowCut", lowCut},
                {"highCut", highCut},
                {"ownEnv", ownEnv},
                {"a", a},
                {"d", d},
                {"s", s},
                {"r", r},
                {"fx", fx},
                {"fxAmt", fxAmt},
                {"fxRate", fxRate},
                {"sRev", sRev},
                {"sCho", sCho},
                {"sDly", sDly},
                {"eqL", eqL},
                {"eqM", eqM},
                {"eqF", eqF},
                {"eqH", eqH},
                {"vel", vel},
                {"atL", atL},
                {"atC", atC},
                {"atV", atV},
                {"atP", atP},
                {"velC", velC},
                {"velA", velA},
                {"arp", arp},
                {"arpR", arpR},
                {"arpO", arpO},
                {"arpG", arpG}};
}

bool SynthOscillator::isAudible() const
{
    return on && level > 0 && (type != "sample" || sample.has_value());
}

// All four start switched off. The bend oscillators are plain sines; any other key gets a short
// noise burst. With a sustain of 0 the burst dies away on its own: "attack" decays in 0.06 with
// width 0.7, and everything else, "release" included, in 0.12 with width 0.35.
SynthOscillator defaultSpecialOscillator(const std::string& key)
{
    SynthOscillator o;
    o.on = false;
    if (key == "bendUp" || key == "bendDown") {
        o.wave = "Sine";
        o.level = 0.8;
        return o;
    }
    o.type = "noise";
    o.level = 0.5;
    o.width = key == "attack" ? 0.7 : 0.35;
    o.ownEnv = true;
    o.a = 0.001;
    o.d = key == "attack" ? 0.06 : 0.12;
    o.s = 0;
    o.r = 0.05;
    return o;
}

// The base is copied from the settings part of the options, so unison, filter and envelope values
// arrive in one step. The release comes as its own argument because SynthPatchSettings does not
// have it.
SynthPatch::SynthPatch(std::string patchName, SynthOscillator first, double release, Options options)
    : SynthPatchSettings(options), name(std::move(patchName)), cat(std::move(options.cat)), r(release),
      voice(options.voice.value_or(synth_engine::VoiceGlideSettings{}))
{
    // Every slot is silenced first, so the slots that nothing fills below stay inaudible even when
    // count reaches them. A missing second oscillator is on at level 0, a missing third one is
    // off.
    oscillators.fill(silent(false));
    oscillators[0] = std::move(first);
    oscillators[1] = options.second.value_or(silent(true));
    oscillators[2] = options.third.value_or(silent(false));
    // The extra oscillators go into slots 3 to 11. At most nine fit, and further ones are dropped.
    for (std::size_t i = 0; i < options.more.size() && i + 3 < oscillators.size(); ++i) {
        oscillators[i + 3] = options.more[i];
    }
    // Without a given count, the three fixed oscillators and the extra ones all count: two extras
    // give 5. The limits turn 0 into 1 and 14 into 12, which activeOscillators relies on.
    count = std::clamp(options.count.value_or(static_cast<int>(options.more.size()) + 3), 1, oscillatorSlots);
    // The result follows the order of specialOscillatorKeys, whatever order the options use. For a
    // key given twice the first entry wins, and a key not given gets its default oscillator.
    for (std::size_t k = 0; k < special.size(); ++k) {
        const std::string key = specialOscillatorKeys[k];
        const auto given = std::find_if(options.special.begin(), options.special.end(),
                                        [&](const auto& entry) { return entry.first == key; });
        special[k] = {key, given != options.special.end() ? given->second : defaultSpecialOscillator(key)};
    }
}

SynthPatch SynthPatch::fromJson(const Json& map)
{
    const JsonFields f(map, "patch");
    const auto oscillatorAt = [&](const char* key, const Json& missing) {
        const Json* value = f.find(key);
        return SynthOscillator::fromJson(value != nullptr ? objectOrThrow(*value, key) : missing);
    };
    Options o;
    o.cat = f.text("cat", "");
    o.second = oscillatorAt("osc2", Json{{"level", 0}});
    o.third = oscillatorAt("osc3", Json{{"on", false}, {"level", 0}});
    std::size_t moreEntries = 0;
    if (const Json* more = f.find("more")) {
        if (!more->is_array()) {
            throw synth_engine::StoredRecordError("patch: more nuk është listë");
        }
        moreEntries = more->size();
        for (const Json& entry : *more) {
            if (entry.is_object()) {
                o.more.push_back(SynthOscillator::fromJson(entry));
            }
        }
    }
    const double countNumber = f.number("count", static_cast<double>(moreEntries) + 3);
    o.count = static_cast<int>(std::clamp(std::trunc(countNumber), -1e9, 1e9));
    o.unison = f.integer("unison", 1, 1, 7);
    o.spread = clamped(f, "spread", 12, 0, 50);
    o.stereo = clamped(f, "stereo", 0.7, 0, 1);
    o.noise = clamped(f, "noise", 0, 0, 1);
    o.noiseColour = clamped(f, "noiseColour", 0.5, 0, 1);
    o.filterOn = f.flag("filterOn", true);
    o.cutoff = clamped(f, "cutoff", 6000, 60, 20000);
    o.reso = clamped(f, "reso", 1.0, 0.5, 10);
    o.fenv = clamped(f, "fenv", 0, -4, 6);
    o.keyTrack = clamped(f, "keyTrack", 0, 0, 1);
    const Json* slope = f.find("slope");
    o.slope = slope != nullptr && slope->is_number() && slope->get<double>() == 24 ? 24 : 12;
    o.fa = clamped(f, "fa", 0.005, 0.001, 8);
    o.fd = clamped(f, "fd", 0.4, 0.001, 8);
    o.fs = clamped(f, "fs", 0.6, 0, 1);
    o.fr = clamped(f, "fr", 0.3, 0.001, 8);
    o.fown = f.flag("fown", false);
    o.a = clamped(f, "a", 0.005, 0.001, 8);
    o.d = clamped(f, "d", 0.4, 0.001, 8);
    o.s = clamped(f, "s", 0.8, 0, 1);
    const Json* voice = f.find("voice");
    o.voice =
        synth_engine::VoiceGlideSettings::fromJson(voice != nullptr ? objectOrThrow(*voice, "voice") : Json::object());
    if (const Json* special = f.find("special")) {
        objectOrThrow(*special, "special");
        for (const char* key : specialOscillatorKeys) {
            if (special->contains(key) && special->at(key).is_object()) {
                o.special.emplace_back(key, SynthOscillator::fromJson(special->at(key)));
            }
        }
    }
    return SynthPatch(f.text("name", "Vex Tone"), oscillatorAt("osc1", Json::object()), clamped(f, "r", 0.3, 0.001, 8),
                      std::move(o));
}

Json SynthPatch::toJson() const
{
    Json more = Json::array();
    // Writes the slots from 3 up to count: a count of 5 stores slots 3 and 4. Slots beyond count
    // are not stored, so a copy gets silent ones there, except that the first three are written
    // even for a smaller count.
    for (int i = 3; i < count; ++i) {
        more.push_back(oscillators[static_cast<std::size_t>(i)].toJson());
    }
    Json specialJson = Json::object();
    for (const auto& [key, oscillator] : special) {
        specialJson[key] = oscillator.toJson();
    }
    return Json{{"name", name},
                {"cat", cat},
                {"osc1", oscillators[0].toJson()},
                {"osc2", oscillators[1].toJson()},
                {"osc3", oscillators[2].toJson()},
                {"more", more},
                {"count", count},
                {"unison", unison},
                {"spread", spread},
                {"stereo", stereo},
                {"noise", noise},
                {"noiseColour", noiseColour},
                {"filterOn", filterOn},
                {"cutoff", cutoff},
                {"reso", reso},
                {"fenv", fenv},
                {"keyTrack", keyTrack},
                {"slope", slope},
                {"fa", fa},
                {"fd", fd},
                {"fs", fs},
                {"fr", fr},
                {"fown", fown},
                {"a", a},
                {"d", d},
                {"s", s},
                {"r", r},
                {"voice", voice.toJson()},
                {"special", specialJson}};
}

// Returns copies of the first count slots, including those switched off or at level 0; isAudible
// makes that distinction. The count must not exceed the number of slots.
std::vector<SynthOscillator> SynthPatch::activeOscillators() const
{
    return {oscillators.begin(), oscillators.begin() + count};
}

} // namespace brovane::synth_model
