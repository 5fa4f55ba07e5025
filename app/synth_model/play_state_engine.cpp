// The play state's own reads and writes of the running engine, through the access its window link hands out.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/synth_play_state.h"

#include <cstddef>
#include <optional>

namespace brovane::synth_model {

// The cache is dropped before controllerResponse() is asked, so the engine is not handed the
// response held until now. Without an engine only the cache is cleared.
void SynthPlayState::reloadControllerResponse()
{
    m_controllerResponseCache.reset();
    if (auto engine = m_link.engine ? m_link.engine() : EngineAccess())
        engine->controllerResponse = controllerResponse();
}

// The state keeps the volume first, then it goes one of two ways: through changeEngineSettings
// when the link has it, otherwise straight into the engine. The closure holds its own copy of the
// number, so it stays valid after this method returns.
void SynthPlayState::setMasterVolume(double volume)
{
    setStateAndNotify([&] { masterVolume = volume; });
    if (m_link.changeEngineSettings)
        m_link.changeEngineSettings([volume](EngineSettings& s) { s.masterVolume = volume; });
    else if (auto engine = m_link.engine ? m_link.engine() : EngineAccess())
        engine->masterVolume = volume; // an engine nobody else renders
}

void SynthPlayState::pushScaleToEngine()
{
    auto engine = m_link.engine ? m_link.engine() : EngineAccess();
    if (engine == nullptr)
        return;
    for (std::size_t pc = 0; pc < 12; ++pc)
        engine->scaleCents[pc] = scaleCents[pc];
    // Comes after all twelve cents are written, so the retuning works from the complete new scale.
    engine->retuneVoices();
}

std::optional<int> SynthPlayState::engineBreathController(bool breathOnly) const
{
    // None has two meanings here: no engine, or breathOnly asked while the response has no active
    // breath.
    const auto engine = m_link.engine ? m_link.engine() : EngineAccess();
    if (!engine || (breathOnly && !engine->controllerResponse.breathActive()))
        return std::nullopt;
    return engine->controllerResponse.sourceController();
}

} // namespace brovane::synth_model
