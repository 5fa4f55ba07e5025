// The live page's layer strip and side column: what their controls call and what they show.
#include "app/synth_screen/synth_screen_state.h"

#include "app/synth_model/harmoniser.h"

#include <algorithm>

namespace brovane::synth_screen {

void SynthScreenState::tapLiveLayer(int part)
{
    if (part < 0 || part >= partCount)
        return;
    setStateAndNotify([&] {
        currentPart = part;
        auto& p = m_play.parts[static_cast<std::size_t>(part)];
        if (p.sound)
            p.on = !p.on;
    });
}

void SynthScreenState::setHarmonyLevel(double level)
{
    const double kept = std::clamp(level, 0.0, 1.0);
    changeEngineSettings([kept](synth_model::EngineSettings& s) { s.harmonyLevel = kept; });
    setStateAndNotify([&] { harmonyVolume = kept; });
}

void SynthScreenState::openMicroTuner()
{
    if (showMicroTuner)
        showMicroTuner();
}

std::string SynthScreenState::liveLayerShortLabel(int part)
{
    return part == lowerPart ? std::string("L") : "U" + std::to_string(part + 1);
}

std::string SynthScreenState::liveLayerSoundName(int part) const
{
    if (const auto sound = partSound(part))
        return sound->name;
    return tr("bosh");
}

bool SynthScreenState::liveLayerLit(int part) const
{
    const auto& p = m_play.parts[static_cast<std::size_t>(part)];
    return p.on && p.sound.has_value();
}

std::string SynthScreenState::transposeStepperText() const
{
    const int t = m_play.transposeSemitones;
    return t > 0 ? "+" + std::to_string(t) : std::to_string(t);
}

std::string SynthScreenState::microTunerButtonText() const
{
    if (microtunedNoteCount() > 0)
        return tr("MIKROTUNER · {s}", {{"s", m_play.scaleName}});
    return tr("MIKROTUNER");
}

std::string SynthScreenState::isoPadsButtonText() const
{
    if (m_isoPads.anyHeld())
        return tr("ISO PADS · {n}", {{"n", std::to_string(m_isoPads.held().size())}});
    return tr("ISO PADS");
}

std::vector<SynthScreenState::HarmonyChoice> SynthScreenState::liveHarmonyChoices() const
{
    std::vector<HarmonyChoice> choices;
    for (const auto& row : synth_model::factoryHarmonyPresets())
        choices.push_back({row.name, row.name});
    // harmonyPresetNames lists the factory ones first and leaves out user presets that a factory name hides.
    const auto names = m_play.harmonyPresetNames();
    for (std::size_t i = choices.size(); i < names.size(); ++i)
        choices.push_back({"★ " + names[i], names[i]});
    return choices;
}

std::optional<std::size_t> SynthScreenState::liveHarmonyChoiceIndex() const
{
    const auto choices = liveHarmonyChoices();
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].name == m_play.harmony.name)
            return i;
    return std::nullopt;
}

std::vector<SynthScreenState::IsoPartChoice> SynthScreenState::isoPartChoices() const
{
    std::vector<IsoPartChoice> choices;
    for (int part = 0; part < partCount; ++part) {
        const bool playable =
            m_partActions.partUsable(part) && m_play.parts[static_cast<std::size_t>(part)].sound.has_value();
        if (part != m_isoPads.part() && !playable)
            continue;
        std::string label = tr(partLabel(part));
        if (const auto sound = partSound(part))
            label += " · " + sound->name;
        choices.push_back({part, std::move(label)});
    }
    return choices;
}

} // namespace brovane::synth_screen
