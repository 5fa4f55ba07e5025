#pragma once
// The General MIDI drum kit that stands in for a keyboard Drum Kit, chosen by its name.
#include <string>

namespace brovane::formats {

// The kit of the first name rule that matches (brush 40; jazz, lounge, cool 32; orch 48; sfx, fx 56; 808, 909,
// analog, hip, rap, tr- 25; elec, dance, techno, trance, house, club, disco 24; power, rock, gate 16; room 8;
// standard, std, pop, funk, studio, real, vintage 0), case-insensitive and at the start of a word; else the given
// kit when it is a General MIDI kit (0, 8, 16, 24, 25, 32, 40, 48, 56), else 0.
int gmDrumKitForName(const std::string& name, int kit);

} // namespace brovane::formats
