// The controller values of a keyboard part and how they reach the renderer.
#include "app/synth_model/synth_play_state.h"

#include <algorithm>

namespace brovane::synth_model {

const ControllerValues& defaultPartControllers()
{
    // The sends to the master effects start where General MIDI puts them (reverb 40, chorus 0), so that the
    // effects presets are heard on a part nobody has set up; the delay send starts closed.
    static const ControllerValues values{{74, 64}, {71, 64}, {73, 64}, {75, 64}, {79, 64},
                                         {72, 64}, {91, 40}, {93, 0},  {94, 0},  {1, 0}};
    return values;
}

int SynthPart::controller(int number, int missing) const
{
    const auto found = std::find_if(cc.begin(), cc.end(), [number](const auto& e) { return e.first == number; });
    return found == cc.end() ? missing : found->second;
}

void SynthPart::setController(int number, int value)
{
    const int kept = std::clamp(value, 0, 127);
    const auto found = std::find_if(cc.begin(), cc.end(), [number](const auto& e) { return e.first == number; });
    if (found == cc.end())
        cc.emplace_back(number, kept);
    else
        found->second = kept;
}

ControllerValues SynthPart::controllerMap() const
{
    SynthPart copy;
    copy.cc = cc;
    const int glide = std::clamp(voice.glide, 0, 127);
    copy.setController(5, glide);
    copy.setController(65, glide == 0 ? 0 : 127);
    copy.setController(68, voice.legato ? 127 : 0);
    copy.setController(voice.mono ? 126 : 127, 0);
    return copy.cc;
}

} // namespace brovane::synth_model
