/*
 * Works out which category a tone is listed under and which name it is saved under. A factory
 * tone's category comes from a fixed table first and from the built tone itself otherwise; the
 * answers are gathered once into a list parallel to the factory tones and then looked up by
 * position. Fetching a factory tone uses the same lookup to fill a blank category. The choices for
 * saving start from the fixed categories and grow by those found in the saved designs.
 */
#include "app/synth_model/tone_categories.h"

#include "app/shell/text_helpers.h"
#include "app/synth_model/factory_tones.h"
#include "app/synth_model/named_rows.h"

#include <algorithm>

namespace brovane::synth_model {

namespace {

using Json = nlohmann::ordered_json;

// Building a tone to read its "cat" is not free and the start-from menu asks on every redraw.
const std::vector<std::string>& categoryOfEveryTone()
{
    // Filled on the first call and kept for the rest of the run. Entry i belongs to factory tone
    // i, so the tone list must keep its order and size afterwards.
    static const std::vector<std::string> categories = [] {
        std::vector<std::string> all;
        for (const FactoryTone& tone : factoryTones()) {
            const auto& rows = factoryToneCategories();
            const auto row =
                std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.first == tone.name; });
            // A table row wins and spares building the tone: "Warm Pad" gives "Pad" straight away.
            // Only tones without a row are built.
            all.push_back(row != rows.end() ? std::string(row->second) : tone.build().cat);
        }
        return all;
    }();
    return categories;
}

} // namespace

// Names must match the factory tones' names exactly. A row that matches none is never used, and a
// tone without a row keeps the category it was built with.
const std::vector<std::pair<std::string_view, std::string_view>>& factoryToneCategories()
{
    static const std::vector<std::pair<std::string_view, std::string_view>> rows = {
        {"Saw Lead", "Lead"},
        {"Square Lead", "Lead"},
        {"Oriental Lead", "Solo etnik"},
        {"Mizmar Synth", "Solo etnik"},
        {"Ney Breath", "Solo etnik"},
        {"Kawala Air", "Solo etnik"},
        {"Clarinet Synth", "Solo etnik"},
        {"Accordion Musette", "Keys"},
        {"Accordion Bassoon", "Keys"},
        {"CZ Brass", "Brass"},
        {"Reso Lead", "Lead"},
        {"Baglama Pluck", "Pluck"},
        {"Super Saw", "Lead"},
        {"Warm Pad", "Pad"},
        {"Synth Bass 24", "Bass"},
        {"Pluck", "Pluck"},
        {"Brass Synth", "Brass"},
        {"Organ Drawbar", "Organ"},
        {"Bell Keys", "Keys"},
        {"Organo 9 Tërheqëse", "Organ"},
        {"Super Saw 7 OSC", "Lead"},
        {"Zurna Growl", "Solo etnik"},
        {"Ney Reverb Solo", "Solo etnik"},
        {"Lo-Fi Crush Lead", "Lead"},
    };
    return rows;
}

std::string factoryToneCategory(std::string_view name)
{
    const auto& tones = factoryTones();
    const FactoryTone* found = findNamedRow(tones, name);
    if (found == nullptr) {
        return {};
    }
    // The found row points into the tone list itself, so its distance from the start is its index
    // in the parallel list; the fourth tone reads entry 3.
    return categoryOfEveryTone()[static_cast<std::size_t>(found - tones.data())];
}

std::optional<SynthPatch> factoryTone(std::string_view name)
{
    std::optional<SynthPatch> tone = buildFactoryTone(name);
    // A category the tone already carries is kept. It stays blank only if neither the table nor
    // the tone has one.
    if (tone && tone->cat.empty()) {
        tone->cat = factoryToneCategory(name);
    }
    return tone;
}

std::vector<std::string> toneCategoryChoices(const Json& toneDesigns)
{
    std::vector<std::string> choices(toneCategories.begin(), toneCategories.end());
    if (!toneDesigns.is_object()) {
        return choices;
    }
    for (const auto& [name, design] : toneDesigns.items()) {
        // The order matters: reading a missing key from a constant JSON object is undefined, so
        // the key is checked before its type.
        if (!design.is_object() || !design.contains("cat") || !design["cat"].is_string()) {
            continue;
        }
        const auto cat = design["cat"].get<std::string>();
        // Searching the growing list drops repeats of both fixed and newly met categories: "Lead",
        // "Live", "Live" adds just one "Live". Case counts, so "lead" would be a new entry.
        if (!cat.empty() && std::find(choices.begin(), choices.end(), cat) == choices.end()) {
            choices.push_back(cat);
        }
    }
    return choices;
}

std::string toneNameFrom(std::string_view field)
{
    std::string name = shell::trimmed(field);
    return name.empty() ? std::string(defaultToneName) : name;
}

} // namespace brovane::synth_model
