#include "app/synth_engine/published_sets.h"

#include "app/formats/gm_names.h"
#include "app/merge/set_sound_index.h"
#include "app/synth_engine/set_sound_source.h"

namespace brovane::synth_engine {

SynthEngineServices publishedSetServices()
{
    SynthEngineServices services;
    services.currentSoundIndexes = [] {
        return std::vector<merge::ResourceIndexPtr>{merge::currentSetSoundIndex(), merge::currentKstSoundIndex()};
    };
    services.openSetSoundSources = [] {
        return setSoundSourcesOf({merge::currentSetSoundIndex(), merge::currentKstSoundIndex()});
    };
    services.gmProgramForSoundName = formats::gmProgramForSoundName;
    return services;
}

} // namespace brovane::synth_engine
