// Upper presets: one part's sound, FX, glide and tuning under a name in "trackPresets", loaded onto any part.
#include "app/shell/text_helpers.h"
#include "app/synth_model/performance_map.h"
#include "app/synth_screen/part_actions.h"

namespace brovane::synth_screen {

namespace {
using shell::Json;
using synth_model::partChannel;
using synth_window::partCount;
using synth_window::partLabel;
constexpr const char* upperPresetsKey = "trackPresets";
constexpr const char* kPresetSaved =
    "U ruajt Upper preset-i \"{n}\": tingulli, FX, glide, akordimi. Ngarkoje te çdo Upper tjetër.";
} // namespace

Json PartActions::upperPresetToJson(int part) const
{
    return synth_model::upperPresetToJson(m_play.parts.at(static_cast<std::size_t>(part)),
                                          m_links.partSound(part).get());
}

bool PartActions::applyUpperPreset(int part, const Json& preset)
{
    if (part < 0 || part >= partCount)
        return false;
    const auto id = synth_model::textAt(preset, "id");
    auto sound = m_links.findSound(id);
    const bool found = sound != nullptr;
    m_play.allNotesOff();
    auto& p = m_play.parts[static_cast<std::size_t>(part)];
    m_links.change([&] {
        if (found) {
            setPartSound(part, std::move(sound));
            p.on = true;
        }
        synth_model::readUpperPresetSettings(p, preset);
    });
    m_links.sendToPort({0xB0 | partChannel(part), 7, p.vol});
    m_links.sendToPort({0xB0 | partChannel(part), 10, p.pan});
    m_links.pushPart(part);
    return found || !id;
}

void PartActions::loadUpperPresetNamed(int part, const std::string& name)
{
    const Json stored = m_context.settings.get(upperPresetsKey);
    if (part < 0 || part >= partCount || !stored.is_object() || !stored.contains(name))
        return;
    const bool whole = applyUpperPreset(part, stored[name].is_object() ? stored[name] : Json::object());
    m_links.change([&] {
        const shell::TextParams params{{"p", partLabel(part)}, {"n", name}};
        m_play.showStatus(
            whole ? synth_model::StatusText{"{p}: u ngarkua Upper preset-i \"{n}\".", params}
                  : synth_model::StatusText{
                        "{p}: u ngarkuan FX dhe glide nga \"{n}\", por tingulli i tij s'gjendet më te libraria.",
                        params});
    });
}

void PartActions::saveUpperPreset(int part, const synth_model::SynthPlayState::AskName& askName)
{
    if (part < 0 || part >= partCount || !askName)
        return;
    const auto sound = m_links.partSound(part);
    askName(tr("Emri i Upper preset-it"), sound ? sound->name : partLabel(part),
            [this, alive = m_alive, part](std::optional<std::string> answer) {
                const auto m = alive.lock();
                const std::string name = answer ? shell::trimmed(*answer) : std::string();
                if (!m || !*m || name.empty())
                    return;
                Json stored = m_context.settings.get(upperPresetsKey);
                if (!stored.is_object())
                    stored = Json::object();
                stored[name] = upperPresetToJson(part);
                m_context.settings.set(upperPresetsKey, std::move(stored));
                // A failed write shows its error instead; the preset stays in memory for the next save.
                if (!m_links.saveSettings())
                    return;
                m_links.change([&] { m_play.showStatus({kPresetSaved, {{"n", name}}}); });
            });
}

void PartActions::saveUpperPreset(int part)
{
    if (!m_services.askText || !m_links.askText)
        return;
    saveUpperPreset(part, [this](const std::string& title, const std::string& proposal,
                                 std::function<void(std::optional<std::string>)> answer) {
        answer(m_links.askText(title, proposal));
    });
}

} // namespace brovane::synth_screen
