#include "app/synth_engine/voice_functions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    return part.smoothedBend * partBendRange(part);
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

double cutoffOfCents(int cutoffCents)
{
    const double cents = std::clamp(static_cast<double>(cutoffCents), 1500.0, 13500.0);
    return cents < 13500 ? 8.176 * std::exp2(cents / 1200) : 0;
}

bool hasNoteRules(const SynthZone& zone)
{
    return zone.centsCutoff || zone.holdKeyCents != 0 || zone.decayKeyCents != 0 || zone.filterHoldKeyCents != 0 ||
           zone.filterDecayKeyCents != 0 || !zone.noteModulators.empty();
}

namespace {

// The concave curve of sample banks over 0..1: 40/96 of a decade for each halving of what is left to its top.
double concaveCurve(double x)
{
    return x >= 1 ? 1 : std::clamp(-40.0 / 96.0 * std::log10(1 - x), 0.0, 1.0);
}

double curveOf(NoteModulator::Curve curve, double x)
{
    switch (curve) {
    case NoteModulator::Curve::Concave:
        return concaveCurve(x);
    case NoteModulator::Curve::Convex:
        return 1 - concaveCurve(1 - x);
    case NoteModulator::Curve::Switch:
        return x >= 0.5 ? 1 : 0;
    case NoteModulator::Curve::Linear:
        break;
    }
    return x;
}

// What a modulator's sources read: the note, and for live modulators the part's controllers as they stand.
struct ModulatorInputs {
    int key = 60;
    int velocity = 100;
    const SynthChannelState* part = nullptr;
};

// A source's raw value over 0..1: seven-bit values over 128, the wheel's fourteen bits over 16384.
double rawSourceValue(const NoteModulator::Source& s, const ModulatorInputs& in)
{
    using Input = NoteModulator::Input;
    const SynthChannelState* p = in.part;
    switch (s.input) {
    case Input::One:
        return 1;
    case Input::Velocity:
        return std::clamp(in.velocity, 0, 127) / 128.0;
    case Input::Key:
        return std::clamp(in.key, 0, 127) / 128.0;
    case Input::Controller:
        return p ? p->controllers[s.controller & 0x7F] / 128.0 : 0;
    case Input::ChannelPressure:
        return p ? std::round(p->channelPressure * 127) / 128.0 : 0;
    case Input::PolyPressure:
        return p ? std::round(p->polyPressure[static_cast<std::size_t>(in.key & 0x7F)] * 127) / 128.0 : 0;
    case Input::PitchWheel:
        return p ? std::clamp((p->pitchBend * 8192 + 8192) / 16384, 0.0, 1.0) : 0.5;
    case Input::BendRange:
        return p ? std::clamp(partBendRange(*p), 0.0, 127.0) / 128.0 : 2 / 128.0;
    }
    return 0;
}

double sourceValue(const NoteModulator::Source& s, const ModulatorInputs& in)
{
    if (s.input == NoteModulator::Input::One)
        return 1;
    double x = rawSourceValue(s, in);
    if (s.negative)
        x = 1 - x;
    if (!s.bipolar)
        return curveOf(s.curve, x);
    // Bipolar curves run from -1 to 1, each half the curve over its own half.
    if (s.curve == NoteModulator::Curve::Linear || s.curve == NoteModulator::Curve::Switch)
        return 2 * curveOf(s.curve, x) - 1;
    return x >= 0.5 ? curveOf(s.curve, 2 * x - 1) : -curveOf(s.curve, 1 - 2 * x);
}

// The sums of `modulators` by target.
template <class List> LiveModulatorMoves movesOf(const List& modulators, const ModulatorInputs& in)
{
    LiveModulatorMoves out;
    for (const NoteModulator& m : modulators) {
        const double v = m.amount * sourceValue(m.source, in) * sourceValue(m.amountSource, in);
        out.moves[static_cast<std::size_t>(m.target)] += m.absolute ? std::abs(v) : v;
    }
    return out;
}

// `value` moved by `delta`, both in a generator's units, the sum held to low..high: the move that remains.
double heldMove(double value, double delta, double low, double high)
{
    return std::clamp(value + delta, low, high) - value;
}

double timecentsOf(double seconds)
{
    return seconds > 0 ? 1200 * std::log2(seconds) : -12000;
}

} // namespace

NoteZoneValues noteZoneValues(const SynthZone& zone, int key, int velocity)
{
    NoteZoneValues out{zone.cutoffHz, zone.hold, zone.decay, zone.filterHold, zone.filterDecay};
    const LiveModulatorMoves moves = movesOf(zone.noteModulators, {key, velocity, nullptr});
    const auto move = [&moves](NoteModulator::Target t) { return moves[t]; };
    using Target = NoteModulator::Target;
    double hold = zone.hold, decay = zone.decay;
    if (!zone.noteModulators.empty()) {
        // Each sum stays within its generator's range, as the generators' own do.
        // The velocity's own attenuation counts in the sum: it is the default modulator the others join.
        const double s = zone.velocitySense;
        const double velocityGain = 1 - s + std::pow(std::clamp(velocity, 0, 127) / 127.0, 2) * s;
        const double gainCb = -200 * std::log10(std::max(zone.gain * velocityGain, 1e-9));
        out.gain = std::pow(10.0, -heldMove(gainCb, move(Target::Attenuation), 0, 1440) / 200);
        const double sustainCb = -200 * std::log10(std::max(zone.sustain, 1e-9));
        out.sustainScale = std::pow(10.0, -heldMove(sustainCb, move(Target::Sustain), 0, 1440) / 200);
        out.panOffset = heldMove(zone.pan, move(Target::Pan) / 500, -1, 1);
        const auto timed = [](double seconds, double cents, double high) {
            return std::exp2(heldMove(timecentsOf(seconds), cents, -12000, high) / 1200);
        };
        out.attackScale = timed(zone.attack, move(Target::Attack), 8000);
        out.releaseScale = timed(zone.release, move(Target::Release), 8000);
        hold *= timed(hold, move(Target::Hold), 5000);
        decay *= timed(decay, move(Target::Decay), 8000);
    }
    if (zone.centsCutoff)
        out.cutoffHz = cutoffOfCents(static_cast<int>(std::lround(zone.cutoffCents + move(Target::Cutoff))));
    const double fromMiddle = 60.0 - key;
    const auto keyed = [fromMiddle](double seconds, int cents) {
        return cents == 0 ? seconds : seconds * std::exp2(cents * fromMiddle / 1200);
    };
    out.hold = keyed(hold, zone.holdKeyCents);
    out.decay = keyed(decay, zone.decayKeyCents);
    out.filterHold = keyed(zone.filterHold, zone.filterHoldKeyCents);
    if (out.filterDecay)
        out.filterDecay = keyed(*out.filterDecay, zone.filterDecayKeyCents);
    return out;
}

LiveModulatorMoves liveModulatorMoves(const SynthZone& zone, const SynthChannelState& part, int key, int velocity)
{
    return movesOf(zone.liveModulators, {key, velocity, &part});
}

double partBendRange(const SynthChannelState& part)
{
    if (part.songBendSemitones >= 0)
        return part.songBendSemitones + part.songBendCents / 100.0;
    return partBendIsUp(part) ? part.bend.up : part.bend.down;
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
    note->gain *= values.gain;
    note->attack *= values.attackScale;
    note->release *= values.releaseScale;
    note->sustain *= values.sustainScale;
    note->pan += values.panOffset;
    note->centsCutoff = false;
    note->holdKeyCents = note->decayKeyCents = note->filterHoldKeyCents = note->filterDecayKeyCents = 0;
    note->noteModulators.clear();
    return note;
}

double pcm16SoftClipFrames(const double* left, const double* right, std::size_t frames, std::int16_t* out)
{
    double most = 0;
    std::size_t j = 0;
#if defined(__SSE2__)
    // Two frames at a time below the knee, where the clip is the rounding alone: the rounding half away from zero
    // is worked out exactly from the truncation and what it cut off. Frames at or above the knee (and numbers that
    // are none) go one by one.
    const auto mag = [](__m128d v) { return _mm_max_pd(v, _mm_sub_pd(_mm_setzero_pd(), v)); };
    const __m128d knee = _mm_set1_pd(0.8 * 32768.0);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d minusHalf = _mm_set1_pd(-0.5);
    const __m128d toFrames = _mm_set1_pd(1 / 32768.0);
    const __m128d fullScale = _mm_set1_pd(32767.0);
    const auto rounded = [&](__m128d x) {
        const __m128d v = _mm_mul_pd(_mm_mul_pd(x, toFrames), fullScale);
        const __m128i cut = _mm_cvttpd_epi32(v);
        const __m128d rest = _mm_sub_pd(v, _mm_cvtepi32_pd(cut));
        // All-ones lanes where the rest reaches a half: subtracting them adds one, adding them takes one away.
        const __m128i up = _mm_castpd_si128(_mm_cmpge_pd(rest, half));
        const __m128i down = _mm_castpd_si128(_mm_cmple_pd(rest, minusHalf));
        return _mm_add_epi32(cut, _mm_shuffle_epi32(_mm_sub_epi32(down, up), _MM_SHUFFLE(2, 0, 2, 0)));
    };
    __m128d peak = _mm_setzero_pd();
    for (; j + 2 <= frames; j += 2) {
        const __m128d l = _mm_loadu_pd(left + j);
        const __m128d r = _mm_loadu_pd(right + j);
        const __m128d ml = mag(l);
        const __m128d mr = mag(r);
        peak = _mm_max_pd(peak, _mm_max_pd(ml, mr));
        if (_mm_movemask_pd(_mm_and_pd(_mm_cmplt_pd(ml, knee), _mm_cmplt_pd(mr, knee))) != 3) {
            for (std::size_t i = j; i < j + 2; ++i) {
                out[2 * i] = pcm16SoftClip(left[i]);
                out[2 * i + 1] = pcm16SoftClip(right[i]);
            }
            continue;
        }
        const __m128i both = _mm_unpacklo_epi32(rounded(l), rounded(r));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * j), _mm_packs_epi32(both, both));
    }
    most = std::max(_mm_cvtsd_f64(peak), _mm_cvtsd_f64(_mm_unpackhi_pd(peak, peak)));
#endif
    for (; j < frames; ++j) {
        most = std::max({most, std::abs(left[j]), std::abs(right[j])});
        out[2 * j] = pcm16SoftClip(left[j]);
        out[2 * j + 1] = pcm16SoftClip(right[j]);
    }
    return most;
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
    voice.envRampLeft = 0;
    voice.envRampSilent = false;
    voice.envRampChain = false;
    voice.releaseOverride = length > 0 ? length : 0;
}

void cutVoice(SynthVoice& voice, double length)
{
    voice.releasing = true;
    voice.sustained = false;
    voice.releaseStartLevel = voice.envLevel;
    voice.releaseStartFilterEnv = voice.filterEnvLevel;
    voice.releaseTime = 0;
    voice.envRampLeft = 0;
    voice.envRampSilent = false;
    voice.envRampChain = false;
    voice.releaseOverride = length;
}

bool zoneHasSends(const SynthZone& zone)
{
    return zone.reverbSend > 0 || zone.chorusSend > 0 || zone.delaySend > 0;
}

std::array<double, 3> voiceSends(const SynthVoice& voice, const SynthChannelState& part)
{
    const SynthZone& z = *voice.zone;
    using Target = NoteModulator::Target;
    if (!z.liveModulators.moves(Target::ReverbSend) && !z.liveModulators.moves(Target::ChorusSend))
        return {z.reverbSend, z.chorusSend, z.delaySend};
    const double scale = z.bankControllerSends ? bankSendScale : 1;
    const auto moved = [](double own, double partShare, double tenths) {
        return std::clamp(own + partShare + tenths / 1000, 0.0, 1.0) - partShare;
    };
    return {moved(z.reverbSend, part.reverbSend * scale, voice.live[Target::ReverbSend]),
            moved(z.chorusSend, part.chorusSend * scale, voice.live[Target::ChorusSend]), z.delaySend};
}

bool voiceHasSends(const SynthVoice& voice, const SynthChannelState& part)
{
    const SharedModulators& live = voice.zone->liveModulators;
    if (!live.moves(NoteModulator::Target::ReverbSend) && !live.moves(NoteModulator::Target::ChorusSend))
        return zoneHasSends(*voice.zone);
    const std::array<double, 3> sends = voiceSends(voice, part);
    return sends[0] != 0 || sends[1] != 0 || sends[2] != 0;
}

} // namespace brovane::synth_engine
