#include "app/synth_window/mixer_actions.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/performance_map.h"
#include "app/synth_window/call_link.h"

#include <utility>

namespace brovane::synth_window {

namespace {

constexpr const char* busPresetsKey = "busPresets";
constexpr const char* stripPresetsKey = "fxPresets";

} // namespace

bool MixerActions::mounted() const
{
    return stillMounted(m_mounted);
}

void MixerActions::change(const std::function<void()>& step)
{
    changeThrough(m_links.change, step);
}

bool MixerActions::saveSettings()
{
    return m_links.saveSettings ? m_links.saveSettings() : m_context.settings.save();
}

std::optional<std::string> MixerActions::askText(const std::string& title, const std::string& initial)
{
    return callLink<std::optional<std::string>>(m_links.askText, title, initial);
}

bool MixerActions::engineOn() const
{
    return callLink<bool>(m_links.engineOn);
}

synth_model::EngineAccess MixerActions::engine() const
{
    return callLink<synth_model::EngineAccess>(m_links.engine);
}

void MixerActions::pushEffectsToEngine()
{
    callLink(m_links.pushEffectsToEngine);
}

void MixerActions::setMasterVolume(double volume)
{
    callLink(m_links.setMasterVolume, volume);
}

void MixerActions::applyPartVoiceGlide(int part, const synth_engine::VoiceGlideSettings& settings)
{
    callLink(m_links.applyPartVoiceGlide, part, settings);
}

std::vector<int> MixerActions::activePartIndexes() const
{
    return callLink<std::vector<int>>(m_links.activePartIndexes);
}

synth_engine::SynthSoundPtr MixerActions::partSound(int part) const
{
    return callLink<synth_engine::SynthSoundPtr>(m_links.partSound, part);
}

void MixerActions::setPartMono(int part, bool on)
{
    callLink(m_links.setPartMono, part, on);
}

void MixerActions::setPartVolume(int part, double value)
{
    callLink(m_links.setPartVolume, part, value);
}

void MixerActions::setPartPan(int part, double value)
{
    callLink(m_links.setPartPan, part, value);
}

void MixerActions::setPartCc(int part, int controller, int value)
{
    callLink(m_links.setPartCc, part, controller, value);
}

void MixerActions::openVoiceGlideDialog(int part, bool otherSettingsOnly)
{
    callLink(m_links.openVoiceGlideDialog, part, otherSettingsOnly);
}

void MixerActions::loadUpperPresetNamed(int part, const std::string& name)
{
    callLink(m_links.loadUpperPresetNamed, part, name);
}

void MixerActions::saveUpperPreset(int part)
{
    callLink(m_links.saveUpperPreset, part);
}

void MixerActions::openMixer()
{
    if (showMixerDialog)
        showMixerDialog();
}

std::vector<std::string> MixerActions::userBusPresetNames() const
{
    std::vector<std::string> names;
    const shell::Json stored = m_context.settings.get(busPresetsKey);
    if (!stored.is_object())
        return names;
    for (const auto& [name, preset] : stored.items())
        if (preset.is_object())
            names.push_back(name);
    return names;
}

std::optional<shell::Json> MixerActions::userBusPreset(const std::string& name) const
{
    const shell::Json stored = m_context.settings.get(busPresetsKey);
    if (!stored.is_object() || !stored.contains(name) || !stored[name].is_object())
        return std::nullopt;
    return stored[name];
}

void MixerActions::saveMasterBusPreset()
{
    const auto name = askText(tr("Emri i preset-it të Master Bus"), tr("Master Bus-i im"));
    if (!name || !mounted())
        return;
    auto& settings = m_context.settings;
    shell::Json stored = settings.get(busPresetsKey);
    if (!stored.is_object())
        stored = shell::Json::object();
    // An ordered map keeps the place of a name saved again.
    stored[*name] = m_effects.bus.toJson();
    settings.set(busPresetsKey, std::move(stored));
    saveSettings();
    change({});
}

void MixerActions::deleteMasterBusPreset(const std::string& name)
{
    auto& settings = m_context.settings;
    shell::Json stored = settings.get(busPresetsKey);
    if (!stored.is_object() || !stored.contains(name))
        return;
    stored.erase(name);
    settings.set(busPresetsKey, std::move(stored));
    saveSettings();
    change({});
}

shell::Json MixerActions::keepLockedEffects(const shell::Json& fx) const
{
    const auto& settings = m_context.settings;
    return synth_model::keepLockedEffects(fx, m_effects.toJson(), settings.getBool("synthLockReverb"),
                                          settings.getBool("synthLockDelay"));
}

void MixerActions::setLockReverb(bool on)
{
    m_context.settings.set("synthLockReverb", on);
    saveSettings();
    change({});
}

void MixerActions::setLockDelay(bool on)
{
    m_context.settings.set("synthLockDelay", on);
    saveSettings();
    change({});
}

void MixerActions::pushStripToEngine(int part)
{
    if (part < 0 || part >= partCount)
        return;
    if (auto e = engine())
        e->strips[static_cast<std::size_t>(synth_model::partChannel(part))].copyFrom(
            m_play.parts[static_cast<std::size_t>(part)].strip);
}

void MixerActions::updatePart(int part, const std::function<void(synth_model::SynthPart&)>& change)
{
    if (part < 0 || part >= partCount)
        return;
    auto& play = m_play;
    auto& p = play.parts[static_cast<std::size_t>(part)];
    const bool held = p.hold;
    this->change([&] { change(p); });
    if (held && !p.hold)
        play.releaseHeldNotes(part);
    if (m_links.pushPartToEngine)
        m_links.pushPartToEngine(part);
}

void MixerActions::saveStripFxPreset(int part)
{
    if (part < 0 || part >= partCount)
        return;
    const auto answer = askText(tr("Emri i preset-it FX"), tr("FX-i im"));
    if (!answer || !mounted())
        return;
    const std::string& name = *answer;
    shell::Json preset = m_play.parts[static_cast<std::size_t>(part)].strip.toJson();
    preset.erase("mute");
    preset.erase("solo");
    auto& settings = m_context.settings;
    shell::Json stored = settings.get(stripPresetsKey);
    if (!stored.is_object())
        stored = shell::Json::object();
    // A name already there keeps its place in the list.
    stored[name] = std::move(preset);
    settings.set(stripPresetsKey, std::move(stored));
    if (!saveSettings())
        return;
    change([&] { m_play.showStatus({"U ruajt preseti FX \"{n}\" (EQ + 3 Insert).", {{"n", name}}}); });
}

} // namespace brovane::synth_window
