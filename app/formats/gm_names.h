// General MIDI programs and drum kits guessed from the name of a keyboard sound, for the places that must play a
// keyboard sound on a General MIDI synth.
#pragma once

#include <optional>
#include <string_view>

namespace brovane::formats {

// The program of the first of the priority name rules that matches the name (case aside, words matched from their
// start), -1 when that first match is the pad rule (the caller picks a pad), none when no rule matches.
std::optional<int> gmPriorityProgram(std::string_view name);

// The General MIDI program that stands in for a keyboard Sound of that name: the priority rules first (their pad
// rule gives 89), then the ordered sound-name rules of the General MIDI families, else 0.
int gmProgramForSoundName(std::string_view name);

// The General MIDI kit of the first drum kit name rule that matches (brush 40; jazz, lounge, cool 32; orch 48;
// sfx, fx 56; 808, 909, analog, hip, rap, tr- 25; elec, dance, techno, trance, house, club, disco 24; power, rock,
// gate 16; room 8; standard, std, pop, funk, studio, real, vintage 0), else the given program when it is one of the
// General MIDI kits 0, 8, 16, 24, 25, 32, 40, 48, 56, else 0.
int gmDrumKitForName(std::string_view name, int program);

} // namespace brovane::formats
