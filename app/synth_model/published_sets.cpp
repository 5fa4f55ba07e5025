/*
 * Joins the sets published by the screens to the engine, which receives them as callbacks in a
 * services struct.
 */
#include "app/synth_model/published_sets.h"

#include "app/formats/gm_names.h"
#include "app/merge/set_sound_index.h"
#include "app/synth_model/set_sound_source.h"

namespace brovane::synth_model {

std::vector<merge::ResourceIndexPtr> currentSoundIndexes()
{
    return {merge::currentSetSoundIndex(), merge::currentKstSoundIndex()};
}

synth_engine::SynthEngineServices publishedSetServices()
{
    synth_engine::SynthEngineServices services;
    // The indexes are looked up on each call, not when the struct is made, so a set published
    // later is found without installing the services again.
    services.openSetSoundSources = [] { return synth_engine::setSoundSourcesOf(currentSoundIndexes()); };
    services.gmProgramForSoundName = formats::gmProgramForSoundName;
    return services;
}

} // namespace brovane::synth_model
