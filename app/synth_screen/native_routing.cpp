// The window's side of the outside engine's own routing: the snapshot of what the table depends on, taken from the
// window, and the slot lookup the session describes the part sounds with.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_screen/synth_screen_state.h"

#include <algorithm>
#include <tuple>

namespace brovane::synth_screen {

bool SynthScreenState::routingBlocked()
{
    const auto& p = m_play;
    return !mounted() || !engineOn() || !m_pageShown || m_partActions.toneGeneratorOpen() || p.harmonyScaleScan ||
           p.scaleScan || p.blockOutOfScale || p.writeHarmonyArmed || p.controllerLearn != nullptr ||
           p.harmony.isActive();
}

const std::vector<std::uint8_t>* SynthScreenState::buildRoutingTable()
{
    RoutingCache& cache = *m_routing;
    synth_model::RoutingSnapshot& shot = cache.shot;
    shot.blocked = routingBlocked();
    if (shot.blocked)
        return nullptr;
    const synth_model::SynthMidiMap& map = m_play.midiMap();
    for (int c = 0; c < 16; ++c)
        shot.autoChannel[static_cast<std::size_t>(c)] = map.roleOf(c) == "auto";
    const auto& response = m_play.controllerResponse();
    if (cache.response != response) {
        cache.response = response;
        cache.velocityKeys.fill(std::nullopt);
        for (int v = 0; v < 128; ++v)
            shot.pressure[static_cast<std::size_t>(v)] =
                static_cast<std::uint8_t>(std::clamp(response.shapeAftertouch(v), 0, 127));
    }
    const int settingsOffset = m_play.settingsNoteOffset();
    for (int p = 0; p < partCount; ++p) {
        const synth_model::SynthPart& part = m_play.parts[static_cast<std::size_t>(p)];
        synth_model::RoutingPart& r = shot.parts[static_cast<std::size_t>(p)];
        r.inUse = m_play.partInUse(p);
        r.on = part.on;
        r.hasSound = part.sound.has_value();
        r.hold = part.hold;
        r.channel = synth_model::partChannel(p);
        r.noteOffset = m_play.partNoteOffset(p, settingsOffset);
        std::tie(r.firstKey, r.lastKey) = m_play.partKeyRange(p);
        auto& key = cache.velocityKeys[static_cast<std::size_t>(p)];
        const VelocityRowKey now{part.velCurve, part.velLo, part.velHi, part.velFixed};
        if (key == now)
            continue;
        key = now;
        r.velocity[0] = 0;
        for (int v = 1; v < 128; ++v) {
            const auto curved = part.curvedVelocity(response.shapeVelocity(v));
            r.velocity[static_cast<std::size_t>(v)] =
                static_cast<std::uint8_t>(curved ? std::clamp(*curved, 0, 127) : 0);
        }
    }
    // The breath controller the running synth listens to.
    shot.breathController.reset();
    if (const auto synth = engine(); synth && synth->controllerResponse.breathActive()) {
        const int cc = synth->controllerResponse.sourceController();
        if (cc >= 0 && cc <= 127)
            shot.breathController = cc;
    }
    shot.mappedController.fill(false);
    for (const int n : {1, 11, 64, shot.breathController.value_or(1)})
        shot.mappedController[static_cast<std::size_t>(n)] = map.controlForCc(n).has_value();
    shot.ribbonController = static_cast<int>(context_.settings.getInt("ribbonCc"));
    return synth_model::buildNativeRoutingTable(shot, m_routingTable) ? &m_routingTable : nullptr;
}

synth_engine::SynthSoundPtr SynthScreenState::sourceForSlot(int slot) const
{
    return synth_live::partSoundLookup(partSoundSlots())(slot);
}

} // namespace brovane::synth_screen
