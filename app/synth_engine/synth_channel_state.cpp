/*
 * Puts a part's controllers and held notes back to their starting state, and keeps the note groups
 * and note velocities. Group 0 stays with the main layer kind, and the rest are handed to other
 * kinds on request. A recorded velocity serves one take, after which the note counts as having
 * none.
 */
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
    // Every controller but the bank, the volume, the pan and the effects sends, which a reset keeps.
    const std::array<std::uint8_t, 128> start = startControllers();
    // Starts at 1 because 0 is the bank. Controller 11 goes back to 127, in step with the
    // expression of 1.0 above.
    for (std::size_t n = 1; n < controllers.size(); ++n)
        if (n != 7 && n != 10 && n != 32 && n != 91 && n != 93)
            controllers[n] = start[n];
}

void SynthChannelState::clearHeldNotes()
{
    arpNotes.clear();
    arpVelocities.fill(-1);
    for (auto& group : noteGroups) {
        group.heldNotes.clear();
        group.clearGlideSources();
    }
}

NoteGroup* SynthChannelState::findGroup(int layerKind)
{
    for (auto& group : noteGroups)
        if (group.inUse && group.layerKind == layerKind)
            return &group;
    return nullptr;
}

NoteGroup* SynthChannelState::groupOf(int layerKind)
{
    if (NoteGroup* found = findGroup(layerKind))
        return found;
    NoteGroup* free = nullptr;
    // Group 0 is never handed out here. Groups not in use go first, since taking an idle one wipes
    // the last note it still remembers for its old kind.
    for (std::size_t i = 1; i < noteGroups.size() && free == nullptr; ++i)
        if (!noteGroups[i].inUse)
            free = &noteGroups[i];
    for (std::size_t i = 1; i < noteGroups.size() && free == nullptr; ++i)
        if (noteGroups[i].idle())
            free = &noteGroups[i];
    if (free == nullptr)
        return nullptr;
    *free = NoteGroup{};
    free->inUse = true;
    free->layerKind = layerKind;
    return free;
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
