/*
 * Moves oscillator presets, glide presets and whole tones between the designer and the JSON maps
 * of the app settings, and sends the tone being edited to the preview. An oscillator preset is the
 * oscillator's stored form without its source keys, and applying one lays its keys over that form
 * and reads the result back. The storing functions share one step that changes the map in memory,
 * saves, and undoes the change when the save fails. Menu values carry a prefix and an untranslated
 * name, which the function that resolves a choice takes apart again, so the two must change
 * together. The debouncer stands apart: it holds at most one pending timer on the UI thread.
 */
#include "app/synth_model/tone_design.h"

#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"
#include "app/synth_model/named_rows.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/tone_categories.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

namespace brovane::synth_model {

namespace {

using Json = nlohmann::ordered_json;

// Used both when a preset is made and when it is applied, so a source key that reached the
// settings some other way is still ignored.
bool isSourceKey(std::string_view key)
{
    return std::find(oscSourceKeys.begin(), oscSourceKeys.end(), key) != oscSourceKeys.end();
}

// Every preset gives the oscillator its own envelope.
Json envelope(double a, double d, double s, double r, Json colour)
{
    Json preset{{"ownEnv", true}, {"a", a}, {"d", d}, {"s", s}, {"r", r}};
    // The colour entries are written after the envelope, so one that repeated an envelope key
    // would replace it.
    for (auto& [key, value] : colour.items()) {
        preset[key] = value;
    }
    return preset;
}

// The order here is the menu's order. The name serves both as the text to translate and as the key
// inside the menu value, so renaming a row changes both. A row lists only the keys it cares about;
// applying it leaves the oscillator's other settings alone, whereas a preset made from an
// oscillator sets all but the source keys.
std::vector<OscPreset> makeBuiltInPresets()
{
    // The inner braces become a JSON object only because each element is a pair that starts with a
    // text; one element of another shape would turn the whole list into an array.
    return {
        {"Sax i gjallë", envelope(0.025, 0.6, 0.85, 0.22,
                                  {{"vel", 0.8},
                                   {"velC", 0.35},
                                   {"atL", 0.3},
                                   {"atV", 0.35},
                                   {"lowCut", 90.0},
                                   {"eqM", 2.5},
                                   {"eqF", 1400.0},
                                   {"sRev", 0.2},
                                   {"sDly", 0.1}})},
        {"Klarinet ballkanik", envelope(0.015, 0.5, 0.9, 0.18,
                                        {{"vel", 0.7},
                                         {"velC", 0.3},
                                         {"atV", 0.4},
                                         {"lowCut", 110.0},
                                         {"eqM", 2.0},
                                         {"eqF", 1800.0},
                                         {"sRev", 0.18}})},
        {"Zurna e fortë",
         envelope(0.008, 0.4, 0.95, 0.12,
                  {{"vel", 0.5}, {"fx", "tube"}, {"fxAmt", 0.3}, {"fxRate", 0.5}, {"eqH", 2.5}, {"sRev", 0.15}})},
        {"Gajde", envelope(0.03, 0.4, 1.0, 0.25,
                           {{"vel", 0.3}, {"eqL", 2.0}, {"eqM", 1.5}, {"eqF", 1200.0}, {"sRev", 0.2}, {"sCho", 0.1}})},
        {"Kaval / Fyell me frymë", envelope(0.06, 0.5, 0.85, 0.3,
                                            {{"vel", 0.7},
                                             {"velA", 0.5},
                                             {"atV", 0.5},
                                             {"lowCut", 150.0},
                                             {"eqH", 2.0},
                                             {"sRev", 0.3},
                                             {"sDly", 0.12}})},
        {"Ney i butë",
         envelope(0.12, 0.6, 0.8, 0.45, {{"vel", 0.8}, {"velC", 0.5}, {"atV", 0.6}, {"eqH", -3.0}, {"sRev", 0.35}})},
        {"Violinë orientale", envelope(0.05, 0.5, 0.9, 0.3,
                                       {{"vel", 0.7},
                                        {"atL", 0.4},
                                        {"atV", 0.6},
                                        {"fx", "vibrato"},
                                        {"fxAmt", 0.25},
                                        {"fxRate", 0.45},
                                        {"sRev", 0.25}})},
        {"Akordeon",
         envelope(0.02, 0.3, 1.0, 0.12,
                  {{"vel", 0.6}, {"atL", 0.5}, {"fx", "tremolo"}, {"fxAmt", 0.15}, {"fxRate", 0.5}, {"sCho", 0.2}})},
        {"Kanun / Santur (këputje)",
         envelope(0.002, 1.8, 0.0, 0.9, {{"vel", 0.9}, {"velC", 0.6}, {"eqH", 2.0}, {"sRev", 0.25}})},
        {"Saz / Çifteli",
         envelope(0.002, 1.2, 0.15, 0.5, {{"vel", 0.85}, {"velC", 0.5}, {"eqM", 2.0}, {"eqF", 2500.0}, {"sRev", 0.2}})},
        {"Pad i butë (hyrje e ngadaltë)",
         envelope(0.8, 1.5, 0.85, 1.6, {{"vel", 0.4}, {"atL", 0.3}, {"sRev", 0.45}, {"sCho", 0.35}})},
        {"Lead synth ballkanik", envelope(0.005, 0.4, 0.9, 0.15,
                                          {{"vel", 0.6},
                                           {"velC", 0.4},
                                           {"atC", 0.4},
                                           {"atV", 0.4},
                                           {"fx", "drive"},
                                           {"fxAmt", 0.2},
                                           {"fxRate", 0.6},
                                           {"sDly", 0.2}})},
    };
}

std::string settingsNotSaved(const shell::AppSettings& settings)
{
    return shell::translate("cilësimet nuk u ruajtën në {p}", {{"p", settings.file().string()}});
}

// Puts `value` under `name` in the settings' map `key` and saves; when the save fails the map is put back as it
// was, so memory never holds what the file does not.
bool storeAndSave(shell::AppSettings& settings, std::string_view key, const std::string& name, Json value)
{
    // One copy serves as the base for the new map and as the state to return to. A value that is
    // no map counts as an empty one.
    const Json before = settings.get(key);
    Json entries = before.is_object() ? before : Json::object();
    // An existing name is overwritten where it stands and a new one goes to the end, so the order
    // in which entries were first stored is kept.
    entries[name] = std::move(value);
    settings.set(key, std::move(entries));
    if (settings.save()) {
        return true;
    }
    settings.set(key, before.is_object() ? before : Json::object());
    return false;
}

// A user's preset under the trimmed name: nothing for a blank name, the entry put back when the save fails.
shell::Outcome storeNamedPreset(shell::AppSettings& settings, std::string_view key, std::string_view name, Json value,
                                std::string doneText)
{
    // Trimming comes before both the blank test and the storing, so "Ney" and " Ney " are the same
    // entry and a name of blanks never becomes a key.
    const std::string trimmedName = shell::trimmed(name);
    if (trimmedName.empty()) {
        return shell::Outcome::cancelled();
    }
    if (!storeAndSave(settings, key, trimmedName, std::move(value))) {
        return shell::Outcome::failed("Gabim: {e}", {{"e", settingsNotSaved(settings)}});
    }
    return shell::Outcome::done(std::move(doneText), {{"n", trimmedName}});
}

} // namespace

const std::vector<OscPreset>& builtInOscPresets()
{
    // Built on the first call and kept for the program's life, so the pointers that
    // chosenOscPreset gets into the list stay valid.
    static const std::vector<OscPreset> presets = makeBuiltInPresets();
    return presets;
}

Json oscPresetFromOscillator(const SynthOscillator& oscillator)
{
    // Starts as an object, since a default JSON value is null and would stay null if no key were
    // copied.
    Json preset = Json::object();
    // items() refers to the JSON value without owning it, so the stored form needs a name that
    // outlives the loop.
    const Json stored = oscillator.toJson();
    for (const auto& [key, value] : stored.items()) {
        if (!isSourceKey(key)) {
            preset[key] = value;
        }
    }
    return preset;
}

void applyOscPreset(SynthOscillator& oscillator, const Json& preset)
{
    // Starting from the full stored form keeps each setting the preset does not mention. With the
    // entries "vel" 0.8 and "wave" "Saw", the oscillator takes the velocity setting and keeps its
    // own wave.
    Json merged = oscillator.toJson();
    if (preset.is_object()) {
        for (const auto& [key, value] : preset.items()) {
            if (!isSourceKey(key)) {
                merged[key] = value;
            }
        }
    }
    oscillator = SynthOscillator::fromJson(merged);
}

std::vector<OscPresetMenuItem> oscPresetMenuItems(const Json& userPresets, const shell::Translator& tr)
{
    std::vector<OscPresetMenuItem> items{{tr("Ruaj këtë OSC si preset..."), "+save"}};
    if (userPresets.is_object() && !userPresets.empty()) {
        // This divider belongs to the user's group, so with no user presets the menu shows a
        // single divider, the one before the built-in presets.
        items.push_back({{}, {}, true});
        for (const auto& [name, preset] : userPresets.items()) {
            items.push_back({"★ " + name, "user:" + name});
        }
    }
    items.push_back({{}, {}, true});
    for (const OscPreset& preset : builtInOscPresets()) {
        // The value holds the untranslated name, so a choice resolves the same way in every
        // language.
        items.push_back({tr(preset.name), "app:" + std::string(preset.name)});
    }
    return items;
}

std::optional<ChosenOscPreset> chosenOscPreset(std::string_view value, const Json& userPresets,
                                               const shell::Translator& tr)
{
    if (value.starts_with("user:")) {
        const std::string name(value.substr(5));
        // The preset may be gone by the time the value is resolved; at() would throw for a missing
        // name, so this is tested first.
        if (!userPresets.is_object() || !userPresets.contains(name)) {
            return std::nullopt;
        }
        return ChosenOscPreset{name, userPresets.at(name)};
    }
    // substr(4) throws on a shorter text, such as a divider's empty value. "+save" does pass this
    // test, but it leaves the name "e", which no built-in preset has, so it also ends as none.
    if (value.size() < 4) {
        return std::nullopt;
    }
    const std::string_view name = value.substr(4);
    const OscPreset* found = findNamedRow(builtInOscPresets(), name);
    if (found == nullptr) {
        return std::nullopt;
    }
    return ChosenOscPreset{tr(found->name), found->entries};
}

shell::Outcome storeOscPreset(shell::AppSettings& settings, std::string_view name, const SynthOscillator& oscillator)
{
    return storeNamedPreset(settings, "oscPresets", name, oscPresetFromOscillator(oscillator),
                            "U ruajt preseti i OSC-së \"{n}\". Ngarkoje te çdo OSC tjetër nga butoni i preseteve.");
}

shell::Outcome storeGlidePreset(shell::AppSettings& settings, std::string_view name,
                                const synth_engine::VoiceGlideSettings& voice)
{
    return storeNamedPreset(settings, "glidePresets", name, voice.toJson(), "Glide \"{n}\" u ruajt te presetet e tua.");
}

const std::vector<std::pair<std::string_view, std::string_view>>& glideShapeLabels()
{
    // The first of each pair is the curve key as the voice settings store it, the second the
    // source text to translate.
    static const std::vector<std::pair<std::string_view, std::string_view>> labels = {
        {"exp", "E butë"},    {"lin", "E drejtë"},   {"s", "S (natyrale)"}, {"in", "Nis ngadalë"},
        {"late", "E vonuar"}, {"over", "Overshoot"}, {"steps", "Me hapa"}};
    return labels;
}

std::string glideShapeLabel(std::string_view curve, const shell::Translator& tr)
{
    const auto& labels = glideShapeLabels();
    const auto found = std::find_if(labels.begin(), labels.end(), [&](const auto& l) { return l.first == curve; });
    return found != labels.end() ? tr(found->second) : std::string(curve);
}

// Only reads: neither the tone nor the settings change until the dialog's answer is passed to
// storeToneDesign.
ToneSaveOffer toneSaveOffer(const SynthPatch& tone, std::string_view nameField, const shell::AppSettings& settings,
                            std::string_view partName, const shell::Translator& tr)
{
    // One copy feeds both the existing names and the groups, so the two lists describe the same
    // state of the library.
    const Json designs = settings.get("toneDesigns");
    ToneSaveOffer offer;
    offer.title = tr("Ruaj tingullin e Tone Generator");
    offer.initialName = toneNameFrom(nameField);
    if (designs.is_object()) {
        for (const auto& [name, design] : designs.items()) {
            offer.existingNames.insert(name);
        }
    }
    offer.groupLabel = tr("KATEGORIA");
    offer.groups = toneCategoryChoices(designs);
    // An empty category leaves initialGroup unset instead of offering a group with an empty name.
    if (!tone.cat.empty()) {
        offer.initialGroup = tone.cat;
    }
    offer.noGroupLabel = tr("Pa kategori");
    offer.pathPrefix = {"Vex Synth", tr("Biblioteka \"Vex Patches\"")};
    offer.file = settings.file().string();
    offer.summary = {
        tr("{n} oshilatorë, filtri, zarfi dhe FX/EQ e çdo OSC", {{"n", std::to_string(tone.count)}}),
        tr("Zërat dhe Glide: {g}", {{"g", glideShapeLabel(tone.voice.curve, tr)}}),
        tr("Vendoset menjëherë te {p}", {{"p", std::string(partName)}}),
    };
    offer.note = tr("Del në qendër te \"Tingujt\" › biblioteka \"Vex Patches\", te familja e kategorisë.");
    return offer;
}

shell::Outcome storeToneDesign(shell::AppSettings& settings, SynthPatch& tone, std::string_view name,
                               const std::optional<std::string>& category)
{
    const std::string trimmedName = shell::trimmed(name);
    // Prepared once because a blank name and a clash of numbers give the same refusal.
    const shell::Outcome taken =
        shell::Outcome::refused("Emri \"{n}\" nuk lejohet ose ekziston.", {{"n", trimmedName}});
    if (trimmedName.empty()) {
        return taken;
    }
    // Two tones of one number would play as one sound.
    const Json designs = settings.get("toneDesigns");
    if (designs.is_object()) {
        const int number = patchKeyNumber(trimmedName);
        for (const auto& [stored, design] : designs.items()) {
            // The number is worked out from the name, so two different names can share one. The
            // entry of the same name is passed over, as it is about to be replaced; without that,
            // saving a tone again under its own name would be refused.
            if (stored != trimmedName && patchKeyNumber(stored) == number) {
                return taken;
            }
        }
    }
    // The name and category go into a copy, so a failed save leaves the caller's tone untouched.
    // It takes them over only after the save has worked.
    SynthPatch named = tone;
    named.name = trimmedName;
    // No category clears the one the tone had before; the old one is not kept.
    named.cat = category.value_or("");
    if (!storeAndSave(settings, "toneDesigns", trimmedName, named.toJson())) {
        return shell::Outcome::failed("Gabim: {e}", {{"e", settingsNotSaved(settings)}});
    }
    tone = std::move(named);
    return shell::Outcome::done();
}

shell::Outcome pushTonePreview(const TonePreviewHooks& hooks, const SynthPatch& tone, const SampleResolver& resolver)
{
    try {
        // Going through the stored form gives the builder a tone of its own, so later edits in the
        // designer do not reach zones it is still building. The reading, the builder and the hook
        // all run inside the try, so an exception from any of them becomes a failed outcome.
        auto builder = std::make_shared<PatchZoneBuilder>(SynthPatch::fromJson(tone.toJson()), resolver);
        // With no hook set there is nothing to send to, and that counts as done, not as an error.
        if (hooks.loadTone) {
            hooks.loadTone(std::move(builder), tone.voice.copy());
        }
        return shell::Outcome::done();
    }
    catch (const std::exception& e) {
        return shell::Outcome::failed("Gabim: {@e}", shell::nestedText("e", shell::userErrorSource(e)));
    }
}

// The UI thread object is held by reference and used again in the destructor, so it must outlive
// the debouncer.
PreviewDebouncer::PreviewDebouncer(shell::UiThread& ui, std::chrono::milliseconds delay) : ui_(ui), m_delay(delay) {}

// The timer's callback holds `this`; left pending, it would run on a destroyed object.
PreviewDebouncer::~PreviewDebouncer()
{
    cancel();
}

void PreviewDebouncer::schedule(std::function<void()> run)
{
    // Dropping the pending run restarts the wait. With a delay of 120 ms, edits at 0, 50 and 100
    // ms give one run at about 220 ms, with the function passed last.
    cancel();
    m_timer = ui_.startOneShot(m_delay, [this, run = std::move(run)] {
        // Cleared first: the run may schedule again, or destroy the owner of this debouncer.
        m_timer = 0;
        // Must stay the last statement: once the run has destroyed the owner, no member may be
        // touched.
        run();
    });
}

void PreviewDebouncer::cancel()
{
    // Zero stands for no timer, so cancelling twice, or after the run has fired, does nothing.
    if (m_timer != 0) {
        ui_.cancel(m_timer);
        m_timer = 0;
    }
}

} // namespace brovane::synth_model
