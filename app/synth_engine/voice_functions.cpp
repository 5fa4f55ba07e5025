#include "app/synth_engine/voice_functions.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace brovane::synth_engine {

bool partBendIsUp(const SynthChannelState& part)
{
    return part.smoothedBend > 0;
}

BendMode partBendMode(const SynthChannelState& part)
{
    return (partBendIsUp(part) ? part.bend.upMode : part.bend.downMode).value();
}

double partBendDepth(const SynthChannelState& part)
{
    return std::abs(part.smoothedBend);
}

double partBendSemitones(const SynthChannelState& part)
{
    const BendMode mode = partBendMode(part);
    if (mode != BendMode::Pitch && mode != BendMode::Osc)
        return 0;
    if (part.songBendSemitones >= 0)
        return part.smoothedBend * (part.songBendSemitones + part.songBendCents / 100.0);
    return part.smoothedBend * (partBendIsUp(part) ? part.bend.up : part.bend.down);
}

double ccTimeFactor(int value)
{
    return value == 64 ? 1.0 : std::pow(2.0, (value - 64) / 16.0);
}

double ccSustainLevel(int value, double sustain)
{
    if (value == 64)
        return sustain;
    if (value > 64)
        return sustain + (1 - sustain) * (value - 64) / 63.0;
    return sustain * value / 64.0;
}

double envelopeSegmentLevel(double t, double attack, double hold, double decay, double sustain)
{
    if (t < attack)
        return t / attack;
    if (t < attack + hold)
        return 1;
    if (t >= attack + hold + decay)
        return sustain;
    return 1 - (1 - sustain) * (t - attack - hold) / decay;
}

SvfCoefficients svfCoefficients(double cutoffHz, double q, double sampleRate)
{
    const double f = std::clamp(cutoffHz, 60.0, 0.45 * sampleRate);
    const double g = std::tan(std::numbers::pi * f / sampleRate);
    SvfCoefficients c;
    c.a1 = 1 / ((1 / q + g) * g + 1);
    c.a2 = g * c.a1;
    c.a3 = g * g * c.a1;
    return c;
}

double softTanh(double x)
{
    if (x > 20)
        return 1;
    if (x < -20)
        return -1;
    const double e = std::exp(2 * x);
    return (e - 1) / (e + 1);
}

double cutoffAtVelocity(int cutoffCents, int velocity)
{
    const double cents = std::clamp(cutoffCents - 2400.0 * (1 - std::clamp(velocity, 0, 127) / 128.0), 1500.0, 13500.0);
    return cents < 13500 ? 8.176 * std::exp2(cents / 1200) : 0;
}

bool hasNoteRules(const SynthZone& zone)
{
    return zone.velocityCutoff || zone.holdKeyCents != 0 || zone.decayKeyCents != 0 || zone.filterHoldKeyCents != 0 ||
           zone.filterDecayKeyCents != 0;
}

NoteZoneValues noteZoneValues(const SynthZone& zone, int key, int velocity)
{
    NoteZoneValues out{zone.cutoffHz, zone.hold, zone.decay, zone.filterHold, zone.filterDecay};
    if (zone.velocityCutoff)
        out.cutoffHz = cutoffAtVelocity(zone.cutoffCents, velocity);
    const double fromMiddle = 60.0 - key;
    const auto keyed = [fromMiddle](double seconds, int cents) {
        return cents == 0 ? seconds : seconds * std::exp2(cents * fromMiddle / 1200);
    };
    out.hold = keyed(zone.hold, zone.holdKeyCents);
    out.decay = keyed(zone.decay, zone.decayKeyCents);
    out.filterHold = keyed(zone.filterHold, zone.filterHoldKeyCents);
    if (out.filterDecay)
        out.filterDecay = keyed(*out.filterDecay, zone.filterDecayKeyCents);
    return out;
}

ZonePtr zoneForNote(const ZonePtr& zone, int key, int velocity)
{
    if (zone == nullptr || !hasNoteRules(*zone))
        return zone;
    const NoteZoneValues values = noteZoneValues(*zone, key, velocity);
    auto note = std::make_shared<SynthZone>(*zone);
    note->cutoffHz = values.cutoffHz;
    note->hold = values.hold;
    note->decay = values.decay;
    note->filterHold = values.filterHold;
    note->filterDecay = values.filterDecay;
    note->velocityCutoff = false;
    note->holdKeyCents = note->decayKeyCents = note->filterHoldKeyCents = note->filterDecayKeyCents = 0;
    return note;
}

bool zoneHasEq(const SynthZone& zone)
{
    return zone.eqLow != 0 || zone.eqMid != 0 || zone.eqHigh != 0;
}

ZoneEq zoneEqInit(const SynthZone& zone, double sampleRate)
{
    ZoneEq eq;
    eq.lowOn = zone.eqLow != 0;
    eq.midOn = zone.eqMid != 0;
    eq.highOn = zone.eqHigh != 0;
    if (eq.lowOn)
        eq.low.design("low", sampleRate, 220, zone.eqLow, 0.707);
    if (eq.midOn)
        eq.mid.design("peak", sampleRate, std::clamp(zone.eqMidHz, 100.0, 0.4 * sampleRate), zone.eqMid, 1.0);
    if (eq.highOn)
        eq.high.design("high", sampleRate, 4500, zone.eqHigh, 0.707);
    return eq;
}

const std::vector<VoiceEffectKind>& voiceEffectKinds()
{
    static const std::vector<VoiceEffectKind> kinds{
        {"none", 0, 0, false},    {"fold", 1, 1, false},    {"tube", 2, 2, false},   {"formant", 3, 3, false},
        {"autowah", 4, 4, false}, {"stutter", 5, 5, false}, {"drive", 6, 6, false},  {"crush", 7, 7, false},
        {"growl", 8, 8, false},   {"tremolo", 9, 9, false}, {"ring", 10, 10, false}, {"vibrato", 0, 11, true},
        {"trill", 0, 12, true},   {"fuzz", 6, 13, false}};
    return kinds;
}

namespace {
const VoiceEffectKind* findKind(std::string_view kind)
{
    for (const auto& k : voiceEffectKinds())
        if (k.name == kind)
            return &k;
    return nullptr;
}
} // namespace

int voiceEffectCode(std::string_view kind)
{
    const auto* k = findKind(kind);
    return k ? k->code : 0;
}

int voiceEffectVectorIndex(std::string_view kind)
{
    const auto* k = findKind(kind);
    return k ? k->vectorIndex : 0;
}

VoiceEffect voiceEffectOf(std::string_view kind)
{
    return static_cast<VoiceEffect>(voiceEffectVectorIndex(kind));
}

void releaseVoice(SynthVoice& voice, double length)
{
    if (voice.releasing)
        return;
    voice.releasing = true;
    voice.sustained = false;
    voice.releaseStartLevel = voice.envLevel;
    voice.releaseStartFilterEnv = voice.filterEnvLevel;
    voice.releaseTime = 0;
    voice.releaseOverride = length > 0 ? length : 0;
}

void cutVoice(SynthVoice& voice, double length)
{
    voice.releasing = true;
    voice.sustained = false;
    voice.releaseStartLevel = voice.envLevel;
    voice.releaseStartFilterEnv = voice.filterEnvLevel;
    voice.releaseTime = 0;
    voice.releaseOverride = length;
}

bool zoneHasSends(const SynthZone& zone)
{
    return zone.reverbSend > 0 || zone.chorusSend > 0 || zone.delaySend > 0;
}

} // namespace brovane::synth_engine
