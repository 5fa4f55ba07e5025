#pragma once
// What the engine reads of the sets the screens opened: the Pa4X set and the Pa5X KST they published
// (merge::publishSetSoundIndex, merge::publishKstSoundIndex), and a set Sound's General MIDI stand-in by its name.
#include "app/synth_engine/synth_engine.h"

namespace brovane::synth_engine {

// The services the program installs, so the engine never links the screens that open the sets.
SynthEngineServices publishedSetServices();

} // namespace brovane::synth_engine
