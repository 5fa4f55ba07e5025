#pragma once
// What the program installs into the engine library, and the engine's answers through it, for the rooms that make
// engines or read the open sets' sources without driving an engine themselves.
#include "app/synth_engine/sound_source.h"

#include <functional>
#include <memory>
#include <string>

namespace brovane::synth_engine {

class SynthEngine;

struct SynthEngineServices {
    std::function<std::unique_ptr<SynthEngine>(const SoundSourceList& sources, int sampleRate)> makeEngine;
    // Without it the synth plays no set's Sounds.
    std::function<SoundSourceList()> openSetSoundSources;
    // Without it an address is accepted when an open set's source holds a Sound there.
    std::function<bool(int msb, int lsb, int program)> setSoundAccepts;
    // The General MIDI program that stands in for a set's Sound of that name; program 0 when none is installed.
    std::function<int(const std::string& soundName)> gmProgramForSoundName;
};

// Installed by the synth (and by tests); a reset clears it.
void installSynthEngineServices(SynthEngineServices services);

// The installed factory's engine, else this library's own.
std::unique_ptr<SynthEngine> makeSynthEngine(const SoundSourceList& sources, int sampleRate);
SoundSourceList openSetSoundSources();
bool setSoundAccepts(int msb, int lsb, int program);
int gmProgramForSoundName(const std::string& soundName);

} // namespace brovane::synth_engine
