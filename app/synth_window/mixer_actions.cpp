#include "app/synth_window/mixer_actions.h"
#include "app/synth_model/performance_map.h"

namespace brovane::synth_window {

namespace {

constexpr const char* busPresetsKey = "busPresets";
constexpr const char* stripPresetsKey = "fxPresets";

} // namespace

void MixerActions::openMixer()
{
    if (showMixerDialog)
        showMixerDialog();
}

std::vector<std::string> MixerActions::userBusPresetNames() const
{
    std::vector<std::string> names;
    const shell::Json stored = window_.context().settings.get(busPresetsKey);
    if (!stored.is_object())
        return names;
    for (const auto& [name, preset] : stored.items())
        if (preset.is_object())
            names.push_back(name);
    return names;
}

std::optional<shell::Json> MixerActions::userBusPreset(const std::string& name) const
{
    const shell::Json stored = window_.context().settings.get(busPresetsKey);
    if (!stored.is_object() || !stored.contains(name) || !stored[name].is_object())
        return std::nullopt;
    return stored[name];
}

void MixerActions::saveMasterBusPreset()
{
    const auto name = window_.askText(tr("Emri i preset-it të Master Bus"), tr("Master Bus-i im"));
    if (!name || !window_.mounted())
        return;
    auto& settings = window_.context().settings;
    shell::Json stored = settings.get(busPresetsKey);
    if (!stored.is_object())
        stored = shell::Json::object();
    // An ordered map keeps the place of a name saved again.
    stored[*name] = window_.performanceEffects.bus.toJson();
    settings.set(busPresetsKey, std::move(stored));
    window_.saveSettings();
    window_.setStateAndNotify({});
}

void MixerActions::deleteMasterBusPreset(const std::string& name)
{
    auto& settings = window_.context().settings;
    shell::Json stored = settings.get(busPresetsKey);
    if (!stored.is_object() || !stored.contains(name))
        return;
    stored.erase(name);
    settings.set(busPresetsKey, std::move(stored));
    window_.saveSettings();
    window_.setStateAndNotify({});
}

shell::Json MixerActions::keepLockedEffects(const shell::Json& fx) const
{
    const auto& settings = window_.context().settings;
    return synth_model::keepLockedEffects(fx, window_.performanceEffects.toJson(), settings.getBool("synthLockReverb"),
                                          settings.getBool("synthLockDelay"));
}

void MixerActions::setLockReverb(bool on)
{
    window_.context().settings.set("synthLockReverb", on);
    window_.saveSettings();
    window_.setStateAndNotify({});
}

void MixerActions::setLockDelay(bool on)
{
    window_.context().settings.set("synthLockDelay", on);
    window_.saveSettings();
    window_.setStateAndNotify({});
}

void MixerActions::pushStripToEngine(int part)
{
    if (part < 0 || part >= partCount)
        return;
    if (auto e = window_.engine())
        e->strips[static_cast<std::size_t>(synth_model::partChannel(part))].copyFrom(
            window_.play().parts[static_cast<std::size_t>(part)].strip);
}

void MixerActions::updatePart(int part, const std::function<void(synth_model::SynthPart&)>& change)
{
    if (part < 0 || part >= partCount)
        return;
    auto& play = window_.play();
    auto& p = play.parts[static_cast<std::size_t>(part)];
    const bool held = p.hold;
    window_.setStateAndNotify([&] { change(p); });
    if (held && !p.hold)
        play.releaseHeldNotes(part);
    window_.pushPartToEngine(part);
}

void MixerActions::saveStripFxPreset(int part)
{
    if (part < 0 || part >= partCount)
        return;
    const auto answer = window_.askText(tr("Emri i preset-it FX"), tr("FX-i im"));
    if (!answer || !window_.mounted())
        return;
    const std::string& name = *answer;
    shell::Json preset = window_.play().parts[static_cast<std::size_t>(part)].strip.toJson();
    preset.erase("mute");
    preset.erase("solo");
    auto& settings = window_.context().settings;
    shell::Json stored = settings.get(stripPresetsKey);
    if (!stored.is_object())
        stored = shell::Json::object();
    // A name already there keeps its place in the list.
    stored[name] = std::move(preset);
    settings.set(stripPresetsKey, std::move(stored));
    if (!window_.saveSettings())
        return;
    window_.setStateAndNotify([&] {
        window_.play().showStatus({"U ruajt preseti FX \"{n}\" (EQ + 3 Insert).", {{"n", name}}});
    });
}

} // namespace brovane::synth_window
