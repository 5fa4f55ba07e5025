// The window's side of the mixer's channel strips: what reaches the running synth, and the two presets a strip
// saves.
#include "app/synth_screen/synth_screen_state.h"

namespace brovane::synth_screen {

using shell::Json;

namespace {
constexpr const char* stripPresetsKey = "fxPresets";
}

void SynthScreenState::pushStripToEngine(int part)
{
    if (part < 0 || part >= partCount)
        return;
    if (auto e = engine())
        e->strips[static_cast<std::size_t>(synth_model::partChannel(part))].copyFrom(
            play_.parts[static_cast<std::size_t>(part)].strip);
}

void SynthScreenState::updatePart(int part, const std::function<void(synth_model::SynthPart&)>& change)
{
    if (part < 0 || part >= partCount)
        return;
    auto& p = play_.parts[static_cast<std::size_t>(part)];
    const bool held = p.hold;
    setStateAndNotify([&] { change(p); });
    if (held && !p.hold)
        play_.releaseHeldNotes(part);
    pushPartToEngine(part);
}

void SynthScreenState::saveStripFxPreset(int part)
{
    if (part < 0 || part >= partCount)
        return;
    const auto answer = askText(tr("Emri i preset-it FX"), tr("FX-i im"));
    if (!answer || !mounted())
        return;
    const std::string& name = *answer;
    Json preset = play_.parts[static_cast<std::size_t>(part)].strip.toJson();
    preset.erase("mute");
    preset.erase("solo");
    Json stored = context_.settings.get(stripPresetsKey);
    if (!stored.is_object())
        stored = Json::object();
    // A name already there keeps its place in the list.
    stored[name] = std::move(preset);
    context_.settings.set(stripPresetsKey, std::move(stored));
    if (!saveSettings())
        return;
    setStateAndNotify([&] { play_.showStatus({"U ruajt preseti FX \"{n}\" (EQ + 3 Insert).", {{"n", name}}}); });
}

void SynthScreenState::saveUpperPreset(int part)
{
    if (!services_.askText)
        return;
    saveUpperPreset(
        part, [this](const std::string& title, const std::string& proposal,
                     std::function<void(std::optional<std::string>)> answer) { answer(askText(title, proposal)); });
}

} // namespace brovane::synth_screen
