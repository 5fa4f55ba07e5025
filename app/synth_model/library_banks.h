#pragma once
// The sound banks of the synth's library that are loaded; empty until the library loader fills it.
#include "app/synth_engine/sound_source.h"

namespace brovane::synth_model {

synth_engine::SoundSourceList loadedLibraryBanks();
void setLoadedLibraryBanks(synth_engine::SoundSourceList banks);

} // namespace brovane::synth_model
