// The ISO PADS dialog's part list over the window's iso state.
#include "app/synth_screen/synth_screen_state.h"

namespace brovane::synth_screen {

// The part already chosen as isoPart is listed even when it is unusable or has no sound, so the
// current choice never vanishes from the list.
std::vector<SynthScreenState::IsoPartChoice> SynthScreenState::isoPartChoices() const
{
    std::vector<IsoPartChoice> choices;
    for (int part = 0; part < partCount; ++part) {
        const bool playable = partUsable(part) && m_play.parts[static_cast<std::size_t>(part)].sound.has_value();
        // With isoPart at 2, an empty part 2 stays and an empty part 3 goes.
        if (part != isoPart && !playable)
            continue;
        std::string label = tr(partLabel(part));
        if (const auto sound = partSound(part))
            label += " · " + sound->name;
        choices.push_back({part, std::move(label)});
    }
    return choices;
}

} // namespace brovane::synth_screen
