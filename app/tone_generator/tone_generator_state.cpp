#include "app/tone_generator/tone_generator_state.h"

#include "app/shell/text_helpers.h"
#include "app/synth_model/factory_tones.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/tone_categories.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

namespace brovane::tone_generator {

namespace sm = synth_model;

namespace {

sm::SynthPatch startingTone(const std::optional<sm::SynthPatch>& start)
{
    if (start)
        return start->copy();
    return *sm::factoryTone("Oriental Lead");
}

} // namespace

ToneGeneratorState::ToneGeneratorState(shell::PageContext& context, ToneGeneratorDialogInputs inputs)
    : context_(context), inputs_(std::move(inputs)), tone_(startingTone(inputs_.startTone)), nameField_(tone_.name)
{
    // The starting tone reaches the synth a moment after the dialog opens.
    schedulePreview();
}

ToneGeneratorState::~ToneGeneratorState()
{
    close();
}

void ToneGeneratorState::setNameField(std::string text)
{
    nameField_ = std::move(text);
}

std::string ToneGeneratorState::toneName() const
{
    return sm::toneNameFrom(nameField_);
}

void ToneGeneratorState::update(const std::function<void(sm::SynthPatch&)>& change)
{
    if (!open_)
        return;
    change(tone_);
    notify();
    schedulePreview();
}

void ToneGeneratorState::schedulePreview()
{
    if (!open_)
        return;
    if (previewTimer_ != 0)
        context_.uiThread.cancel(previewTimer_);
    previewTimer_ = context_.uiThread.startOneShot(previewDelay, [this] {
        previewTimer_ = 0;
        pushPreview();
    });
}

void ToneGeneratorState::pushPreview()
{
    if (!open_ || !inputs_.hooks.loadTone)
        return;
    try {
        auto builder = std::make_shared<const sm::PatchZoneBuilder>(tone_.copy(), inputs_.sampleResolver);
        inputs_.hooks.loadTone(std::move(builder), tone_.voice.copy());
    }
    catch (const std::exception& e) {
        if (open_)
            setStatus(context_.translate("Gabim: {e}", {{"e", e.what()}}));
    }
}

void ToneGeneratorState::loadTone(const sm::SynthPatch& tone)
{
    update([&](sm::SynthPatch& edited) {
        edited = tone.copy();
        nameField_ = edited.name;
    });
}

std::vector<StartMenuItem> ToneGeneratorState::startMenu() const
{
    std::vector<std::pair<std::string, std::string>> factory; // name, category
    for (const auto& tone : sm::factoryTones())
        factory.emplace_back(std::string(tone.name), sm::factoryToneCategory(tone.name));
    std::vector<std::string> categories(sm::toneCategories.begin(), sm::toneCategories.end());
    categories.emplace_back();

    std::vector<StartMenuItem> items;
    for (const std::string& category : categories) {
        bool headed = false;
        for (const auto& [name, cat] : factory) {
            if (cat != category)
                continue;
            if (!headed) {
                items.push_back({"h|" + category, context_.translate(category.empty() ? "Të tjera" : category), true});
                headed = true;
            }
            items.push_back({"p|" + name, name, false});
        }
    }
    std::vector<std::string> saved;
    const shell::Json designs = context_.settings.get("toneDesigns");
    if (designs.is_object())
        for (const auto& [name, entry] : designs.items())
            if (entry.is_object())
                saved.push_back(name);
    std::sort(saved.begin(), saved.end());
    if (!saved.empty()) {
        items.push_back({"h|*", context_.translate("Të ruajturat"), true});
        for (const std::string& name : saved)
            items.push_back({"s|" + name, "★ " + name, false});
    }
    return items;
}

void ToneGeneratorState::chooseStart(const std::string& value)
{
    if (!open_ || value.size() < 2)
        return;
    const std::string kind = value.substr(0, 2);
    const std::string name = value.substr(2);
    if (kind == "p|") {
        if (const auto tone = sm::factoryTone(name))
            loadTone(*tone);
        return;
    }
    if (kind != "s|")
        return;
    const shell::Json designs = context_.settings.get("toneDesigns");
    if (!designs.is_object() || !designs.contains(name) || !designs.at(name).is_object())
        return;
    try {
        loadTone(sm::SynthPatch::fromJson(designs.at(name)));
    }
    catch (const std::exception& e) {
        // A stored value of the wrong kind: the tone being edited stays.
        setStatus(context_.translate("Gabim: {e}", {{"e", e.what()}}));
    }
}

std::vector<std::string> ToneGeneratorState::categoryMenu() const
{
    std::vector<std::string> items(sm::toneCategories.begin(), sm::toneCategories.end());
    if (!tone_.cat.empty() && std::find(items.begin(), items.end(), tone_.cat) == items.end())
        items.push_back(tone_.cat);
    return items;
}

void ToneGeneratorState::chooseCategory(const std::optional<std::string>& category)
{
    if (!open_)
        return;
    tone_.cat = category.value_or("");
    notify();
}

void ToneGeneratorState::surpriseTone()
{
    if (open_)
        loadTone(randomTones.next(surpriseCount));
}

shell::Outcome ToneGeneratorState::saveTone()
{
    if (!open_ || !inputs_.showToneNameDialog)
        return shell::Outcome::cancelled();
    const std::optional<ToneNameChoice> choice = inputs_.showToneNameDialog(saveRequest());
    if (!choice || !open_)
        return shell::Outcome::cancelled();
    const shell::Outcome stored = storeTone(choice->name, choice->category);
    if (!stored.ok()) {
        // The dialog stays open on the tone as it was.
        setStatus(context_.translate(stored.text, stored.params));
        return stored;
    }
    nameField_ = tone_.name;
    result_ = tone_.name;
    close();
    return stored;
}

ToneNameRequest ToneGeneratorState::saveRequest() const
{
    const shell::Json designs = context_.settings.get("toneDesigns");
    ToneNameRequest request;
    request.title = context_.translate("Ruaj tingullin e Tone Generator");
    request.initialName = toneName();
    if (designs.is_object())
        for (const auto& [name, entry] : designs.items())
            request.existingNames.insert(name);
    request.groupLabel = context_.translate("KATEGORIA");
    request.groups = sm::toneCategoryChoices(designs);
    if (!tone_.cat.empty())
        request.initialGroup = tone_.cat;
    request.noGroupLabel = context_.translate("Pa kategori");
    request.pathPrefix = {"Vex Synth", context_.translate("Biblioteka \"Vex Patches\"")};
    request.file = context_.settings.file().string();
    request.summary = {
        context_.translate("{n} oshilatorë, filtri, zarfi dhe FX/EQ e çdo OSC", {{"n", std::to_string(tone_.count)}}),
        context_.translate("Zërat dhe Glide: {g}", {{"g", tone_.voice.curve}}),
        context_.translate("Vendoset menjëherë te {p}", {{"p", inputs_.partName}}),
    };
    request.note =
        context_.translate("Del në qendër te \"Tingujt\" › biblioteka \"Vex Patches\", te familja e kategorisë.");
    return request;
}

shell::Outcome ToneGeneratorState::storeTone(const std::string& chosenName, const std::optional<std::string>& category)
{
    const std::string name = shell::trimmed(chosenName);
    if (name.empty())
        return shell::Outcome::cancelled();
    shell::Json designs = context_.settings.get("toneDesigns");
    if (!designs.is_object())
        designs = shell::Json::object();
    for (const auto& [other, entry] : designs.items())
        if (other != name && sm::patchKeyNumber(other) == sm::patchKeyNumber(name))
            return shell::Outcome::refused("Emri \"{n}\" nuk lejohet ose ekziston.", {{"n", name}});
    const shell::Json before = context_.settings.get("toneDesigns");
    sm::SynthPatch named = tone_.copy();
    named.name = name;
    named.cat = category.value_or("");
    designs[name] = named.toJson();
    context_.settings.set("toneDesigns", designs);
    if (!context_.settings.save()) {
        context_.settings.set("toneDesigns", before);
        return shell::Outcome::failed(
            "Gabim: {e}",
            {{"e", context_.translate("cilësimet nuk u ruajtën në {p}", {{"p", context_.settings.file().string()}})}});
    }
    tone_ = std::move(named);
    return shell::Outcome::done();
}

void ToneGeneratorState::close()
{
    if (!open_)
        return;
    open_ = false;
    if (previewTimer_ != 0) {
        context_.uiThread.cancel(previewTimer_);
        previewTimer_ = 0;
    }
    if (inputs_.hooks.loadTone)
        inputs_.hooks.loadTone(nullptr, std::nullopt);
    notify();
}

void ToneGeneratorState::setStatus(std::string text)
{
    status_ = std::move(text);
    notify();
}

} // namespace brovane::tone_generator
