#pragma once
// The pilot keyboard's notes as the players read them: whatever the channel, a note-on above velocity 0 starts a
// note, a note-off or a note-on at velocity 0 ends it; shorter messages are ignored.
#include "app/devices/midi_in.h"

namespace brovane::viewers {

// True when the message was a note and went to one of the two.
template <typename On, typename Off> bool dispatchPilotNote(const devices::MidiMessage& message, On&& on, Off&& off)
{
    if (message.size() < 3)
        return false;
    const int kind = message[0] & 0xF0;
    if (kind == 0x90 && message[2] > 0)
        on(message[1], message[2]);
    else if (kind == 0x80 || kind == 0x90)
        off(message[1]);
    else
        return false;
    return true;
}

} // namespace brovane::viewers
