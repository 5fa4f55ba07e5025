/*
 * Copies levels and effects between settings records and the engine, and brings the engine up to
 * date for whoever holds the guard's mutex. The newest settings are applied first, then the queued
 * messages, so notes start under the levels last chosen.
 */
#include "app/synth_model/engine_access.h"

#include "app/synth_engine/synth_engine.h"

namespace brovane::synth_model {

EngineSettings EngineSettings::of(const synth_engine::SynthEngine& engine)
{
    EngineSettings settings;
    settings.masterVolume = engine.masterVolume;
    settings.harmonyLevel = engine.harmonyLevel;
    settings.isoPadLevel = engine.isoPadLevel;
    settings.effects.copyFrom(engine.effects);
    return settings;
}

void EngineSettings::applyTo(synth_engine::SynthEngine& engine) const
{
    engine.masterVolume = masterVolume;
    engine.harmonyLevel = harmonyLevel;
    engine.isoPadLevel = isoPadLevel;
    engine.effects.copyFrom(effects);
}

EngineGuard::EngineGuard(synth_engine::SynthEngine& engine) : m_engine(engine)
{
    // A queued record holds at most four bytes, so draining never has to grow this buffer.
    m_scratch.reserve(8);
    // The engine's settings as it was made are the first record, already taken.
    auto first = std::make_unique<Published>(Published{EngineSettings::of(engine), 0});
    // The pointer stays valid after the move below, since only ownership moves, not the record.
    m_newest.store(first.get(), std::memory_order_release);
    m_published.push_back(std::move(first));
}

void EngineGuard::applyQueued()
{
    applySettings();
    m_ring.drain(m_scratch, [this](const std::vector<std::uint8_t>& message) { m_engine.handleMidi(message); });
}

void EngineGuard::applySettings()
{
    const Published* newest = m_newest.load(std::memory_order_acquire);
    if (newest->generation == m_taken.load(std::memory_order_relaxed))
        return;
    newest->settings.applyTo(m_engine);
    // Stored only after the copy: once the UI sees this generation it may free every older record.
    m_taken.store(newest->generation, std::memory_order_release);
}

} // namespace brovane::synth_model
