#pragma once
// What the engine reads of the sets the screens opened: the Pa4X set and the Pa5X KST they published
// (merge::publishSetSoundIndex, merge::publishKstSoundIndex), and a set Sound's General MIDI stand-in by its name.
#include "app/merge/resource_index.h"
#include "app/synth_engine/synth_engine_services.h"

#include <vector>

namespace brovane::synth_model {

// The index of the open Pa4X set and of the open Pa5X KST whose Sounds the synth plays, in that order; either may be
// null.
std::vector<merge::ResourceIndexPtr> currentSoundIndexes();

// The services the program installs, so the engine never links the screens that open the sets: its set sources are
// made from currentSoundIndexes.
synth_engine::SynthEngineServices publishedSetServices();

} // namespace brovane::synth_model
