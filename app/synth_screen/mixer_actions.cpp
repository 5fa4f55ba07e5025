// The synth mixer's actions on the window: showing the dialog, and the user's Master Bus presets in the settings.
#include "app/shell/text_helpers.h"
#include "app/synth_screen/synth_screen_state.h"

namespace brovane::synth_screen {

namespace {

constexpr const char* busPresetsKey = "busPresets";

} // namespace

void SynthScreenState::openMixer()
{
    if (showMixerDialog)
        showMixerDialog();
}

std::optional<std::string> SynthScreenState::askText(const std::string& title, const std::string& initial)
{
    if (!services_.askText)
        return std::nullopt;
    const auto answer = services_.askText(title, initial);
    if (!answer)
        return std::nullopt;
    std::string name = shell::trimmed(*answer);
    if (name.empty())
        return std::nullopt;
    return name;
}

std::vector<std::string> SynthScreenState::userBusPresetNames() const
{
    std::vector<std::string> names;
    const shell::Json stored = context_.settings.get(busPresetsKey);
    if (!stored.is_object())
        return names;
    for (const auto& [name, preset] : stored.items())
        if (preset.is_object())
            names.push_back(name);
    return names;
}

std::optional<shell::Json> SynthScreenState::userBusPreset(const std::string& name) const
{
    const shell::Json stored = context_.settings.get(busPresetsKey);
    if (!stored.is_object() || !stored.contains(name) || !stored[name].is_object())
        return std::nullopt;
    return stored[name];
}

void SynthScreenState::saveMasterBusPreset()
{
    const auto name = askText(tr("Emri i preset-it të Master Bus"), tr("Master Bus-i im"));
    if (!name || !mounted())
        return;
    shell::Json stored = context_.settings.get(busPresetsKey);
    if (!stored.is_object())
        stored = shell::Json::object();
    // An ordered map keeps the place of a name saved again.
    stored[*name] = performanceEffects.bus.toJson();
    context_.settings.set(busPresetsKey, std::move(stored));
    saveSettings();
    setStateAndNotify({});
}

void SynthScreenState::deleteMasterBusPreset(const std::string& name)
{
    shell::Json stored = context_.settings.get(busPresetsKey);
    if (!stored.is_object() || !stored.contains(name))
        return;
    stored.erase(name);
    context_.settings.set(busPresetsKey, std::move(stored));
    saveSettings();
    setStateAndNotify({});
}

} // namespace brovane::synth_screen
