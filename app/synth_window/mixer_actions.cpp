/*
 * Carries the mixer's edits between the window's play state, the stored settings and the running
 * synth. Presets live in two settings objects keyed by name: a save or delete reads the whole
 * object, changes one entry, writes it back, saves and then notifies the window. Part edits go to
 * the play state first and are pushed to the engine from there, so the play state is the source
 * and the engine holds a copy. Part indexes are checked before use, and an index out of range does
 * nothing.
 */
#include "app/synth_window/mixer_actions.h"
#include "app/synth_engine/synth_engine.h"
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
    const shell::Json stored = m_window.context().settings.get(busPresetsKey);
    if (!stored.is_object())
        return names;
    // Entries that are not objects are skipped here and refused in userBusPreset, so each name
    // listed can also be loaded.
    for (const auto& [name, preset] : stored.items())
        if (preset.is_object())
            names.push_back(name);
    return names;
}

std::optional<shell::Json> MixerActions::userBusPreset(const std::string& name) const
{
    const shell::Json stored = m_window.context().settings.get(busPresetsKey);
    if (!stored.is_object() || !stored.contains(name) || !stored[name].is_object())
        return std::nullopt;
    return stored[name];
}

void MixerActions::saveMasterBusPreset()
{
    const auto name = m_window.askText(tr("Emri i preset-it të Master Bus"), tr("Master Bus-i im"));
    // The window may close while the question is open, so it is asked again before its settings
    // are touched. A cancelled or blank answer arrives here as no name.
    if (!name || !m_window.mounted())
        return;
    auto& settings = m_window.context().settings;
    shell::Json stored = settings.get(busPresetsKey);
    if (!stored.is_object())
        stored = shell::Json::object();
    // An ordered map keeps the place of a name saved again.
    stored[*name] = m_window.performanceEffects.bus.toJson();
    settings.set(busPresetsKey, std::move(stored));
    // The result is not needed: after a failed write the preset is still in memory, and the empty
    // state change below shows it without replacing the failure message.
    m_window.saveSettings();
    m_window.setStateAndNotify({});
}

void MixerActions::deleteMasterBusPreset(const std::string& name)
{
    auto& settings = m_window.context().settings;
    shell::Json stored = settings.get(busPresetsKey);
    // Leaving here for an unknown name avoids both a write and a page update.
    if (!stored.is_object() || !stored.contains(name))
        return;
    stored.erase(name);
    settings.set(busPresetsKey, std::move(stored));
    m_window.saveSettings();
    m_window.setStateAndNotify({});
}

shell::Json MixerActions::keepLockedEffects(const shell::Json& fx) const
{
    const auto& settings = m_window.context().settings;
    return synth_model::keepLockedEffects(fx, m_window.performanceEffects.toJson(), settings.getBool("synthLockReverb"),
                                          settings.getBool("synthLockDelay"));
}

void MixerActions::setLockReverb(bool on)
{
    // Only the flag is stored. The current effects stay as they are, and the lock counts when
    // keepLockedEffects next merges a set of effects.
    m_window.context().settings.set("synthLockReverb", on);
    m_window.saveSettings();
    m_window.setStateAndNotify({});
}

void MixerActions::setLockDelay(bool on)
{
    m_window.context().settings.set("synthLockDelay", on);
    m_window.saveSettings();
    m_window.setStateAndNotify({});
}

void MixerActions::pushStripToEngine(int part)
{
    if (part < 0 || part >= partCount)
        return;
    // The engine orders its strips by MIDI channel, not by part, hence partChannel for the index.
    // With no engine running nothing is copied, and the values remain in the play state.
    if (auto e = m_window.engine())
        e->strips[static_cast<std::size_t>(synth_model::partChannel(part))].copyFrom(
            m_window.play().parts[static_cast<std::size_t>(part)].strip);
}

void MixerActions::updatePart(int part, const std::function<void(synth_model::SynthPart&)>& change)
{
    if (part < 0 || part >= partCount)
        return;
    auto& play = m_window.play();
    auto& p = play.parts[static_cast<std::size_t>(part)];
    // Read before the change, because letting go of notes depends on hold going from on to off; a
    // part whose hold was already off releases nothing.
    const bool held = p.hold;
    m_window.setStateAndNotify([&] { change(p); });
    if (held && !p.hold)
        play.releaseHeldNotes(part);
    m_window.pushPartToEngine(part);
}

void MixerActions::saveStripFxPreset(int part)
{
    if (part < 0 || part >= partCount)
        return;
    const auto answer = m_window.askText(tr("Emri i preset-it FX"), tr("FX-i im"));
    if (!answer || !m_window.mounted())
        return;
    const std::string& name = *answer;
    shell::Json preset = m_window.play().parts[static_cast<std::size_t>(part)].strip.toJson();
    // Mute and solo describe the current mix rather than the strip's sound, so the stored preset
    // carries neither.
    preset.erase("mute");
    preset.erase("solo");
    auto& settings = m_window.context().settings;
    shell::Json stored = settings.get(stripPresetsKey);
    if (!stored.is_object())
        stored = shell::Json::object();
    // A name already there keeps its place in the list.
    stored[name] = std::move(preset);
    settings.set(stripPresetsKey, std::move(stored));
    // saveSettings has already shown the failure; going on would cover it with the success text.
    // The preset stays in the settings in memory.
    if (!m_window.saveSettings())
        return;
    m_window.setStateAndNotify([&] {
        m_window.play().showStatus({"U ruajt preseti FX \"{n}\" (EQ + 3 Insert).", {{"n", name}}});
    });
}

} // namespace brovane::synth_window
