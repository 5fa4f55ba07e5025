// The mixer strip's Upper preset save, asked through the window's own text prompt.
#include "app/synth_screen/synth_screen_state.h"

namespace brovane::synth_screen {

void SynthScreenState::saveUpperPreset(int part)
{
    if (!m_services.askText)
        return;
    saveUpperPreset(
        part, [this](const std::string& title, const std::string& proposal,
                     std::function<void(std::optional<std::string>)> answer) { answer(askText(title, proposal)); });
}

} // namespace brovane::synth_screen
