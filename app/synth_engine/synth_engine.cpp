#include "app/synth_engine/synth_engine.h"

namespace brovane::synth_engine {
namespace {
SynthEngineServices& services()
{
    static SynthEngineServices installed;
    return installed;
}
} // namespace

void installSynthEngineServices(SynthEngineServices s)
{
    services() = std::move(s);
}

std::unique_ptr<SynthEngine> makeSynthEngine(const SoundSourceList& sources, int sampleRate)
{
    return services().makeEngine ? services().makeEngine(sources, sampleRate) : nullptr;
}

SoundSourceList openSetSoundSources()
{
    return services().openSetSoundSources ? services().openSetSoundSources() : SoundSourceList{};
}

bool setSoundAccepts(int msb, int lsb, int program)
{
    return services().setSoundAccepts ? services().setSoundAccepts(msb, lsb, program) : false;
}

} // namespace brovane::synth_engine
