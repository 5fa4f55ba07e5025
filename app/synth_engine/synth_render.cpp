// The render loop: part modulation, the voice pass, the part strips with their meters, mute and solo, the send
// buses and the soft-clipped 16-bit output; and the governor that thins voices when blocks take too long.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_engine/voice_effects.h"
#include "app/synth_engine/voice_functions.h"
#include "platform/file_mapping.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <type_traits>
#include <utility>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#include <xmmintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brovane::synth_engine {
namespace {

// Filter and line tails decay into denormal numbers after the last note, which the processor handles many times
// slower than normal ones: for the length of a block they flush to zero, and the caller's mode comes back after.
class FlushDenormals {
  public:
#if defined(__x86_64__) || defined(_M_X64)
    FlushDenormals() : m_saved(_mm_getcsr())
    {
        _mm_setcsr(m_saved | 0x8040U);
    }
    ~FlushDenormals()
    {
        _mm_setcsr(m_saved);
    }

  private:
    unsigned m_saved;
#else
    FlushDenormals() = default;
#endif
  public:
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;
};

constexpr double twoPi = 2 * std::numbers::pi;
// 100 dB below full scale: where a decibel envelope's decay and release times end and a voice falls silent.
constexpr double silentLevel = 1e-5;
// The range of a sample bank's cutoff, 1500 to 13500 cents above 8.176 Hz.
const double bankCutoffBottom = 8.176 * std::exp2(1500 / 1200.0);
const double bankCutoffTop = 8.176 * std::exp2(13500 / 1200.0);

// A bank LFO's value, -1..1, `t` s after the note-on: silent through its delay, then a triangle rising from 0.
double bankLfo(double t, double delay, double hz)
{
    if (t <= delay)
        return 0;
    const double x = (t - delay) * hz;
    const double phase = x - std::floor(x);
    return phase < 0.25 ? 4 * phase : phase < 0.75 ? 2 - 4 * phase : 4 * phase - 4;
}

// The convex curve of sample banks' modulation envelope attack over its fraction 0..1: 40/96 of a decade a step,
// so that on cents it rises in frequency nearly as a straight line does.
double convexRise(double x)
{
    return x <= 0 ? 0 : std::clamp(1 + 40.0 / 96.0 * std::log10(x), 0.0, 1.0);
}

// The filter envelope's level `ahead` s after the block's start: counted from the note-on through the level's own
// delay, and in the release falling from where the key left it over the filter's release (else `release`).
double filterEnvelopeAt(const SynthVoice& v, const SynthZone& z, double ahead, double release)
{
    if (v.releasing) {
        const double t = (v.releaseTime + ahead) / std::max(z.filterRelease.value_or(release), 0.001);
        return z.bankFilterEnvelope ? std::max(0.0, v.releaseStartFilterEnv - t)
                                    : v.releaseStartFilterEnv * std::max(0.0, 1 - t);
    }
    const double filterTime = v.envTime + ahead + z.delay - v.delayLeft - z.filterDelay;
    if (filterTime < 0)
        return 0;
    const double attack = std::max(z.filterAttack.value_or(0.001), 0.001);
    const double decay = std::max(v.noteValues.filterDecay.value_or(0.3), 0.001);
    const double sustain = z.filterSustain.value_or(1);
    if (!z.bankFilterEnvelope)
        return envelopeSegmentLevel(filterTime, attack, v.noteValues.filterHold, decay, sustain);
    if (filterTime < attack)
        return convexRise(filterTime / attack);
    const double held = filterTime - attack - v.noteValues.filterHold;
    return held <= 0 ? 1 : std::max(sustain, 1 - held / decay);
}

// The envelope level under which a voice of gain `gain` stays below -96 dBFS (half a step of 16 bits) however loud
// its sample, and never above 100 dB down.
double silentFloor(double gain)
{
    constexpr double inaudible = 0.5 / 32768;
    return gain > inaudible ? std::max(silentLevel, inaudible / gain) : 1.0;
}

// The time a decibel decay takes from full level down to `sustain`, of the `decay` it takes for 100 dB.
double decibelDecayTime(double decay, double sustain)
{
    return sustain > silentLevel ? decay * std::min(1.0, -std::log10(sustain) / 5) : decay;
}

// The factor a frame of `T` s multiplies a level by that falls 100 dB in `length` s.
double decibelStep(double length, double T)
{
    return length > 0 ? std::exp(-5 * std::numbers::ln10 * T / length) : 0;
}

// Two doubles in one register: the compiler's vector type, which every target of the project has.
using Pair = double __attribute__((vector_size(16)));

inline Pair loadPair(const double* p)
{
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void storePair(double* p, Pair v)
{
    std::memcpy(p, &v, sizeof v);
}

inline Pair maxPair(Pair a, Pair b)
{
#if defined(__SSE2__)
    return _mm_max_pd(a, b);
#else
    return Pair{std::max(a[0], b[0]), std::max(a[1], b[1])};
#endif
}

double blockPeak(const std::vector<double>& left, const std::vector<double>& right, std::size_t frames)
{
    // Magnitudes two to a register.
    const auto mag = [](Pair v) { return maxPair(v, -v); };
    Pair peak{0, 0};
    std::size_t j = 0;
    for (; j + 2 <= frames; j += 2)
        peak = maxPair(peak, maxPair(mag(loadPair(left.data() + j)), mag(loadPair(right.data() + j))));
    double most = std::max(peak[0], peak[1]);
    for (; j < frames; ++j)
        most = std::max({most, std::abs(left[j]), std::abs(right[j])});
    return most / 32768.0;
}

// One pass over a part's two sides: their peak as blockPeak finds it, their sum onto the mix and onto the first
// `kSends` send buses listed, each at its level; two frames a register.
template <std::size_t kSends>
double mixPart(const double* left, const double* right, std::size_t frames, double* mixL, double* mixR,
               const std::array<double*, 3>& busL, const std::array<double*, 3>& busR,
               const std::array<double, 3>& levels)
{
    const auto mag = [](Pair v) { return maxPair(v, -v); };
    Pair peak{0, 0};
    std::size_t j = 0;
    for (; j + 2 <= frames; j += 2) {
        const Pair l = loadPair(left + j);
        const Pair r = loadPair(right + j);
        peak = maxPair(peak, maxPair(mag(l), mag(r)));
        storePair(mixL + j, loadPair(mixL + j) + l);
        storePair(mixR + j, loadPair(mixR + j) + r);
        for (std::size_t b = 0; b < kSends; ++b) {
            storePair(busL[b] + j, loadPair(busL[b] + j) + l * levels[b]);
            storePair(busR[b] + j, loadPair(busR[b] + j) + r * levels[b]);
        }
    }
    double most = std::max(peak[0], peak[1]);
    for (; j < frames; ++j) {
        most = std::max({most, std::abs(left[j]), std::abs(right[j])});
        mixL[j] += left[j];
        mixR[j] += right[j];
        for (std::size_t b = 0; b < kSends; ++b) {
            busL[b][j] += left[j] * levels[b];
            busR[b][j] += right[j] * levels[b];
        }
    }
    return most / 32768.0;
}

double rampFraction(double time, double length)
{
    return std::clamp(time / length, 0.0, 1.0);
}

struct Svf {
    double lpS1, lpS2, lpX, s1S1, s1S2, s1X, s2S1, s2S2, s2X;
};

// What the frame loop of one voice reads: fixed for the block.
struct FrameLoop {
    const std::int16_t* data = nullptr;
    double* outL = nullptr;
    double* outR = nullptr;
    std::size_t frames = 0;
    bool looping = false;
    long long loopStart = 0, loopEnd = 0, end = 0;
    double step = 0, T = 0, A = 0, H = 0, D = 0, S = 0, release = 0;
    // Decibel envelopes: the level reaches the sustain at A + H + D, and decay and release multiply it by their
    // step each frame.
    bool decibels = false;
    double decayStep = 1, releaseStep = 1;
    // Their natural logarithms, so the level k frames on is one exp away (a time of 0 falls at once).
    double decayLn = 0, releaseLn = 0;
    double decayRamp = 1, releaseRamp = 1; // the fall over one ramp of the level

    double silentBelow = 0; // the level under which a decibel release has fallen silent
    // The highest the envelope's level goes: where the bank LFO lifts the gain, the two together stay at or below
    // the full level (the LFO's decibels and the envelope's add, and their sum never passes 0 dB).
    double levelCap = std::numeric_limits<double>::infinity();
    double gain = 0, leftGain = 0, rightGain = 0, u0 = 1, r0 = 1, du = 0, dr = 0;
    Svf svf{};
    bool lowPass = false, slope24 = false, lowCut = false, sends = false;
    double lowCutCoefficient = 0;
    ZoneEq* eq = nullptr;
    double sendLevels[3] = {};
    double* buses[6] = {};
    VoiceEffectBlock effect;
};

// The frame loop, once as every processor runs it and once for those with AVX2 and FMA, where the reads, the
// low-pass's outputs and the sums onto the part go four frames to a register, and the low-pass steps eight frames
// at a time. The wide one contracts a product and a sum into one step where it can, which rounds once where the
// other rounds twice: the two differ by rounding alone.
#define BROVANE_WIDE_LOOP 0
namespace generic {
#include "app/synth_engine/voice_frame_loop.inc"
} // namespace generic

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#undef BROVANE_WIDE_LOOP
#define BROVANE_WIDE_LOOP 1
namespace wide {
#include "app/synth_engine/voice_frame_loop.inc"
} // namespace wide
#pragma GCC pop_options
#endif

using FrameRunner = void (*)(SynthVoice&, const FrameLoop&);

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
bool hasWideLoop()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
FrameRunner wideRunner()
{
    return wide::runFrames;
}
#else
bool hasWideLoop()
{
    return false;
}
FrameRunner wideRunner()
{
    return generic::runFrames;
}
#endif

// Chosen once, as the program loads; a relaxed read per voice and block.
std::atomic<FrameRunner> frameRunner{hasWideLoop() ? wideRunner() : generic::runFrames};

void runFrames(SynthVoice& v, const FrameLoop& f)
{
    frameRunner.load(std::memory_order_relaxed)(v, f);
}
#undef BROVANE_WIDE_LOOP

} // namespace

bool voiceLoopAvailable(VoiceLoop loop)
{
    return loop == VoiceLoop::Generic || hasWideLoop();
}

bool useVoiceLoop(VoiceLoop loop)
{
    if (!voiceLoopAvailable(loop))
        return false;
    frameRunner.store(loop == VoiceLoop::Wide ? wideRunner() : generic::runFrames, std::memory_order_relaxed);
    return true;
}

void SynthEngine::ensureWorkArrays(std::size_t frames)
{
    if (frames <= m_workFrames)
        return;
    m_workFrames = frames;
    for (auto& side : m_mix)
        side.assign(frames, 0.0);
    for (auto& pair : m_partBuffers)
        for (auto& side : pair)
            side.assign(frames, 0.0);
    for (auto& bus : m_buses)
        bus.assign(frames, 0.0);
}

void SynthEngine::render(std::int16_t* samples, std::size_t count)
{
    if (!loadGovernorOn) {
        voiceLimit = maxVoices;
        renderBlock(samples, count);
        return;
    }
    const std::int64_t started = m_clock();
    renderBlock(samples, count);
    const std::int64_t elapsed = m_clock() - started;
    const std::size_t frames = count / 2;
    if (frames == 0)
        return;
    const double load = static_cast<double>(elapsed) / (static_cast<double>(frames) * 1'000'000.0 / m_rate);
    renderLoad = renderLoad * 0.8 + load * 0.2;
    governVoices(renderLoad);
}

void SynthEngine::governVoices(double load)
{
    const auto counted = [](const SynthVoice& v) { return !(v.releasing && v.releaseOverride > 0); };
    if (load > 0.75) {
        const int n = static_cast<int>(std::count_if(voices.begin(), voices.end(), counted));
        const int target = std::max(static_cast<int>(std::floor(n * 0.85)), 16);
        if (target < voiceLimit)
            voiceLimit = target;
        int excess = n - voiceLimit;
        if (excess <= 0)
            return;
        // Releasing voices go first, quietest first, then the oldest sounding ones. At most 96 voices: a fixed
        // array keeps the cut free of allocation.
        std::array<SynthVoice*, maxVoices + 1> victims{};
        std::size_t count = 0;
        for (auto& v : voices)
            if (counted(v) && v.releasing && count < victims.size())
                victims[count++] = &v;
        // Quietest first, equal levels in their order; an insertion sort, since std::stable_sort takes a buffer
        // from the heap and this runs on the audio thread.
        for (std::size_t i = 1; i < count; ++i) {
            SynthVoice* const v = victims[i];
            std::size_t j = i;
            for (; j > 0 && v->envLevel < victims[j - 1]->envLevel; --j)
                victims[j] = victims[j - 1];
            victims[j] = v;
        }
        for (auto& v : voices)
            if (counted(v) && !v.releasing && count < victims.size())
                victims[count++] = &v;
        // A cut fades out in 30 ms, also when the voice was already in a longer release of its own.
        for (std::size_t i = 0; i < count && excess > 0; ++i, --excess) {
            cutVoice(*victims[i], 0.03);
            ++stolenVoices;
        }
    }
    else if (load < 0.5 && voiceLimit < maxVoices) {
        ++voiceLimit;
    }
}

void SynthEngine::updatePartModulation(SynthChannelState& p, double blockSeconds)
{
    const JoystickSettings& b = p.bend;
    if (b.smooth < 1) {
        p.smoothedBend = p.pitchBend;
    }
    else {
        const double k = std::min(1.0, blockSeconds * 1000 / b.smooth);
        p.smoothedBend += (p.pitchBend - p.smoothedBend) * k;
        if (std::abs(p.pitchBend - p.smoothedBend) < 0.0001)
            p.smoothedBend = p.pitchBend;
    }
    p.vibratoPhaseStart = p.vibratoPhase;
    p.vibratoPhaseEnd = p.vibratoPhase + b.vibRate * twoPi * blockSeconds;
    p.vibratoPhase = std::fmod(p.vibratoPhaseEnd, twoPi);

    const double up = p.modWheel / 127.0;
    const double down = p.breath / 127.0;
    const double pressure = p.channelPressure;
    const auto amount = [&](LeverMode target) { return b.amountFor(target, up, down, pressure) / 100; };
    p.modVibrato = amount(LeverMode::Vibrato);
    p.modVibratoBank = b.amountFor(LeverMode::Vibrato, 0, down, 0) / 100;
    p.modPitch = amount(LeverMode::Pitch);
    p.modTremolo = std::clamp(amount(LeverMode::Tremolo), 0.0, 1.0);
    p.modFilter = amount(LeverMode::Filter);
    p.modMuted = std::clamp(amount(LeverMode::Muted), 0.0, 1.0);
    p.modGrowl = std::clamp(amount(LeverMode::Growl), 0.0, 1.0);

    const ControllerResponse& cr = controllerResponse;
    if (cr.breathActive() && controllerSeen) {
        const double x = cr.applyCurve(controllerValue);
        p.modVibrato += cr.breathAmount(BreathTarget::Vibrato) * 0.5 * x;
        p.modVibratoBank += cr.breathAmount(BreathTarget::Vibrato) * 0.5 * x;
        p.modFilter += cr.breathAmount(BreathTarget::Filter) * (x - 1);
        p.modGrowl = std::clamp(p.modGrowl + cr.breathAmount(BreathTarget::Growl) * x, 0.0, 1.0);
        const double v = cr.breathAmount(BreathTarget::Volume);
        p.controllerGain = 1 - v + v * x;
    }
    else {
        p.controllerGain = 1;
    }
    if (cr.aftertouchActive() && pressure > 0) {
        p.modVibrato += cr.aftertouchAmount(AftertouchTarget::Vibrato) * 0.5 * pressure;
        p.modPitch += cr.aftertouchAmount(AftertouchTarget::Pitch) * 0.5 * pressure;
        p.modFilter += cr.aftertouchAmount(AftertouchTarget::Filter) * 0.7 * pressure;
        p.modGrowl = std::clamp(p.modGrowl + cr.aftertouchAmount(AftertouchTarget::Growl) * pressure, 0.0, 1.0);
        p.controllerGain *= 1 + cr.aftertouchAmount(AftertouchTarget::Volume) * 0.6 * pressure;
    }
}

void SynthEngine::renderBlock(std::int16_t* samples, std::size_t count)
{
    const FlushDenormals flush;
    const std::size_t frames = count / 2;
    ensureWorkArrays(frames);
    applyPendingRetune();
    flushHeldZones();
    const double blockSeconds = static_cast<double>(frames) / m_rate;
    if (m_waitingCount > 0)
        startWaitingNotes(blockSeconds);
    std::fill_n(m_mix[0].begin(), frames, 0.0);
    std::fill_n(m_mix[1].begin(), frames, 0.0);

    // The live modulators of every voice, once a block, before the sends below read them.
    for (auto& voice : voices) {
        const SynthChannelState& p = parts[static_cast<std::size_t>(voice.part)];
        if (!voice.zone->liveModulators.empty() && voice.liveOf != p.modulatorInputs) {
            voice.live = liveModulatorMoves(*voice.zone, p, voice.note, voice.velocity);
            voice.liveOf = p.modulatorInputs;
        }
    }

    if (!sendsActive)
        sendsActive = std::any_of(voices.begin(), voices.end(), [this](const SynthVoice& v) {
            return voiceHasSends(v, parts[static_cast<std::size_t>(v.part)]);
        });
    if (sendsActive)
        for (auto& bus : m_buses)
            std::fill_n(bus.begin(), frames, 0.0);
    const bool soloActive = std::any_of(strips.begin(), strips.end(), [](const MixerStrip& s) { return s.solo; });

    for (auto& p : parts)
        updatePartModulation(p, blockSeconds);
    runArpeggiators(blockSeconds);

    m_partRendered.fill(false);
    m_releaseStarts.clear();
    // Parts whose voices play bank zones send by the banks' controller curve.
    std::array<bool, partCount> bankSends{};
    // A part whose voices all send alike, through a strip that leaves its sound as it is, sends its zones' share
    // with its own at the mix: once for the part where each voice would add to the buses itself.
    std::array<std::array<double, 3>, partCount> zoneSends{};
    std::array<unsigned char, partCount> sendsAlike{}; // 0 no voice, 1 all alike, 2 not
    if (sendsActive) {
        for (const auto& voice : voices) {
            const auto k = static_cast<std::size_t>(voice.part);
            const std::array<double, 3> sends = voiceSends(voice, parts[k]);
            if (sendsAlike[k] == 0) {
                zoneSends[k] = sends;
                sendsAlike[k] = 1;
            }
            else if (sendsAlike[k] == 1 && sends != zoneSends[k]) {
                sendsAlike[k] = 2;
            }
        }
        for (std::size_t k = 0; k < parts.size(); ++k)
            if (sendsAlike[k] == 1 && !strips[k].isNeutral())
                sendsAlike[k] = 2;
    }
    for (auto& voice : voices) {
        const auto k = static_cast<std::size_t>(voice.part);
        if (!m_partRendered[k]) {
            m_partRendered[k] = true;
            std::fill_n(m_partBuffers[k][0].begin(), frames, 0.0);
            std::fill_n(m_partBuffers[k][1].begin(), frames, 0.0);
        }
        bankSends[k] = bankSends[k] || voice.zone->bankControllerSends;
        renderVoice(voice, frames, soloActive, sendsAlike[k] == 1);
    }
    dropVoicesIf([](const SynthVoice& v) { return v.ended; });
    for (const auto& start : m_releaseStarts)
        startReleaseLayers(start.part, start.note, start.layerKind);

    for (std::size_t k = 0; k < parts.size(); ++k) {
        MixerStrip& strip = strips[k];
        auto& left = m_partBuffers[k][0];
        auto& right = m_partBuffers[k][1];
        if (!m_partRendered[k]) {
            if (strip.insertTailFrames <= 0) {
                partPeaks[k] *= 0.85;
                continue;
            }
            strip.insertTailFrames -= static_cast<long long>(frames);
            if (strip.insertTailFrames <= 0)
                strip.resetInserts();
            std::fill_n(left.begin(), frames, 0.0);
            std::fill_n(right.begin(), frames, 0.0);
        }
        else {
            strip.insertTailFrames = strip.hasInsert() ? 4LL * m_rate : 0;
        }
        if (!strip.isNeutral())
            strip.process(left.data(), right.data(), frames, m_rate);
        if (strip.mute || (soloActive && !strip.solo)) {
            partPeaks[k] = std::max(partPeaks[k] * 0.85, blockPeak(left, right, frames));
            continue;
        }
        // The sends that are on, in bus order.
        std::array<double*, 3> busL{}, busR{};
        std::array<double, 3> sendLevels{};
        std::size_t sends = 0;
        if (sendsActive) {
            const SynthChannelState& p = parts[k];
            // The default modulators of sample banks: CC91 and CC93 add 200 tenths of a percent at most, the
            // controller read as its value over 128.
            const double bankScale = bankSends[k] ? bankSendScale : 1;
            const std::array<double, 3> zone = sendsAlike[k] == 1 ? zoneSends[k] : std::array<double, 3>{};
            const double reverbGain = bankSends[k] ? bankReverbGain : 1, chorusGain = bankSends[k] ? bankChorusGain : 1;
            const double levels[3] = {(p.reverbSend * bankScale + zone[0]) * reverbGain,
                                      (p.chorusSend * bankScale + zone[1]) * chorusGain, p.delaySend + zone[2]};
            for (std::size_t b = 0; b < 3; ++b) {
                if (levels[b] == 0)
                    continue;
                busL[sends] = m_buses[b * 2].data();
                busR[sends] = m_buses[b * 2 + 1].data();
                sendLevels[sends++] = levels[b];
            }
        }
        const auto mixed = [&](auto kSends) {
            return mixPart<decltype(kSends)::value>(left.data(), right.data(), frames, m_mix[0].data(), m_mix[1].data(),
                                                    busL, busR, sendLevels);
        };
        const double peak = sends == 0   ? mixed(std::integral_constant<std::size_t, 0>{})
                            : sends == 1 ? mixed(std::integral_constant<std::size_t, 1>{})
                            : sends == 2 ? mixed(std::integral_constant<std::size_t, 2>{})
                                         : mixed(std::integral_constant<std::size_t, 3>{});
        partPeaks[k] = std::max(partPeaks[k] * 0.85, peak);
    }
    if (sendsActive) {
        effects.processChorus(m_buses[2].data(), m_buses[3].data(), m_mix[0].data(), m_mix[1].data(), frames);
        effects.processDelay(m_buses[4].data(), m_buses[5].data(), m_mix[0].data(), m_mix[1].data(), frames);
        effects.processReverb(m_buses[0].data(), m_buses[1].data(), m_mix[0].data(), m_mix[1].data(), frames);
    }
    if (effects.bus.isActive())
        effects.bus.process(m_mix[0].data(), m_mix[1].data(), frames, m_rate);

    const double peak = pcm16SoftClipFrames(m_mix[0].data(), m_mix[1].data(), frames, samples);
    if (count % 2 != 0)
        samples[count - 1] = 0;
    outputPeak = std::max(outputPeak * 0.85, peak / 32768.0);
}

void SynthEngine::renderVoice(SynthVoice& v, std::size_t frames, bool soloActive, bool sendsWithPart)
{
    const SynthZone& z = *v.zone;
    SynthChannelState& p = parts[static_cast<std::size_t>(v.part)];
    const double fs = m_rate;
    const double B = static_cast<double>(frames) / fs;
    const double T = 1 / fs;
    // What the zone's live modulators add this block, in their targets' units.
    using Target = NoteModulator::Target;
    const bool live = !z.liveModulators.empty();
    const auto moved = [&](Target t) { return live ? v.live[t] : 0.0; };

    // The pan law's two gains, worked out again only when the pan moves.
    const double pan = std::clamp(z.pan + v.noteValues.panOffset + p.pan + moved(Target::Pan) / 500, -1.0, 1.0);
    if (pan != v.panOf) {
        const double angle = (pan + 1) * std::numbers::pi / 4;
        v.panOf = pan;
        v.panLeft = std::cos(angle);
        v.panRight = std::sin(angle);
    }
    const double leftGain = v.panLeft;
    const double rightGain = v.panRight;

    if (v.crossfade == 1 && v.crossfadeGain <= 0) {
        v.ended = true;
        return;
    }
    const bool oneShot = v.role == ZoneRole::Attack || v.role == ZoneRole::Release;
    if (oneShot && !v.releasing &&
        v.envTime >= z.attack * v.noteValues.attackScale + v.noteValues.hold + v.noteValues.decay)
        releaseVoice(v);
    if (!v.releasing && v.gateTime > 0) {
        v.gateTime -= B;
        if (v.gateTime <= 0)
            releaseVoice(v);
    }
    if (!v.releasing && v.retriggerTime > 0) {
        v.retriggerTime -= B;
        if (v.retriggerTime <= 0) {
            v.retriggerTime = 0;
            releaseVoice(v);
            m_releaseStarts.push_back({v.part, v.note, v.layerKind});
        }
    }

    const bool pressureZone = z.atLevel != 0 || z.atCutoff != 0 || z.atVibrato != 0 || z.atPitch != 0;
    const double pressure =
        pressureZone ? std::max(p.channelPressure, p.polyPressure[static_cast<std::size_t>(v.note & 0x7F)]) : 0;
    const double bd = partBendDepth(p);
    const BendMode bendMode = partBendMode(p);

    // Gain for the block.
    const double channelLevel =
        z.concaveVolume ? p.volume * p.volume * p.expression * p.expression : p.volume * p.expression;
    double g = masterVolume * channelLevel * z.gain * v.velocityGain * p.controllerGain;
    if (const double cb = moved(Target::Attenuation); cb != 0) {
        // The zone's attenuation with the modulators' (the volume and expression's of a bank zone among them)
        // stays at or above none.
        const double own = z.gain * v.velocityGain * (z.concaveVolume ? channelLevel : 1);
        g *= own > 0 ? std::min(std::pow(10.0, -cb / 200), 1 / own) : 0;
    }
    if (v.layerKind >= 1 && v.layerKind <= 8)
        g *= harmonyLevel;
    else if (v.layerKind >= 10)
        g *= isoPadLevel;
    const double m = (p.vibratoPhaseStart + p.vibratoPhaseEnd) / 2 * 1.2;
    if (p.modTremolo > 0)
        g *= 1 - p.modTremolo * 0.8 * (std::sin(m) * 0.5 + 0.5);
    if (p.modMuted > 0)
        g *= 1 - p.modMuted * 0.45;
    if (p.modGrowl > 0)
        g *= 1 - p.modGrowl * 0.6 * (std::sin((p.vibratoPhaseStart + p.vibratoPhaseEnd) * 4.5) * 0.5 + 0.5);
    if (pressure > 0 && z.atLevel != 0)
        g *= std::max(0.0, z.atLevel * pressure + 1);
    if (v.role == ZoneRole::BendUp)
        g = p.smoothedBend > 0 && bendMode == BendMode::Osc ? g * bd : 0;
    else if (v.role == ZoneRole::BendDown)
        g = p.smoothedBend <= 0 && bendMode == BendMode::Osc ? g * bd : 0;
    else if (v.role == ZoneRole::Main && bd > 0) {
        if (bendMode == BendMode::Osc) {
            if (p.smoothedBend > 0 ? p.hasBendUpLayer : p.hasBendDownLayer)
                g *= 1 - bd;
        }
        else if (bendMode == BendMode::Tremolo) {
            g *= 1 - bd * 0.8 * (std::sin(m) * 0.5 + 0.5);
        }
        else if (bendMode == BendMode::Muted) {
            g *= 1 - bd * 0.45;
        }
    }

    // Glide.
    const double G = v.glideOffset;
    double G2 = 0;
    if (G == 0) {
        G2 = 0;
    }
    else if (v.shapedGlideLength > 0) {
        v.shapedGlideTime += B;
        const double f = v.shapedGlideTime / v.shapedGlideLength;
        if (f >= 1) {
            G2 = 0;
        }
        else {
            G2 = v.shapedGlideStart *
                 (1 - glideCurveValue(v.glideCurve, f, v.glideDelay, v.glideOvershoot, v.glideTension));
            if (v.glideStep > 0 && G2 != 0)
                G2 = std::round(G2 / v.glideStep) * v.glideStep;
            if (G2 == 0)
                G2 = std::copysign(0.000000001, v.shapedGlideStart);
        }
    }
    else if (v.glideRate > 0) {
        G2 = std::abs(G) > v.glideRate * B ? G - v.glideRate * B * (G > 0 ? 1 : -1) : 0;
    }
    else {
        G2 = G * std::exp(-B / std::max(v.glideTau, 0.001));
        if (std::abs(G2) < 0.002)
            G2 = 0;
    }
    v.glideOffset = G2;

    // Crossfades and fades.
    double u0 = 1;
    double u1 = 1;
    if (v.crossfade != 0) {
        const double c = v.crossfadeSpan == 0 ? 1.0 : std::clamp(1 - G2 / v.crossfadeSpan, 0.0, 1.0);
        const double q = std::clamp((c - 0.35) / 0.3, 0.0, 1.0);
        u0 = v.crossfadeGain;
        u1 = v.crossfade == 1 ? std::cos(q * std::numbers::pi / 2) : std::sin(q * std::numbers::pi / 2);
        v.crossfadeGain = u1;
        if (q >= 1) {
            if (v.crossfade == 2)
                v.crossfade = 0;
            else
                v.crossfadeGain = 0;
        }
    }
    if (v.fadeInLength > 0) {
        u0 *= rampFraction(v.fadeInTime, v.fadeInLength);
        v.fadeInTime += B;
        const double f = rampFraction(v.fadeInTime, v.fadeInLength);
        u1 *= f;
        if (f >= 1)
            v.fadeInLength = 0;
    }
    if (v.fadeLength > 0) {
        const double L = v.fadeFromLevel;
        u0 *= L + (1 - L) * rampFraction(v.fadeTime, v.fadeLength);
        v.fadeTime += B;
        u1 *= L + (1 - L) * rampFraction(v.fadeTime, v.fadeLength);
        if (v.fadeTime >= v.fadeLength)
            v.fadeLength = 0;
    }

    // Pitch offsets at block start and end.
    double a = 0;
    double b = 0;
    const double modVibrato = z.modulatorVibrato ? p.modVibratoBank : p.modVibrato;
    if (modVibrato != 0) {
        const double w = std::max(p.bend.vibDelay / 1000.0, 0.001);
        a = std::min(1.0, v.envTime / w) * modVibrato * std::sin(p.vibratoPhaseStart);
        b = std::min(1.0, (v.envTime + B) / w) * modVibrato * std::sin(p.vibratoPhaseEnd);
    }
    a += p.modPitch;
    b += p.modPitch;
    if (bendMode == BendMode::Vibrato && bd > 0) {
        a += 0.6 * bd * std::sin(p.vibratoPhaseStart);
        b += 0.6 * bd * std::sin(p.vibratoPhaseEnd);
    }
    if (pressure > 0 && (z.atVibrato != 0 || z.atPitch != 0)) {
        a += z.atVibrato * pressure * std::sin(p.vibratoPhaseStart) + z.atPitch * 2 * pressure;
        b += z.atVibrato * pressure * std::sin(p.vibratoPhaseEnd) + z.atPitch * 2 * pressure;
    }
    // The bank LFOs, counted from the note-on through the level's own delay, at their depths with the modulators'.
    const double vibLfoPitch = z.vibLfoPitch + moved(Target::VibLfoPitch);
    const double modLfoPitch = z.modLfoPitch + moved(Target::ModLfoPitch);
    const double modLfoCutoff = z.modLfoCutoff + moved(Target::ModLfoCutoff);
    const double modLfoVolume = z.modLfoVolume + moved(Target::ModLfoVolume);
    const bool vibLfo = vibLfoPitch != 0;
    const bool modLfo = modLfoPitch != 0 || modLfoCutoff != 0 || modLfoVolume != 0;
    const double cutoffMove = moved(Target::Cutoff);
    if (const double cents = moved(Target::FineTune); cents != 0) {
        a += cents / 100;
        b += cents / 100;
    }
    // A sample bank's cutoff moves within its generator's range, so its LFO and its modulation envelope sweep a
    // zone standing at the top of that range (where the zone alone has no filter) down from the top.
    const bool bankSweep = modLfoCutoff != 0 || (z.decibelEnvelope && (z.filterEnvAmount != 0 || cutoffMove != 0));
    const double noteTime = v.envTime + z.delay - v.delayLeft;
    double modLfoNow = 0;
    double levelCap = std::numeric_limits<double>::infinity();
    if (vibLfo) {
        a += bankLfo(noteTime, z.vibLfoDelay, z.vibLfoHz) * vibLfoPitch / 100;
        b += bankLfo(noteTime + B, z.vibLfoDelay, z.vibLfoHz) * vibLfoPitch / 100;
    }
    if (modLfo) {
        modLfoNow = bankLfo(noteTime + B / 2, z.modLfoDelay, z.modLfoHz);
        a += bankLfo(noteTime, z.modLfoDelay, z.modLfoHz) * modLfoPitch / 100;
        b += bankLfo(noteTime + B, z.modLfoDelay, z.modLfoHz) * modLfoPitch / 100;
        const double lift = std::pow(10.0, modLfoNow * modLfoVolume / 200);
        g *= lift;
        if (lift > 1)
            levelCap = 1 / lift;
    }
    // The filter envelope's pitch depth, at its levels at the block's two ends.
    if (z.filterEnvPitch != 0 && z.filterAttack) {
        const double release = z.release * v.noteValues.releaseScale * ccTimeFactor(p.releaseTime);
        a += filterEnvelopeAt(v, z, 0, release) * z.filterEnvPitch / 100;
        b += filterEnvelopeAt(v, z, B, release) * z.filterEnvPitch / 100;
    }
    VoicePitchOffsets effectPitch;
    const VoiceEffectBlock effect = voiceEffectBlock(z, v, fs, B, effectPitch);
    a += effectPitch.start;
    b += effectPitch.end;
    const double common = partBendSemitones(p) + p.tuneCents / 100;
    a += common + G;
    b += common + G2;
    const auto ratioOf = [&v](double offset) {
        return offset == v.pitchOffsetOf ? v.pitchRatioOf : std::exp2(offset / 12);
    };
    const double r0 = ratioOf(a);
    const double r1 = b == a ? r0 : ratioOf(b);
    v.pitchOffsetOf = b;
    v.pitchRatioOf = r1;
    // A step that is not a finite number would turn the position into one the frame loop cannot index by: the
    // voice ends silent instead.
    if (!std::isfinite(v.step * r0) || !std::isfinite(v.step * r1) || v.step < 0) {
        v.ended = true;
        return;
    }

    // Envelopes.
    const double A =
        z.attack * v.noteValues.attackScale * ccTimeFactor(p.attackTime) * (1 - z.velAttack * 0.9 * v.velocity / 127.0);
    const double H = v.noteValues.hold;
    const double D = v.noteValues.decay * ccTimeFactor(p.decayTime);
    const double R = z.release * v.noteValues.releaseScale * ccTimeFactor(p.releaseTime);
    const double S = ccSustainLevel(p.sustainLevel, z.sustain * v.noteValues.sustainScale);
    // A decibel decay reaches the sustain before its whole time, which is that of a fall of 100 dB.
    const double decayEnd = z.decibelEnvelope ? decibelDecayTime(D, S) : D;
    const bool filterEnv = z.filterAttack.has_value();
    if (filterEnv)
        v.filterEnvLevel = filterEnvelopeAt(v, z, 0, R);

    // Cutoff.
    double F = v.noteValues.cutoffHz;
    if (F <= 0)
        F = bankSweep ? bankCutoffTop : p.brightness >= 64 ? 0 : 16000;
    if (F > 0) {
        const double e = filterEnv ? v.filterEnvLevel : v.envLevel;
        const double k = (p.brightness - 64) / 64.0 * 6 + z.filterEnvAmount * e + z.keyTrack * (v.note - 60) / 12.0 +
                         z.velCutoff * 3 * (v.velocity / 127.0 - 1) + z.atCutoff * 4 * pressure;
        F *= std::exp2(k + cutoffMove / 1200);
    }
    if (modLfo && F > 0)
        F *= std::exp2(modLfoNow * modLfoCutoff / 1200);
    // Held in the range, and below the highest cutoff the filter takes, so a sweep past the top leaves it there
    // rather than switching it off.
    if (bankSweep && F > 0)
        F = std::clamp(F, bankCutoffBottom, std::min(bankCutoffTop, std::nextafter(0.45 * fs, 0.0)));
    if (v.role == ZoneRole::Main && bendMode == BendMode::Muted && bd > 0)
        F = (F > 0 ? F : 16000) * std::exp2(-5 * bd);
    if (p.modMuted > 0 && v.role == ZoneRole::Main)
        F = (F > 0 ? F : 16000) * std::exp2(-5 * p.modMuted);
    if (p.modFilter != 0 && F > 0)
        F *= std::exp2(3 * p.modFilter);
    const bool lowPass = F > 0 && F < 0.45 * fs;
    double c1 = 0, c2 = 0, c3 = 0;
    if (lowPass) {
        const double resonanceMove = moved(Target::Resonance);
        const double q = std::clamp(z.resonance * std::exp2((p.resonance - 64) / 21.0) *
                                        (resonanceMove != 0 ? std::pow(10.0, resonanceMove / 200) : 1),
                                    0.5, 12.0);
        const double cutoff = std::max(F, 20.0);
        if (cutoff != v.filterCutoffOf || q != v.filterQOf) {
            const double gg = std::tan(std::numbers::pi * cutoff / fs);
            v.filterCutoffOf = cutoff;
            v.filterQOf = q;
            v.filterC1 = 1 / (1 + gg * (gg + 1 / q));
            v.filterC2 = gg * v.filterC1;
            v.filterC3 = gg * v.filterC2;
        }
        c1 = v.filterC1;
        c2 = v.filterC2;
        c3 = v.filterC3;
    }
    else {
        v.lp1a = v.lp1b = v.lp2a = v.lp2b = 0;
    }
    const bool lowCut = z.lowCutHz > 0;
    if (zoneHasEq(z) && !v.zoneEq)
        v.zoneEq = zoneEqInit(z, fs);

    const MixerStrip& strip = strips[static_cast<std::size_t>(v.part)];
    FrameLoop f;
    f.data = z.sampleData.data();
    f.outL = m_partBuffers[static_cast<std::size_t>(v.part)][0].data();
    f.outR = m_partBuffers[static_cast<std::size_t>(v.part)][1].data();
    f.frames = frames;
    f.looping = z.loopOn && z.loopStart < z.loopEnd && z.loopEnd <= static_cast<int>(z.sampleData.size()) &&
                !(z.loopUntilRelease && v.releasing);
    f.loopStart = z.loopStart;
    f.loopEnd = z.loopEnd;
    f.end = z.end;
    f.step = v.step;
    f.T = T;
    f.A = A;
    f.H = H;
    f.D = decayEnd;
    f.S = S;
    f.release = v.releaseOverride > 0 ? v.releaseOverride : R;
    f.decibels = z.decibelEnvelope;
    f.levelCap = levelCap;
    if (f.decibels) {
        if (D != v.decayStepOf) {
            v.decayStepOf = D;
            v.decayStep = decibelStep(D, T);
        }
        if (f.release != v.releaseStepOf) {
            v.releaseStepOf = f.release;
            v.releaseStep = decibelStep(f.release, T);
        }
        f.decayStep = v.decayStep;
        f.releaseStep = v.releaseStep;
        const auto fall = [T](double length) { return length > 0 ? -5 * std::numbers::ln10 * T / length : -1e300; };
        f.decayLn = fall(D);
        f.releaseLn = fall(f.release);
        f.decayRamp = std::exp(f.decayLn * envelopeRampFrames);
        f.releaseRamp = std::exp(f.releaseLn * envelopeRampFrames);
        f.silentBelow = silentFloor(g);
    }
    f.gain = g;
    f.leftGain = leftGain;
    f.rightGain = rightGain;
    f.u0 = u0;
    f.r0 = r0;
    // A voice whose delay runs into this block starts where the delay ends; the sample waits for it.
    std::size_t skip = 0;
    if (v.delayLeft > 0) {
        if (v.releasing) {
            // Released before it sounded: a release from silence.
            v.ended = true;
            return;
        }
        skip = std::min(frames, static_cast<std::size_t>(std::ceil(v.delayLeft * fs - 1e-9)));
        v.delayLeft = std::max(0.0, v.delayLeft - static_cast<double>(skip) * T);
        if (skip >= frames)
            return;
        f.outL += skip;
        f.outR += skip;
        f.frames = frames - skip;
    }
    f.du = (u1 - u0) / static_cast<double>(f.frames);
    f.dr = (r1 - r0) / static_cast<double>(f.frames);
    // The state-variable step (d = x - s2; bp = a1 s1 + a2 d; lp = s2 + a2 s1 + a3 d; s1 = 2 bp - s1;
    // s2 = 2 lp - s2) with its terms gathered, so each new state is one sum of three products: the chain from
    // frame to frame is half as long.
    f.svf = {c2, 1 - c3, c3, 2 * c1 - 1, -2 * c2, 2 * c2, 2 * c2, 1 - 2 * c3, 2 * c3};
    f.lowPass = lowPass;
    f.slope24 = lowPass && z.filterSlope24;
    f.lowCut = lowCut;
    f.lowCutCoefficient = lowCut ? 1 / (twoPi * z.lowCutHz / fs + 1) : 0;
    f.eq = v.zoneEq ? &*v.zoneEq : nullptr;
    f.sends = !sendsWithPart && sendsActive && voiceHasSends(v, p) && !strip.mute && (!soloActive || strip.solo);
    const std::array<double, 3> sends = voiceSends(v, p);
    f.sendLevels[0] = sends[0] * (z.bankControllerSends ? bankReverbGain : 1);
    f.sendLevels[1] = sends[1] * (z.bankControllerSends ? bankChorusGain : 1);
    f.sendLevels[2] = sends[2];
    for (std::size_t bus = 0; bus < 6; ++bus)
        f.buses[bus] = m_buses[bus].data() + skip;
    f.effect = effect;
    const bool sustaining = !v.releasing && v.envTime >= A + H + decayEnd;
    // A decibel envelope held at silence has ended, as one released to it has, once its level has got there.
    if (sustaining && z.decibelEnvelope && S < silentLevel && v.envRampLeft == 0) {
        v.ended = true;
        return;
    }
    const platform::FileMapping* mapping = z.sampleData.mapping();
    if (mapping == nullptr) {
        runFrames(v, f);
        return;
    }
    // Samples viewed in a mapped file: a file cut short or a drive pulled out turns the rest of the note into
    // silence instead of bringing the program down.
    struct MappedRun {
        SynthVoice* voice;
        const FrameLoop* loop;
    } run{&v, &f};
    const auto read = [](void* context) {
        const auto& r = *static_cast<const MappedRun*>(context);
        runFrames(*r.voice, *r.loop);
    };
    if (!platform::readMappedGuarded(*mapping, read, &run))
        v.ended = true;
}

} // namespace brovane::synth_engine
