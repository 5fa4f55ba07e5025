#include "app/synth_engine/engine_vectors.h"

#include "app/synth_engine/insert_effect.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_engine/voice_functions.h"

#include <algorithm>
#include <limits>

namespace brovane::synth_engine {
namespace {

double flag(bool on)
{
    return on ? 1.0 : 0.0;
}

double notSetNaN(const std::optional<double>& value)
{
    return value ? *value : std::numeric_limits<double>::quiet_NaN();
}

double delaySyncBeats(std::string_view sync)
{
    for (const auto& [name, beats] : delaySyncTable())
        if (name == sync)
            return beats;
    return 0;
}

} // namespace

int indexOrDefault(const std::vector<std::string_view>& names, std::string_view value, int fallback)
{
    const auto found = std::find(names.begin(), names.end(), value);
    return found == names.end() ? fallback : static_cast<int>(found - names.begin());
}

std::vector<double> engineVector(const SynthZone& zone)
{
    std::vector<double> out;
    engineVectorInto(zone, out);
    return out;
}

void engineVectorInto(const SynthZone& z, std::vector<double>& out)
{
    static const std::vector<std::string_view> roles{"main", "attack", "release", "bendUp", "bendDown"};
    static const std::vector<std::string_view> arpModes{"off", "up", "down", "updown", "random", "order", "chord"};
    out.assign({static_cast<double>(z.start),
                static_cast<double>(z.end),
                static_cast<double>(z.loopStart),
                static_cast<double>(z.loopEnd),
                flag(z.loopOn),
                static_cast<double>(z.sampleRate),
                static_cast<double>(z.rootKey),
                z.tuneCents,
                z.gain,
                z.pan,
                z.attack,
                z.hold,
                z.decay,
                z.sustain,
                z.release,
                z.cutoffHz,
                z.resonance,
                z.filterEnvAmount,
                z.lowCutHz,
                z.keyTrack,
                flag(z.filterAttack.has_value()),
                z.filterAttack.value_or(0),
                notSetNaN(z.filterDecay),
                notSetNaN(z.filterSustain),
                notSetNaN(z.filterRelease),
                flag(z.filterSlope24),
                z.reverbSend,
                z.chorusSend,
                z.delaySend,
                static_cast<double>(voiceEffectVectorIndex(z.effectKind)),
                z.effectAmount,
                z.effectRate,
                z.eqLow,
                z.eqMid,
                z.eqMidHz,
                z.eqHigh,
                z.velocitySense,
                static_cast<double>(indexOrDefault(roles, z.role, 5)),
                z.atLevel,
                z.atCutoff,
                z.atVibrato,
                z.atPitch,
                z.velCutoff,
                z.velAttack,
                static_cast<double>(indexOrDefault(arpModes, z.arpMode, 1)),
                arpRateBeats(z.arpRate),
                static_cast<double>(z.arpOctaves),
                z.arpGate});
}

std::vector<double> engineVector(const MixerStrip& s)
{
    const InsertEffect& first = s.inserts[0];
    const InsertEffect& second = s.inserts[1];
    return {s.low,         s.mid,        s.high,
            s.midF,        s.cut,        static_cast<double>(first.kind.index()),
            first.amount,  first.speed,  static_cast<double>(second.kind.index()),
            second.amount, second.speed, flag(s.mute),
            flag(s.solo)};
}

std::vector<double> engineVector(const JoystickSettings& b)
{
    const auto& x = joystickXModes();
    const auto& y = joystickYModes();
    return {static_cast<double>(b.up),
            static_cast<double>(b.down),
            static_cast<double>(indexOrDefault(x, b.upMode, 0)),
            static_cast<double>(indexOrDefault(x, b.downMode, 0)),
            static_cast<double>(indexOrDefault(y, b.yUpMode, 0)),
            static_cast<double>(indexOrDefault(y, b.yDownMode, 0)),
            static_cast<double>(indexOrDefault(y, b.atMode, 0)),
            static_cast<double>(b.yUp),
            static_cast<double>(b.yDown),
            static_cast<double>(b.atDepth),
            b.vibRate,
            static_cast<double>(b.vibDelay),
            static_cast<double>(b.smooth)};
}

std::vector<double> engineVector(const VoiceGlideSettings& v)
{
    static const std::vector<std::string_view> priorities{"last", "low", "high"};
    const int velocitySplit = v.v2hi >= 127 ? std::max(v.v2lo, 1) : 0;
    return {flag(v.mono),
            flag(v.legato),
            static_cast<double>(indexOrDefault(priorities, v.priority, 0)),
            static_cast<double>(v.glide),
            static_cast<double>(indexOrDefault(glideCurves(), v.curve, 0)),
            flag(v.constRate),
            flag(v.byVel),
            flag(v.always),
            static_cast<double>(v.tension),
            static_cast<double>(v.gDelay),
            static_cast<double>(v.over),
            static_cast<double>(v.step),
            static_cast<double>(v.scoop),
            static_cast<double>(v.scoopT),
            static_cast<double>(velocitySplit),
            static_cast<double>(v.glide2),
            static_cast<double>(v.dp),
            static_cast<double>(v.dp2),
            flag(v.smart),
            flag(v.vMorph),
            static_cast<double>(v.atGlide),
            flag(v.hasShapedGlide()),
            static_cast<double>(v.v2lo),
            static_cast<double>(v.v2hi),
            static_cast<double>(v.cover)};
}

std::vector<double> engineVector(const SynthEffects& e)
{
    const MasterBusParameters& m = e.bus.parameters();
    return {e.room,         e.damp,
            e.pre,          static_cast<double>(indexOrDefault(reverbTypes(), e.rtype, 0)),
            e.delay,        e.fb,
            e.dlow,         e.dhigh,
            flag(e.ping),   delaySyncBeats(e.sync),
            e.bpm,          e.rate,
            e.depth,        flag(m.eqOn),
            m.lowF,         m.lowG,
            m.lmF,          m.lmG,
            m.hmF,          m.hmG,
            m.highF,        m.highG,
            flag(m.compOn), m.thr,
            m.ratio,        m.att,
            m.rel,          m.make,
            flag(m.excOn),  m.excAmt,
            m.excF,         m.width,
            flag(m.limOn),  m.ceiling,
            m.limRel,       m.out};
}

std::vector<double> engineVector(const ControllerResponse& r)
{
    static const std::vector<std::string_view> sources{"off", "cc2", "cc11", "cc1", "at"};
    static const std::vector<std::string_view> curves{"linear", "soft", "hard"};
    std::vector<double> out{static_cast<double>(indexOrDefault(sources, r.source, 0)),
                            static_cast<double>(indexOrDefault(curves, r.curve, 0))};
    for (const int amount : r.breath.amounts)
        out.push_back(amount);
    for (const int amount : r.after.amounts)
        out.push_back(amount);
    return out;
}

} // namespace brovane::synth_engine
