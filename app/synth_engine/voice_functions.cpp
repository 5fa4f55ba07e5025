#include "app/synth_engine/voice_functions.h"

#include "app/synth_engine/synth_engine.h"

#include <algorithm>
#include <cmath>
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
