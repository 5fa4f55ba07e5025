#include "app/tone_generator/tone_generator_state.h"

#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"
#include "app/shell/unsaved_work.h"
#include "app/shell/user_error.h"
#include "app/synth_model/factory_tones.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/tone_categories.h"
#include "app/synth_model/tone_sound_font.h"

#include <algorithm>
#include <exception>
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
    : context_(context), m_inputs(std::move(inputs)), m_tone(startingTone(m_inputs.startTone)),
      m_nameField(m_tone.name), m_preview(context.uiThread, sm::tonePreviewDelay)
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
    if (text != m_nameField)
        m_edited = true;
    m_nameField = std::move(text);
}

std::string ToneGeneratorState::toneName() const
{
    return sm::toneNameFrom(m_nameField);
}

void ToneGeneratorState::update(const std::function<void(sm::SynthPatch&)>& change)
{
    if (!open_)
        return;
    change(m_tone);
    m_edited = true;
    notify();
    schedulePreview();
}

void ToneGeneratorState::report(const shell::Outcome& outcome)
{
    if (outcome.kind != shell::OutcomeKind::cancelled && !outcome.text.empty())
        setStatus(context_.translate(outcome.text, outcome.params));
}

void ToneGeneratorState::setOscillatorCount(int count)
{
    update([&](sm::SynthPatch& tone) {
        tone.count = std::clamp(count, 1, sm::SynthPatch::oscillatorSlots);
        sm::SynthOscillator& last = tone.oscillators[static_cast<std::size_t>(tone.count - 1)];
        if (!last.on || last.level == 0) {
            last.on = true;
            if (last.level == 0)
                last.level = 0.5;
        }
        selectedGroup = std::min(selectedGroup, (tone.count - 1) / 3);
    });
}

void ToneGeneratorState::schedulePreview()
{
    if (open_)
        m_preview.schedule([this] { pushPreview(); });
}

void ToneGeneratorState::pushPreview()
{
    if (!open_)
        return;
    const shell::Outcome pushed = sm::pushTonePreview(m_inputs.hooks, m_tone, m_inputs.sampleResolver);
    if (!pushed.ok() && open_)
        setStatus(context_.translate(pushed.text, pushed.params));
}

void ToneGeneratorState::loadTone(const sm::SynthPatch& tone)
{
    update([&](sm::SynthPatch& edited) {
        edited = tone.copy();
        m_nameField = edited.name;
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
        setStatus(context_.translate("Gabim: {e}", {{"e", shell::userErrorTextIn(context_.translator.language(), e)}}));
    }
}

std::vector<std::string> ToneGeneratorState::categoryMenu() const
{
    std::vector<std::string> items(sm::toneCategories.begin(), sm::toneCategories.end());
    if (!m_tone.cat.empty() && std::find(items.begin(), items.end(), m_tone.cat) == items.end())
        items.push_back(m_tone.cat);
    return items;
}

void ToneGeneratorState::chooseCategory(const std::optional<std::string>& category)
{
    if (!open_)
        return;
    if (m_tone.cat != category.value_or(""))
        m_edited = true;
    m_tone.cat = category.value_or("");
    notify();
}

void ToneGeneratorState::surpriseTone()
{
    if (open_)
        loadTone(randomTones.next(surpriseCount));
}

shell::Outcome ToneGeneratorState::saveTone()
{
    if (!open_ || !m_inputs.showToneNameDialog)
        return shell::Outcome::cancelled();
    const std::optional<ToneNameChoice> choice = m_inputs.showToneNameDialog(
        sm::toneSaveOffer(m_tone, m_nameField, context_.settings, m_inputs.partName, context_.translator));
    if (!choice || !open_)
        return shell::Outcome::cancelled();
    const shell::Outcome stored = sm::storeToneDesign(context_.settings, m_tone, choice->name, choice->category);
    if (!stored.ok()) {
        // The dialog stays open on the tone as it was.
        setStatus(context_.translate(stored.text, stored.params));
        return stored;
    }
    m_nameField = m_tone.name;
    m_result = m_tone.name;
    close();
    return stored;
}

void ToneGeneratorState::exportSoundFont()
{
    if (!open_)
        return;
    // The user says where the file goes; a closed picker exports nothing.
    const auto folder = context_.fileDialogs.pickFolder(context_.translate("Ku të eksportohet tingulli (.sf2)?"));
    if (!folder || !open_)
        return;
    const std::weak_ptr<bool> alive = alive_;
    sm::exportToneSoundFont(context_.tasks, m_tone, m_nameField, *folder, [this, alive](const shell::Outcome& outcome) {
        if (alive.expired() || !open_)
            return;
        setStatus(context_.translate(outcome.text, outcome.params));
    });
}

bool ToneGeneratorState::closeAsked()
{
    if (!open_)
        return true;
    if (m_edited) {
        shell::UnsavedWorkButtons buttons;
        if (!m_inputs.showToneNameDialog)
            buttons.save.reset();
        const shell::UnsavedWorkQuestion question = shell::unsavedWorkQuestion(
            "toneUnsaved", "Tingulli \"{n}\" ka ndryshime që s'janë ruajtur. Nëse mbyll tani, ato humbasin.",
            {{"n", toneName()}}, std::move(buttons));
        switch (question.ask(context_.interaction)) {
        case shell::UnsavedAnswer::cancel:
            return false;
        case shell::UnsavedAnswer::save:
            // A cancelled or failed save keeps the dialog open on the tone.
            saveTone();
            return !open_;
        case shell::UnsavedAnswer::discard:
            break;
        }
    }
    close();
    return true;
}

void ToneGeneratorState::close()
{
    if (!open_)
        return;
    open_ = false;
    m_preview.cancel();
    if (m_inputs.hooks.loadTone)
        m_inputs.hooks.loadTone(nullptr, std::nullopt);
    notify();
}

void ToneGeneratorState::setStatus(std::string text)
{
    m_status = std::move(text);
    notify();
}

} // namespace brovane::tone_generator
