/*
 * Builds the two ready-made performance sets as JSON documents from static tables of names. For
 * each table row, buildPresetSetDocument looks up the named effects, bus, strip, glide and harmony
 * presets, turns the sounds into parts, and files the performance in a LIVE folder. Names are the
 * only link between a row and its presets, and a preset name that is not found gives defaults
 * instead of an error. The same names later decide whether a performance or folder title is
 * translated for display or shown as it is.
 */
#include "app/synth_model/factory_performances.h"

#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/synth_engine/mixer_strip.h"
#include "app/synth_engine/synth_effects.h"
#include "app/synth_engine/voice_glide_settings.h"
#include "app/synth_model/factory_mixer_presets.h"
#include "app/synth_model/factory_strip_presets.h"
#include "app/synth_model/harmoniser.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/synth_play_state.h"
#include "app/synth_model/tone_categories.h"
#include "app/synth_model/voice_glide_presets.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

namespace brovane::synth_model {

namespace {

using Json = nlohmann::ordered_json;

// Each performance stores exactly this many parts. Parts beyond its sounds are written as empty
// ones, and a sound past the thirteenth would be left out.
constexpr int partCount = 13;
// The first field of the part id for every "sf:" sound, so it has to equal the file name under
// which the library is installed.
constexpr const char* builtInLibrary = "Brovane Sounds.sf2";

// A preset's values, or an empty map (every value at its default) for a name outside its table.
Json stripPresetValues(const std::string& name)
{
    const FactoryStripPreset* preset = findFactoryStripPreset(name);
    return preset ? preset->values : Json::object();
}

Json effectsPresetValues(const std::string& name)
{
    const FactoryEffectsPreset* preset = findFactoryEffectsPreset(name);
    return preset ? preset->values : Json::object();
}

Json busPresetValues(const std::string& name)
{
    const FactoryBusPreset* preset = findFactoryBusPreset(name);
    return preset ? preset->values : Json::object();
}

// Bank and program stay as text because they are only pasted into the part id.
struct BuiltInSound {
    std::string bank, program, name;
};

// "sf:" bank ":" program ":" name, the name being everything after the third colon.
std::optional<BuiltInSound> builtInSound(const std::string& sound)
{
    // A sound without this prefix is no error: the caller then looks it up as a factory tone. For
    // "sf:0:73:Flute" the colons after the prefix sit at 4 and 7, which gives bank "0", program
    // "73" and name "Flute".
    if (!sound.starts_with("sf:"))
        return std::nullopt;
    const std::size_t second = sound.find(':', 3);
    // If the second colon is missing, the search has to stop here: npos + 1 wraps to 0, and a
    // search from there would find the colon of the prefix.
    const std::size_t third = second == std::string::npos ? second : sound.find(':', second + 1);
    if (third == std::string::npos)
        return std::nullopt;
    return BuiltInSound{sound.substr(3, second - 3), sound.substr(second + 1, third - second - 1),
                        sound.substr(third + 1)};
}

// JSON object keys are text, so each controller number is written in decimal. Every part gets its
// own full copy of the defaults.
Json controllersMap()
{
    Json cc = Json::object();
    for (const auto& [number, value] : defaultPartControllers())
        cc[std::to_string(number)] = value;
    return cc;
}

// The id has the form library|bank|program. "mono" and "mode" are both taken from the same voice
// record, so they agree when the set is built; a change to one alone would break that.
Json partMap(std::string id, const std::string& name, int vol, const synth_engine::VoiceGlideSettings& voice,
             const synth_engine::MixerStrip& strip, bool harm)
{
    Json part;
    part["id"] = std::move(id);
    part["name"] = name;
    part["on"] = true;
    part["vol"] = vol;
    part["pan"] = 64;
    part["oct"] = 0;
    part["mono"] = voice.mono;
    part["cc"] = controllersMap();
    part["mode"] = voice.toJson();
    part["strip"] = strip.toJson();
    part["harm"] = harm;
    return part;
}

Json emptyPart()
{
    // The nested braces build an object, not an array, because nlohmann::json reads a list of
    // pairs that each start with a string as keys and values.
    return Json{{"id", nullptr}, {"on", false}};
}

// Lays the preset over a complete default map, so a key the preset lacks keeps its default. A key
// it does have replaces the whole value: a nested object is not merged.
Json effectsMap(const FactoryPerformance& performance)
{
    Json values = synth_engine::SynthEffects(48000).toJson();
    const Json preset = effectsPresetValues(performance.effects);
    for (const auto& [key, value] : preset.items())
        values[key] = value;
    // The merged map goes through a second effects object, so the result is what that object
    // writes out, not the raw preset values. The bus preset is applied last, so nothing in the
    // merged map can override it.
    synth_engine::SynthEffects effects(48000);
    effects.applyJson(values);
    effects.bus.applyJson(busPresetValues(performance.bus));
    return effects.toJson();
}

// Always yields a full harmony record: a name without a factory preset gets a plain HarmonyPreset
// called "Pa harmoni", the name many table rows use themselves.
Json harmonyMap(const std::string& name)
{
    if (const FactoryHarmonyPreset* preset = findFactoryHarmonyPreset(name))
        return preset->build().toJson();
    return HarmonyPreset("Pa harmoni").toJson();
}

} // namespace

// The sounds here are factory tones, given with their volumes. The last column, the voice glide,
// is empty in every row: the builder reads it only for "sf:" sounds, and a factory tone brings its
// own voice settings. The table is built on the first call, and the returned reference stays valid
// afterwards.
const std::vector<FactoryPerformance>& factoryPerformanceTable()
{
    static const std::vector<FactoryPerformance> table{
        {"Factory · Tallava Solo",
         {{"Tallava Lead", 115}, {"Warm Pad", 60}},
         "Pa harmoni",
         "Solo ballkanik (Hall + 1/8.)",
         "Tallava (bas + shkëlqim)",
         "Tallava Lead",
         ""},
        {"Factory · Klarinet Dasme",
         {{"Klarinet Ballkanik", 118}},
         "Ballkan: minor harmonik",
         "Sallë dasme",
         "Dasmë ballkanike (punch)",
         "Klarinet ballkanik",
         ""},
        {"Factory · Surla me Iso",
         {{"Surla Shqiptare", 118}},
         "Ballkan: iso",
         "Dasmë në natyrë",
         "Solo etno (i qartë)",
         "Zurna e ndritshme",
         ""},
        {"Factory · Kaval Taksim",
         {{"Kavall i Rrafshit", 115}},
         "Pa harmoni",
         "Taksim në xhami (e gjatë)",
         "Solo etno (i qartë)",
         "Kaval me frymë",
         ""},
        {"Factory · Gajde me Burdon",
         {{"Gajde Ballkanike", 115}},
         "Iso (burdon)",
         "Dasmë në natyrë",
         "Solo etno (i qartë)",
         "Gajde (burdon i fortë)",
         ""},
        {"Factory · Zurna Arp",
         {{"Zurna Tallava (Arp)", 112}},
         "Pa harmoni",
         "Jehonë 1/8 ping-pong",
         "Tallava (bas + shkëlqim)",
         "Tallava Lead",
         ""},
        {"Factory · Duduk",
         {{"Duduk i Butë", 112}, {"Warm Pad", 50}},
         "Pa harmoni",
         "Katedrale",
         "Sallë e madhe (i butë)",
         "Ney i errët",
         ""},
        {"Factory · Violinë Cigane",
         {{"Violinë Cigane", 115}},
         "Ballkan: minor cigan (biharmonik)",
         "Pllakë vokale",
         "Solo etno (i qartë)",
         "Violinë cigane",
         ""},
        {"Factory · Synth Lead",
         {{"Super Saw", 105}, {"Synth Arp Ballkanik", 80}},
         "Pa harmoni",
         "Jehonë 1/4 e gjatë",
         "Studio (i pastër, i gjerë)",
         "Synth Lead i fortë",
         ""},
        {"Factory · Buzuk dhe Qanun",
         {{"Bouzouki / Buzuk", 112}, {"Qanun Synth", 90}},
         "Pa harmoni",
         "Dhomë e vogël",
         "Kafene akustike",
         "Kanun, Santur shkëlqim",
         ""},
    };
    return table;
}

// The order of rows matters, because baseFolders assigns folders by position. A row inserted among
// the first five, for example, pushes "Bazë · Vibrafon" from position 4 to 5 and so into the next
// folder unless the bounds are moved too. Each row starts with an "sf:" sound, so its voice glide
// preset takes effect on that first part; a factory tone such as "Warm Pad" may follow as a second
// layer.
const std::vector<FactoryPerformance>& basePerformanceTable()
{
    static const std::vector<FactoryPerformance> table{
        {"Bazë · Piano i Madh",
         {{"sf:0:0:Grand Piano", 112}},
         "Pa harmoni",
         "Dhomë e vogël",
         "Studio (i pastër, i gjerë)",
         "Pastër",
         "Poly"},
        {"Bazë · Piano + Harqe",
         {{"sf:0:0:Grand Piano", 112}, {"sf:0:49:Slow Strings", 70}},
         "Pa harmoni",
         "Sallë dasme",
         "Sallë e madhe (i butë)",
         "Pastër",
         "Poly"},
        {"Bazë · Piano Elektrik",
         {{"sf:0:4:Tine Electric Piano", 110}},
         "Pa harmoni",
         "Pllakë e ndritshme",
         "Studio (i pastër, i gjerë)",
         "Vibe i vjetër",
         "Poly"},
        {"Bazë · Organo Leslie",
         {{"sf:0:16:Tonewheel Organ", 105}},
         "Pa harmoni",
         "Dhomë e vogël",
         "Kafene akustike",
         "Organo Leslie",
         "Poly"},
        {"Bazë · Vibrafon",
         {{"sf:0:11:Vibraphone", 108}, {"Warm Pad", 45}},
         "Pa harmoni",
         "Pllakë e ndritshme",
         "Sallë e madhe (i butë)",
         "Pastër",
         "Poly"},
        {"Bazë · Fizarmonikë Dasme",
         {{"sf:0:21:Accordion", 115}},
         "Pa harmoni",
         "Sallë dasme",
         "Dasmë ballkanike (punch)",
         "Fizarmonikë (Musette)",
         "Poly"},
        {"Bazë · Fizarmonikë me Terca",
         {{"sf:0:21:Accordion", 115}},
         "Tercë sipër",
         "Sallë dasme",
         "Dasmë ballkanike (punch)",
         "Fizarmonikë (Musette)",
         "Poly"},
        {"Bazë · Bandoneon",
         {{"sf:0:23:Bandoneon", 112}},
         "Pa harmoni",
         "Pllakë vokale",
         "Solo i ngrohtë",
         "Fizarmonikë (Musette)",
         "Poly"},
        {"Bazë · Klarinet Solo",
         {{"sf:0:71:Clarinet", 118}},
         "Ballkan: minor harmonik",
         "Solo ballkanik (Hall + 1/8.)",
         "Solo etno (i qartë)",
         "Klarinet ballkanik",
         "Klarinet: scoop nga poshtë"},
        {"Bazë · Saksofon Dasme",
         {{"sf:0:65:Alto Sax", 115}},
         "Pa harmoni",
         "Sallë dasme",
         "Dasmë ballkanike (punch)",
         "Saksofon dasme",
         "Sax: kalim i zgjuar"},
        {"Bazë · Saksofon Tenor",
         {{"sf:0:66:Tenor Sax", 115}},
         "Tercë poshtë",
         "Jehonë 1/4 e gjatë",
         "Solo i ngrohtë",
         "Saksofon dasme",
         "Sax oriental: fall + scoop"},
        {"Bazë · Flaut / Kaval",
         {{"sf:0:73:Flute", 112}},
         "Pa harmoni",
         "Taksim në xhami (e gjatë)",
         "Solo etno (i qartë)",
         "Kaval me frymë",
         "Ney / Kaval"},
        {"Bazë · Zurna",
         {{"sf:0:111:Shenai", 115}},
         "Iso (burdon)",
         "Dasmë në natyrë",
         "Solo etno (i qartë)",
         "Zurna e ndritshme",
         "Zurna: scoop + slide"},
        {"Bazë · Gajde",
         {{"sf:0:109:Bagpipes", 110}},
         "Pa harmoni",
         "Dasmë në natyrë",
         "Solo etno (i qartë)",
         "Gajde (burdon i fortë)",
         "Gajde / Gaida: e shpejtë"},
        {"Bazë · Violinë Solo",
         {{"sf:0:40:Violin", 115}},
         "Pa harmoni",
         "Pllakë vokale",
         "Solo etno (i qartë)",
         "Violinë cigane",
         "Violinë: kalim i zgjuar"},
        {"Bazë · Orkestër Harqesh",
         {{"sf:0:48:Fast Strings", 108}, {"sf:0:49:Slow Strings", 80}},
         "Pa harmoni",
         "Katedrale",
         "Sallë e madhe (i butë)",
         "Violinë e gjerë",
         "Poly"},
        {"Bazë · Kitarë Akustike",
         {{"sf:0:24:Nylon Guitar", 112}},
         "Pa harmoni",
         "Dhomë e vogël",
         "Kafene akustike",
         "Pastër",
         "Poly"},
        {"Bazë · Saz / Çifteli",
         {{"sf:0:104:Sitar", 110}},
         "Pa harmoni",
         "Dhomë e vogël",
         "Kafene akustike",
         "Saz / Çifteli",
         "Saz: slide i shpejtë"},
        {"Bazë · Santur",
         {{"sf:0:15:Dulcimer", 110}},
         "Pa harmoni",
         "Pllakë e ndritshme",
         "Kafene akustike",
         "Kanun, Santur shkëlqim",
         "Poly"},
        {"Bazë · Seksion Bronzi",
         {{"sf:0:61:Brass Section", 112}},
         "Pa harmoni",
         "Sallë dasme",
         "Sallë dasme (i fortë)",
         "Pastër",
         "Poly"},
        {"Bazë · Trumbetë Solo",
         {{"sf:0:56:Trumpet", 112}},
         "Tercë sipër",
         "Solo ballkanik (Hall + 1/8.)",
         "Solo i ngrohtë",
         "Pastër",
         "Solo Legato"},
        {"Bazë · Kor",
         {{"sf:0:52:Concert Choir", 105}, {"Warm Pad", 55}},
         "Pa harmoni",
         "Katedrale",
         "Sallë e madhe (i butë)",
         "Pad i gjerë",
         "Poly"},
        {"Bazë · Bas Akustik",
         {{"sf:0:32:Acoustic Bass", 115}},
         "Pa harmoni",
         "Studio e thatë",
         "Studio (i pastër, i gjerë)",
         "Bas i fortë",
         "Bas Mono (i ulëti)"},
        {"Bazë · Bateri Standard",
         {{"sf:128:0:Standard 1", 115}},
         "Pa harmoni",
         "Dhomë e vogël",
         "Live: limiter i sigurt",
         "Pastër",
         "Poly"},
    };
    return table;
}

// Collects three things in one pass: the performances by name, the patches of the factory tones
// they use, and the folders that list them. Performance names must be unique, as a repeated one
// would overwrite the earlier performance while its folder listed the name twice.
Json buildPresetSetDocument(const std::vector<FactoryPerformance>& performances,
                            const std::function<std::string(const std::string&)>& folderFor)
{
    Json stored = Json::object();
    Json patches = Json::object();
    std::vector<std::pair<std::string, Json>> folders;
    for (const FactoryPerformance& performance : performances) {
        const std::string folder = folderFor(performance.name);
        // A vector with a linear search keeps the folders in the order in which they first appear,
        // which is the order they are stored in.
        auto at = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.first == folder; });
        if (at == folders.end())
            at = folders.insert(folders.end(), {folder, Json::array()});
        at->second.push_back("p:" + performance.name);

        Json parts = Json::array();
        for (int j = 0; j < partCount; ++j) {
            // A performance with two sounds fills parts 0 and 1 and gets eleven empty ones after
            // them.
            if (j >= static_cast<int>(performance.sounds.size())) {
                parts.push_back(emptyPart());
                continue;
            }
            const auto& [sound, vol] = performance.sounds[static_cast<std::size_t>(j)];
            synth_engine::MixerStrip strip;
            // Only the first sound takes the performance's strip, and it alone is flagged for
            // harmony. In "Factory · Duduk" the strip "Ney i errët" goes to "Duduk i Butë", while
            // "Warm Pad" keeps a default strip.
            if (j == 0)
                strip.applyJson(stripPresetValues(performance.strip));
            if (const auto builtIn = builtInSound(sound)) {
                synth_engine::VoiceGlideSettings voice;
                // The same rule holds for the glide: a second "sf:" sound, such as the slow
                // strings under the piano, keeps the default voice settings, as does a first sound
                // whose glide name is unknown.
                if (j == 0)
                    voice = voiceGlidePreset(performance.voiceGlide).value_or(voice);
                // "sf:0:73:Flute" becomes the id "Brovane Sounds.sf2|0|73" with the part name
                // "Flute".
                parts.push_back(partMap(std::string(builtInLibrary) + "|" + builtIn->bank + "|" + builtIn->program,
                                        builtIn->name, vol, voice, strip, j == 0));
                continue;
            }
            // A fresh patch, an empty category filled from the category table. A tone the table does not hold
            // leaves the part silent rather than the whole set unbuilt.
            const std::optional<SynthPatch> tone = factoryTone(sound);
            if (!tone) {
                parts.push_back(emptyPart());
                continue;
            }
            // One patch is stored per tone, however many performances use it: "Warm Pad" appears
            // in both "Factory · Tallava Solo" and "Factory · Duduk" but is written once.
            if (!patches.contains(sound))
                patches[sound] = tone->toJson();
            // The id's number and the key in "patches" both derive from the sound's name, so the
            // two have to change together.
            parts.push_back(partMap(std::string(designedLibraryName) + "|0|" + std::to_string(patchKeyNumber(sound)),
                                    sound, vol, tone->voice, strip, j == 0));
        }

        Json map;
        map["pv"] = 2;
        // At least 3, even for one or two sounds; four sounds would give 4.
        map["uppers"] = std::max<int>(3, static_cast<int>(performance.sounds.size()));
        map["lower"] = false;
        map["split"] = false;
        map["key"] = 60;
        map["transpose"] = 0;
        map["scaleName"] = "Equal";
        map["scaleRoot"] = 0;
        // The parentheses matter: they make twelve zeros, one for each note of the octave, where
        // braces would make a list of the two numbers 12 and 0.
        map["scale"] = Json(std::vector<int>(12, 0));
        map["parts"] = std::move(parts);
        map["fx"] = effectsMap(performance);
        map["master"] = 0.75;
        map["harmony"] = harmonyMap(performance.harmony);
        map["block"] = false;
        stored[performance.name] = std::move(map);
    }
    // Done after the loop, when every folder is complete, because the item lists are moved out and
    // the local folders are spent afterwards.
    Json live = Json::array();
    for (auto& [name, items] : folders)
        live.push_back(Json{{"name", name}, {"items", std::move(items)}});
    Json set;
    set["app"] = "Brovane Synth";
    set["kind"] = "set";
    set["performances"] = std::move(stored);
    set["patches"] = std::move(patches);
    set["live"] = Json{{"folders", std::move(live)}};
    // The set carries the patches of its factory tones but lists no sound library; "sf:" parts
    // refer to theirs only by the file name in the part id.
    set["libraries"] = Json::array();
    set["needsSets"] = Json::array();
    return set;
}

namespace {

// The base set's LIVE folders, each with the table position its performances run up to (the last takes the rest).
constexpr std::array<std::pair<long, const char*>, 5> baseFolders{{{5, "Bazë · Tastierë"},
                                                                   {14, "Bazë · Etno & Frymë"},
                                                                   {19, "Bazë · Tela"},
                                                                   {22, "Bazë · Bronz & Kor"},
                                                                   {0, "Bazë · Bas & Bateri"}}};
// Also counted as a ready-made name by isReadyMadeName, so the folder title is translated like the
// performance names.
constexpr const char* factoryFolder = "Factory";

} // namespace

Json factorySetDocument()
{
    return buildPresetSetDocument(factoryPerformanceTable(), [](const std::string&) { return factoryFolder; });
}

Json baseSetDocument()
{
    // The folder lookup searches the same table that is being built from, so every name passed to
    // it is found.
    return buildPresetSetDocument(basePerformanceTable(), baseSetFolderFor);
}

// "Bazë · Zurna" is at position 12, which is not below 5 but is below 14, so it goes to "Bazë ·
// Etno & Frymë". A name outside the table gets -1, which is below the first bound, and so lands in
// the first folder.
std::string baseSetFolderFor(const std::string& name)
{
    const auto& table = basePerformanceTable();
    const auto at = std::find_if(table.begin(), table.end(), [&](const auto& p) { return p.name == name; });
    const long index = at == table.end() ? -1 : static_cast<long>(at - table.begin());
    // The loop stops before the last entry, so that entry's 0 is never compared. "Bazë · Bas
    // Akustik", at position 22, passes no bound and falls through to it.
    for (std::size_t i = 0; i + 1 < baseFolders.size(); ++i)
        if (index < baseFolders[i].first)
            return baseFolders[i].second;
    return baseFolders.back().second;
}

// Exact match against both tables and all folder titles. It looks at the name only, so a
// performance the user saved under one of these names counts as ready-made too.
bool isReadyMadeName(std::string_view name)
{
    // Filled once, on the first call. std::less<> lets the set be searched with a string_view
    // directly, without building a string for each lookup.
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> all{factoryFolder};
        for (const auto* table : {&factoryPerformanceTable(), &basePerformanceTable()})
            for (const FactoryPerformance& performance : *table)
                all.insert(performance.name);
        for (const auto& folder : baseFolders)
            all.insert(folder.second);
        return all;
    }();
    return names.contains(name);
}

std::string shownPerformanceName(const std::string& name, const shell::Translator& translate)
{
    // Other names skip the translator, so a name the user typed is shown unchanged even if it
    // happens to match a translatable text.
    return isReadyMadeName(name) ? translate(name) : name;
}

StatusText withPerformanceName(StatusText text, const std::string& key, const std::string& name)
{
    // The same split as in shownPerformanceName, but for a message: a ready-made name goes in as
    // source text, and any other as a plain parameter. Exactly one entry is added, under the same
    // key either way, so the message template need not know which kind it got.
    if (isReadyMadeName(name))
        text.sourceParams.emplace_back(key, formats::SourceText{name, {}});
    else
        text.params.emplace_back(key, name);
    return text;
}

} // namespace brovane::synth_model
