#include "app/synth_engine/synth_channel_state.h"

namespace brovane::synth_engine {

void SynthChannelState::resetControllers()
{
    modWheel = 0;
    pitchBend = 0;
    channelPressure = 0;
    polyPressure.fill(0);
    expression = 1.0;
    sustainPedal = false;
    rpnMsb = rpnLsb = 127;
}

void SynthChannelState::clearHeldNotes()
{
    arpNotes.clear();
    arpVelocities.clear();
    for (auto& [kind, group] : noteGroups) {
        group.heldNotes.clear();
        group.glideSources.clear();
        group.glideSourceNotes.clear();
    }
}

int SynthChannelState::takeNoteVelocity(int note)
{
    if (!hasNoteVelocity(note))
        return 100;
    const int v = noteVelocities[static_cast<std::size_t>(note)];
    noteVelocities[static_cast<std::size_t>(note)] = -1;
    return v;
}

void SynthChannelState::setNoteVelocity(int note, int velocity)
{
    if (note >= 0 && note < 128)
        noteVelocities[static_cast<std::size_t>(note)] = velocity;
}

} // namespace brovane::synth_engine
