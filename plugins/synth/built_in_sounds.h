#pragma once
// The nine sounds every library holds: eight looped single-cycle oscillators and a synthesised drum machine.

#include "plugins/synth/library.h"

#include <string>
#include <vector>

namespace brovane::plugins::synth {

inline constexpr std::int32_t oscillatorBank = 16128;
inline constexpr const char* oscillatorSource = "Brovane Synth (oscilator)";
inline constexpr const char* drumMachineSource = "Brovane Synth (drum machine)";

// Appends the eight oscillator sounds and the drum machine (last), with their one shared buffer.
void addBuiltInSounds(Library& library);
// Appends one 2049-sample cycle to `buffer` and its sound to `library`. The zone's sample pointer is left for the
// caller to set once the buffer has stopped growing.
void addOscillatorSound(Library& library, SampleBuffer& buffer, const std::string& name, int program, int waveform,
                        float attack, float decay, float sustain, float release);
// Appends one drum stretch (normalised, closed by one 0) and one zone per key to `drum`.
void addDrumZones(SampleBuffer& buffer, LibrarySound& drum, const std::vector<int>& keys,
                  const std::vector<float>& samples);
// One drum of kind 0..10 at 48000 Hz; `parameter` is a frequency or the shaker's decay.
std::vector<float> synthesizeDrum(int kind, float parameter);

} // namespace brovane::plugins::synth
