// The render loop: part modulation, the voice pass, the part strips with their meters, mute and solo, the send
// buses and the soft-clipped 16-bit output; and the governor that thins voices when blocks take too long.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_engine/voice_effects.h"
#include "app/synth_engine/voice_functions.h"
#include "platform/file_mapping.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <type_traits>
#include <utility>

#if defined(__x86_64__) || defined(_M_X64)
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
    FlushDenormals() : saved_(_mm_getcsr())
    {
        _mm_setcsr(saved_ | 0x8040U);
    }
    ~FlushDenormals()
    {
        _mm_setcsr(saved_);
    }

  private:
    unsigned saved_;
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

inline double svfStep(const Svf& k, double& s1, double& s2, double x)
{
    const double lp = k.lpS1 * s1 + k.lpS2 * s2 + k.lpX * x;
    const double next1 = k.s1S1 * s1 + k.s1S2 * s2 + k.s1X * x;
    s2 = k.s2S1 * s1 + k.s2S2 * s2 + k.s2X * x;
    s1 = next1;
    return lp;
}

// Four frames interpolated at `p01` and `p23` into `x`. The positions lie below the zone's end, an int, so they
// convert as ints; every conversion writes a whole register, so no frame waits on the one before.
inline void readFour(const std::int16_t* data, Pair p01, Pair p23, double* x)
{
#if defined(__SSE2__)
    const __m128i i01 = _mm_cvttpd_epi32(p01);
    const __m128i i23 = _mm_cvttpd_epi32(p23);
    const Pair f01 = p01 - Pair(_mm_cvtepi32_pd(i01));
    const Pair f23 = p23 - Pair(_mm_cvtepi32_pd(i23));
    // Each frame and the next in one 32-bit read, widened and sorted in registers.
    const auto pairAt = [data](__m128i index) {
        std::int32_t word = 0;
        std::memcpy(&word, data + static_cast<unsigned>(_mm_cvtsi128_si32(index)), sizeof word);
        return _mm_cvtsi32_si128(word);
    };
    const __m128i ab = _mm_unpacklo_epi32(pairAt(i01), pairAt(_mm_shuffle_epi32(i01, 1)));
    const __m128i cd = _mm_unpacklo_epi32(pairAt(i23), pairAt(_mm_shuffle_epi32(i23, 1)));
    const __m128i all = _mm_unpacklo_epi64(ab, cd);
    const __m128 low = _mm_castsi128_ps(_mm_srai_epi32(_mm_unpacklo_epi16(all, all), 16));
    const __m128 high = _mm_castsi128_ps(_mm_srai_epi32(_mm_unpackhi_epi16(all, all), 16));
    const __m128i first = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i rise = _mm_sub_epi32(_mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1))), first);
    storePair(x, Pair(_mm_cvtepi32_pd(first)) + Pair(_mm_cvtepi32_pd(rise)) * f01);
    storePair(x + 2, Pair(_mm_cvtepi32_pd(_mm_unpackhi_epi64(first, first))) +
                         Pair(_mm_cvtepi32_pd(_mm_unpackhi_epi64(rise, rise))) * f23);
#else
    const double positions[4] = {p01[0], p01[1], p23[0], p23[1]};
    for (int j = 0; j < 4; ++j) {
        const auto i = static_cast<long long>(positions[j]);
        const double s0 = data[i];
        x[j] = s0 + (data[i + 1] - s0) * (positions[j] - static_cast<double>(i));
    }
#endif
}

// The low-pass stepped four frames at a time. The outputs of four frames and the state four frames on are each a
// sum of products of the state and the four inputs (the step's powers worked out once a block), so the chain from
// step to step is one sum where the frame-by-frame step has four, and the products run two to a register.
struct SvfQuad {
    Pair y01S1, y01S2, y01X0, y01X1;
    Pair y23S1, y23S2, y23X0, y23X1; // the inputs two and three frames on weigh as y01's x0 and x1
    Pair nextS1, nextS2, nextX0, nextX1, nextX2, nextX3;
};

SvfQuad svfQuad(const Svf& k)
{
    // s' = M s + b x, y = c s + d x.
    const double m11 = k.s1S1, m12 = k.s1S2, m21 = k.s2S1, m22 = k.s2S2;
    // c M^i for i = 0..3, and M^i b for i = 0..3.
    double c1[4], c2[4], b1[4], b2[4];
    c1[0] = k.lpS1;
    c2[0] = k.lpS2;
    b1[0] = k.s1X;
    b2[0] = k.s2X;
    for (int i = 1; i < 4; ++i) {
        c1[i] = c1[i - 1] * m11 + c2[i - 1] * m21;
        c2[i] = c1[i - 1] * m12 + c2[i - 1] * m22;
        b1[i] = m11 * b1[i - 1] + m12 * b2[i - 1];
        b2[i] = m21 * b1[i - 1] + m22 * b2[i - 1];
    }
    // The response to an input i frames back: d, then c M^(i-1) b.
    double h[4];
    h[0] = k.lpX;
    for (int i = 1; i < 4; ++i)
        h[i] = c1[i - 1] * b1[0] + c2[i - 1] * b2[0];
    // M^4 by its columns: M^3 applied to M's columns.
    const double m2_11 = m11 * m11 + m12 * m21, m2_12 = m11 * m12 + m12 * m22;
    const double m2_21 = m21 * m11 + m22 * m21, m2_22 = m21 * m12 + m22 * m22;
    const double m4_11 = m2_11 * m2_11 + m2_12 * m2_21, m4_12 = m2_11 * m2_12 + m2_12 * m2_22;
    const double m4_21 = m2_21 * m2_11 + m2_22 * m2_21, m4_22 = m2_21 * m2_12 + m2_22 * m2_22;
    SvfQuad q;
    q.y01S1 = Pair{c1[0], c1[1]};
    q.y01S2 = Pair{c2[0], c2[1]};
    q.y01X0 = Pair{h[0], h[1]};
    q.y01X1 = Pair{0, h[0]};
    q.y23S1 = Pair{c1[2], c1[3]};
    q.y23S2 = Pair{c2[2], c2[3]};
    q.y23X0 = Pair{h[2], h[3]};
    q.y23X1 = Pair{h[1], h[2]};
    q.nextS1 = Pair{m4_11, m4_21};
    q.nextS2 = Pair{m4_12, m4_22};
    q.nextX0 = Pair{b1[3], b2[3]};
    q.nextX1 = Pair{b1[2], b2[2]};
    q.nextX2 = Pair{b1[1], b2[1]};
    q.nextX3 = Pair{b1[0], b2[0]};
    return q;
}

// Where the frames of a run go: back into the run, for the stages after, or at their levels onto the part's two
// sides.
struct RunSink {
    double* x;
    void pair(std::size_t j, Pair y) const { storePair(x + j, y); }
    void one(std::size_t j, double y) const { x[j] = y; }
};

// With `kLevels`, each frame at its own level in `e`; without, all at one level, which is in the gains. The frames
// go onto the part's two sides and onto the first `kSends` send buses listed, each pair at its own two gains.
template <bool kLevels, std::size_t kSends> struct PartSink {
    const double* e;
    double* outL;
    double* outR;
    double left, right;
    std::array<double*, 3> sendL{}, sendR{};
    std::array<double, 3> sendLeft{}, sendRight{};
    void pair(std::size_t j, Pair y) const
    {
        const Pair out = kLevels ? y * loadPair(e + j) : y;
        storePair(outL + j, loadPair(outL + j) + out * left);
        storePair(outR + j, loadPair(outR + j) + out * right);
        for (std::size_t b = 0; b < kSends; ++b) {
            storePair(sendL[b] + j, loadPair(sendL[b] + j) + out * sendLeft[b]);
            storePair(sendR[b] + j, loadPair(sendR[b] + j) + out * sendRight[b]);
        }
    }
    void one(std::size_t j, double y) const
    {
        const double out = kLevels ? y * e[j] : y;
        outL[j] += out * left;
        outR[j] += out * right;
        for (std::size_t b = 0; b < kSends; ++b) {
            sendL[b][j] += out * sendLeft[b];
            sendR[b][j] += out * sendRight[b];
        }
    }
};

// Calls `run` with the sink of the run's frames: their levels or one level, and the voice's sends that are on.
template <class Run>
void withPartSink(bool flat, const double* e, double* outL, double* outR, double left, double right,
                  const std::array<double*, 6>& buses, const std::array<double, 3>& levels, bool sends, Run run)
{
    std::array<double*, 3> sendL{}, sendR{};
    std::array<double, 3> sendLeft{}, sendRight{};
    std::size_t count = 0;
    for (std::size_t b = 0; sends && b < 3; ++b) {
        if (levels[b] <= 0)
            continue;
        sendL[count] = buses[b * 2];
        sendR[count] = buses[b * 2 + 1];
        sendLeft[count] = left * levels[b];
        sendRight[count] = right * levels[b];
        ++count;
    }
    const auto with = [&](auto levelsOn, auto sendCount) {
        run(PartSink<decltype(levelsOn)::value, decltype(sendCount)::value>{e, outL, outR, left, right, sendL, sendR,
                                                                            sendLeft, sendRight});
    };
    const auto withCount = [&](auto levelsOn) {
        switch (count) {
        case 0:
            return with(levelsOn, std::integral_constant<std::size_t, 0>{});
        case 1:
            return with(levelsOn, std::integral_constant<std::size_t, 1>{});
        case 2:
            return with(levelsOn, std::integral_constant<std::size_t, 2>{});
        default:
            return with(levelsOn, std::integral_constant<std::size_t, 3>{});
        }
    };
    if (flat)
        withCount(std::false_type{});
    else
        withCount(std::true_type{});
}

// Filters `n` frames of `x` into `sink`.
template <class Sink>
void svfRun(const Svf& k, const SvfQuad& q, double& s1, double& s2, const double* x, std::size_t n, const Sink& sink)
{
    double a = s1, b = s2;
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const double x0 = x[j], x1 = x[j + 1], x2 = x[j + 2], x3 = x[j + 3];
        const Pair inputs = q.nextX0 * x0 + q.nextX1 * x1 + (q.nextX2 * x2 + q.nextX3 * x3);
        const Pair y01 = q.y01S1 * a + q.y01S2 * b + (q.y01X0 * x0 + q.y01X1 * x1);
        const Pair y23 = q.y23S1 * a + q.y23S2 * b + (q.y23X0 * x0 + q.y23X1 * x1 + (q.y01X0 * x2 + q.y01X1 * x3));
        const Pair next = inputs + (q.nextS1 * a + q.nextS2 * b);
        a = next[0];
        b = next[1];
        sink.pair(j, y01);
        sink.pair(j + 2, y23);
    }
    for (; j < n; ++j)
        sink.one(j, svfStep(k, a, b, x[j]));
    s1 = a;
    s2 = b;
}

template <class Sink> void copyRun(const double* x, std::size_t n, const Sink& sink)
{
    std::size_t j = 0;
    for (; j + 2 <= n; j += 2)
        sink.pair(j, loadPair(x + j));
    for (; j < n; ++j)
        sink.one(j, x[j]);
}

// Frames are made a run at a time, each stage a loop of its own over the run: the sample reads, the level of each
// frame, the filters, then the output. Each loop is short and free of the others' tests.
constexpr std::size_t runLength = 256;

// The voice's running values for the length of one block.
struct RunState {
    double position = 0, envTime = 0, releaseTime = 0, envLevel = 0;
    double u = 1, r = 1; // the fade and the pitch ramp at the next frame
};

// Where the frames of a run lie: frame j at start + j stepNow + j (j - 1) / 2 stepRamp, the pitch ramp's sum.
struct RunPositions {
    double start, stepNow, halfRamp;
    RunPositions(const FrameLoop& f, const RunState& s)
        : start(s.position), stepNow(f.step * s.r), halfRamp(0.5 * f.step * f.dr)
    {
    }
    double at(std::size_t j) const
    {
        const auto jd = static_cast<double>(j);
        return start + jd * stepNow + jd * (jd - 1) * halfRamp;
    }
};

// How many of the next `most` frames lie short of `limit` (where a frame and the next are both inside the plain
// stretch). The positions only rise, so the count is found by halving.
std::size_t plainFrames(const RunPositions& p, double limit, std::size_t most)
{
    if (most == 0 || !(p.at(0) < limit))
        return 0;
    if (p.at(most - 1) < limit)
        return most;
    std::size_t low = 0, high = most - 1; // frame `low` is plain, frame `high` is not
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        (p.at(middle) < limit ? low : high) = middle;
    }
    return low + 1;
}

// Reads `n` plain frames without a test. The positions lie below the zone's end, an int, so they convert as ints
// (the position never falls below 0, so truncation is the floor).
void readPlain(const std::int16_t* data, const RunPositions& p, std::size_t n, double* x)
{
    std::size_t j = 0;
    const auto fours = [&](auto ramp) {
        Pair index01{0, 1};
        Pair index23{2, 3};
        for (; j + 4 <= n; j += 4) {
            Pair p01 = p.start + index01 * p.stepNow;
            Pair p23 = p.start + index23 * p.stepNow;
            if constexpr (decltype(ramp)::value) {
                p01 += index01 * (index01 - 1) * p.halfRamp;
                p23 += index23 * (index23 - 1) * p.halfRamp;
            }
            index01 += 4;
            index23 += 4;
            readFour(data, p01, p23, x + j);
        }
    };
    if (p.halfRamp == 0)
        fours(std::false_type{});
    else
        fours(std::true_type{});
    for (; j < n; ++j) {
        const double position = p.at(j);
        const auto i = static_cast<long long>(position);
        const double s0 = data[i];
        x[j] = s0 + (data[i + 1] - s0) * (position - static_cast<double>(i));
    }
}

// One frame at the loop end or the end into `x`; false where the sample has ended.
bool readEdgeFrame(const FrameLoop& f, RunState& s, double& x)
{
    if (!f.looping)
        return false;
    const double loopEnd = static_cast<double>(f.loopEnd);
    const double loopLength = static_cast<double>(f.loopEnd - f.loopStart);
    const double loopStartAt = static_cast<double>(f.loopStart);
    double position = s.position;
    if (position >= loopEnd) {
        position -= loopLength;
        // A step longer than the loop (a short loop played far above its rate) wraps with one remainder rather
        // than a pass per loop length; rounding must not land on the loop end.
        if (position >= loopEnd) {
            position = loopStartAt + std::fmod(position - loopStartAt, loopLength);
            if (position >= loopEnd)
                position = loopStartAt;
        }
    }
    const auto i = static_cast<long long>(position);
    const bool wrap = i + 1 >= f.loopEnd;
    if (!wrap && i + 1 >= f.end)
        return false;
    const double s0 = f.data[i];
    const double s1 = wrap ? f.data[f.loopStart] : f.data[i + 1];
    x = s0 + (s1 - s0) * (position - static_cast<double>(i));
    s.position = position + f.step * s.r;
    s.r += f.dr;
    return true;
}

// Reads `n` interpolated frames into `x`; returns how many there were before the sample's end (`n` when it goes on).
// The stretches short of the loop end and the end read without a test, the frames at either one by one.
std::size_t readFrames(const FrameLoop& f, RunState& s, std::size_t n, double* x)
{
    const long long plainLimit = f.looping ? std::min(f.loopEnd, f.end) : f.end;
    // A frame is plain when it and the next lie before plainLimit: its position is below plainLimit - 1.
    const double limit = static_cast<double>(plainLimit - 1);
    std::size_t j = 0;
    while (j < n) {
        const RunPositions positions(f, s);
        const std::size_t plain = plainFrames(positions, limit, n - j);
        if (plain > 0) {
            readPlain(f.data, positions, plain, x + j);
            s.position = positions.at(plain);
            s.r += f.dr * static_cast<double>(plain);
            j += plain;
            continue;
        }
        if (!readEdgeFrame(f, s, x[j]))
            return j;
        ++j;
    }
    return n;
}

// `level` times `ratio` to the powers 1..n, held at `floor` from below, into `out`: four products in flight at once.
void geometricRun(double level, double ratio, double floor, std::size_t n, double* out)
{
    const double ratio2 = ratio * ratio;
    const Pair ratio4{ratio2 * ratio2, ratio2 * ratio2};
    const Pair low{floor, floor};
    Pair a{level * ratio, level * ratio2};
    Pair b = a * ratio2;
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        storePair(out + j, maxPair(a, low));
        storePair(out + j + 2, maxPair(b, low));
        a *= ratio4;
        b *= ratio4;
    }
    const double rest[3] = {a[0], a[1], b[0]};
    for (std::size_t i = 0; j < n; ++j, ++i)
        out[j] = std::max(floor, rest[i]);
}

// The envelope level of each of `n` frames times the voice's fade into `e`; returns how many frames sound,
// fewer than `n` when the release falls silent within the run. `flat`: every frame is at the sustain, and `e`
// is left as it was.
std::size_t levelFrames(const FrameLoop& f, RunState& s, bool releasing, double releaseStart, std::size_t n, double* e,
                        bool& flat)
{
    flat = false;
    std::size_t sounding = n;
    if (!releasing) {
        const double decayFrom = f.A + f.H;
        const double sustainFrom = decayFrom + f.D;
        if (s.envTime >= sustainFrom) {
            // Past attack, hold and decay the level stays at the sustain: with a steady fade, one level for
            // the run.
            flat = f.du == 0;
            std::fill_n(e, flat ? 0 : n, f.S);
            s.envTime += f.T * static_cast<double>(n);
            s.envLevel = f.S;
        }
        else if (f.decibels && s.envTime + f.T >= decayFrom && s.envTime + f.T * static_cast<double>(n) < sustainFrom) {
            // The whole run inside a decibel decay: a falling power, held at the sustain.
            geometricRun(std::min(s.envLevel, 1.0), f.decayStep, f.S, n, e);
            s.envTime += f.T * static_cast<double>(n);
            s.envLevel = e[n - 1];
        }
        else {
            double envTime = s.envTime;
            double envLevel = s.envLevel;
            for (std::size_t j = 0; j < n; ++j) {
                envTime += f.T;
                if (envTime < f.A)
                    envLevel = envTime / f.A;
                else if (envTime < decayFrom)
                    envLevel = 1;
                else if (envTime >= sustainFrom)
                    envLevel = f.S;
                else if (f.decibels)
                    envLevel = std::max(f.S, std::min(envLevel, 1.0) * f.decayStep);
                else
                    envLevel = 1 - (envTime - decayFrom) * (1 - f.S) / f.D;
                e[j] = envLevel;
            }
            s.envTime = envTime;
            s.envLevel = envLevel;
        }
    }
    else if (f.decibels) {
        geometricRun(s.envLevel, f.releaseStep, 0, n, e);
        // The level only falls: the first frame under the floor is silence and the voice's end.
        while (sounding > 0 && e[sounding - 1] < f.silentBelow)
            --sounding;
        s.releaseTime += f.T * static_cast<double>(n);
        s.envLevel = sounding < n ? 0 : e[n - 1];
    }
    else {
        double releaseTime = s.releaseTime;
        for (std::size_t j = 0; j < n; ++j) {
            releaseTime += f.T;
            const double level = f.release > 0 ? releaseStart * (1 - releaseTime / f.release) : 0;
            if (level <= 0) {
                sounding = j;
                break;
            }
            e[j] = level;
        }
        s.releaseTime = releaseTime;
        s.envLevel = sounding < n ? 0 : e[n - 1];
    }
    if (f.levelCap < 1 && !flat)
        for (std::size_t j = 0; j < sounding; ++j)
            e[j] = std::min(e[j], f.levelCap);
    // The fade ramp, whose value at frame j is u + j du; a steady one goes with the gain.
    if (f.du != 0)
        for (std::size_t j = 0; j < sounding; ++j)
            e[j] *= s.u + static_cast<double>(j) * f.du;
    s.u += f.du * static_cast<double>(n);
    return sounding;
}

// One block of one voice. The voice's running state lives in a local copy: the part buffers it writes are doubles
// too, and the compiler could not otherwise keep it in registers.
void runFrames(SynthVoice& v, const FrameLoop& frameLoop)
{
    // A copy: the part buffers the loop writes could otherwise alias every value it reads.
    const FrameLoop f = frameLoop;
    RunState s;
    s.position = v.position;
    s.envTime = v.envTime;
    s.releaseTime = v.releaseTime;
    s.envLevel = v.envLevel;
    s.u = f.u0;
    s.r = f.r0;
    const bool releasing = v.releasing;
    const double releaseStart = v.releaseStartLevel;
    double lp1a = v.lp1a, lp1b = v.lp1b, lp2a = v.lp2a, lp2b = v.lp2b;
    double lowCutIn = v.lowCutIn, lowCutOut = v.lowCutOut;
    const SvfQuad quad = f.lowPass ? svfQuad(f.svf) : SvfQuad{};
    // Stages after the low-pass: the run goes through them before it reaches the part.
    const bool afterFilter = f.slope24 || f.eq != nullptr || f.effect.kind != VoiceEffect::None;
    double x[runLength];
    double e[runLength];
    for (std::size_t done = 0; done < f.frames;) {
        const std::size_t n = std::min(runLength, f.frames - done);
        const std::size_t read = readFrames(f, s, n, x);
        // The gain, and a steady fade with it, scale the pan's two sides once for the run.
        const double scale = f.du == 0 ? f.gain * s.u : f.gain;
        bool flat = false;
        const std::size_t sounding = levelFrames(f, s, releasing, releaseStart, read, e, flat);
        if (f.lowCut) {
            for (std::size_t j = 0; j < sounding; ++j) {
                const double y = f.lowCutCoefficient * (lowCutOut + x[j] - lowCutIn);
                lowCutIn = x[j];
                lowCutOut = y;
                x[j] = y;
            }
        }
        const double level = flat ? scale * std::min(f.S, f.levelCap) : scale;
        std::array<double*, 6> buses{};
        for (std::size_t b = 0; b < buses.size(); ++b)
            buses[b] = f.buses[b] == nullptr ? nullptr : f.buses[b] + done;
        const std::array<double, 3> sendLevels{f.sendLevels[0], f.sendLevels[1], f.sendLevels[2]};
        if (afterFilter) {
            if (f.lowPass) {
                svfRun(f.svf, quad, lp1a, lp1b, x, sounding, RunSink{x});
                if (f.slope24)
                    svfRun(f.svf, quad, lp2a, lp2b, x, sounding, RunSink{x});
            }
            if (f.eq != nullptr) {
                for (std::size_t j = 0; j < sounding; ++j) {
                    if (f.eq->lowOn)
                        x[j] = f.eq->low.processSample(x[j]);
                    if (f.eq->midOn)
                        x[j] = f.eq->mid.processSample(x[j]);
                    if (f.eq->highOn)
                        x[j] = f.eq->high.processSample(x[j]);
                }
            }
            if (f.effect.kind != VoiceEffect::None)
                for (std::size_t j = 0; j < sounding; ++j)
                    x[j] = voiceEffectFrame(f.effect, v, x[j]);
        }
        // The plain voice's low-pass writes straight onto the part and the sends; the rest are there already.
        const bool filterHere = f.lowPass && !afterFilter;
        withPartSink(flat, e, f.outL + done, f.outR + done, f.leftGain * level, f.rightGain * level, buses, sendLevels,
                     f.sends, [&](const auto& sink) {
                         if (filterHere)
                             svfRun(f.svf, quad, lp1a, lp1b, x, sounding, sink);
                         else
                             copyRun(x, sounding, sink);
                     });
        done += n;
        if (sounding < n) {
            // The sample's end or a release fallen silent.
            v.ended = true;
            break;
        }
    }
    v.position = s.position;
    v.envTime = s.envTime;
    v.releaseTime = s.releaseTime;
    v.envLevel = s.envLevel;
    v.lp1a = lp1a;
    v.lp1b = lp1b;
    v.lp2a = lp2a;
    v.lp2b = lp2b;
    v.lowCutIn = lowCutIn;
    v.lowCutOut = lowCutOut;
}

} // namespace

void SynthEngine::ensureWorkArrays(std::size_t frames)
{
    if (frames <= workFrames_)
        return;
    workFrames_ = frames;
    for (auto& side : mix_)
        side.assign(frames, 0.0);
    for (auto& pair : partBuffers_)
        for (auto& side : pair)
            side.assign(frames, 0.0);
    for (auto& bus : buses_)
        bus.assign(frames, 0.0);
}

void SynthEngine::render(std::int16_t* samples, std::size_t count)
{
    if (!loadGovernorOn) {
        voiceLimit = maxVoices;
        renderBlock(samples, count);
        return;
    }
    const std::int64_t started = clock_();
    renderBlock(samples, count);
    const std::int64_t elapsed = clock_() - started;
    const std::size_t frames = count / 2;
    if (frames == 0)
        return;
    const double load = static_cast<double>(elapsed) / (static_cast<double>(frames) * 1'000'000.0 / rate_);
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
    p.modPitch = amount(LeverMode::Pitch);
    p.modTremolo = std::clamp(amount(LeverMode::Tremolo), 0.0, 1.0);
    p.modFilter = amount(LeverMode::Filter);
    p.modMuted = std::clamp(amount(LeverMode::Muted), 0.0, 1.0);
    p.modGrowl = std::clamp(amount(LeverMode::Growl), 0.0, 1.0);

    const ControllerResponse& cr = controllerResponse;
    if (cr.breathActive() && controllerSeen) {
        const double x = cr.applyCurve(controllerValue);
        p.modVibrato += cr.breathAmount(BreathTarget::Vibrato) * 0.5 * x;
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
    const double blockSeconds = static_cast<double>(frames) / rate_;
    std::fill_n(mix_[0].begin(), frames, 0.0);
    std::fill_n(mix_[1].begin(), frames, 0.0);

    if (!sendsActive)
        sendsActive =
            std::any_of(voices.begin(), voices.end(), [](const SynthVoice& v) { return zoneHasSends(*v.zone); });
    if (sendsActive)
        for (auto& bus : buses_)
            std::fill_n(bus.begin(), frames, 0.0);
    const bool soloActive = std::any_of(strips.begin(), strips.end(), [](const MixerStrip& s) { return s.solo; });

    for (auto& p : parts)
        updatePartModulation(p, blockSeconds);
    runArpeggiators(blockSeconds);

    partRendered_.fill(false);
    releaseStarts_.clear();
    // Parts whose voices play bank zones send by the banks' controller curve.
    std::array<bool, partCount> bankSends{};
    // A part whose voices all send alike, through a strip that leaves its sound as it is, sends its zones' share
    // with its own at the mix: once for the part where each voice would add to the buses itself.
    std::array<std::array<double, 3>, partCount> zoneSends{};
    std::array<unsigned char, partCount> sendsAlike{}; // 0 no voice, 1 all alike, 2 not
    if (sendsActive) {
        for (const auto& voice : voices) {
            const auto k = static_cast<std::size_t>(voice.part);
            const SynthZone& z = *voice.zone;
            const std::array<double, 3> sends{z.reverbSend, z.chorusSend, z.delaySend};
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
        if (!partRendered_[k]) {
            partRendered_[k] = true;
            std::fill_n(partBuffers_[k][0].begin(), frames, 0.0);
            std::fill_n(partBuffers_[k][1].begin(), frames, 0.0);
        }
        bankSends[k] = bankSends[k] || voice.zone->bankControllerSends;
        renderVoice(voice, frames, soloActive, sendsAlike[k] == 1);
    }
    dropVoicesIf([](const SynthVoice& v) { return v.ended; });
    for (const auto& start : releaseStarts_)
        startReleaseLayers(start.part, start.note, start.layerKind);

    for (std::size_t k = 0; k < parts.size(); ++k) {
        MixerStrip& strip = strips[k];
        auto& left = partBuffers_[k][0];
        auto& right = partBuffers_[k][1];
        if (!partRendered_[k]) {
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
            strip.insertTailFrames = strip.hasInsert() ? 4LL * rate_ : 0;
        }
        if (!strip.isNeutral())
            strip.process(left.data(), right.data(), frames, rate_);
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
            const double bankScale = bankSends[k] ? 0.2 * 127 / 128 : 1;
            const std::array<double, 3> zone = sendsAlike[k] == 1 ? zoneSends[k] : std::array<double, 3>{};
            const double levels[3] = {p.reverbSend * bankScale + zone[0], p.chorusSend * bankScale + zone[1],
                                      p.delaySend + zone[2]};
            for (std::size_t b = 0; b < 3; ++b) {
                if (levels[b] == 0)
                    continue;
                busL[sends] = buses_[b * 2].data();
                busR[sends] = buses_[b * 2 + 1].data();
                sendLevels[sends++] = levels[b];
            }
        }
        const auto mixed = [&](auto kSends) {
            return mixPart<decltype(kSends)::value>(left.data(), right.data(), frames, mix_[0].data(), mix_[1].data(),
                                                    busL, busR, sendLevels);
        };
        const double peak = sends == 0   ? mixed(std::integral_constant<std::size_t, 0>{})
                            : sends == 1 ? mixed(std::integral_constant<std::size_t, 1>{})
                            : sends == 2 ? mixed(std::integral_constant<std::size_t, 2>{})
                                         : mixed(std::integral_constant<std::size_t, 3>{});
        partPeaks[k] = std::max(partPeaks[k] * 0.85, peak);
    }
    if (sendsActive) {
        effects.processChorus(buses_[2].data(), buses_[3].data(), mix_[0].data(), mix_[1].data(), frames);
        effects.processDelay(buses_[4].data(), buses_[5].data(), mix_[0].data(), mix_[1].data(), frames);
        effects.processReverb(buses_[0].data(), buses_[1].data(), mix_[0].data(), mix_[1].data(), frames);
    }
    if (effects.bus.isActive())
        effects.bus.process(mix_[0].data(), mix_[1].data(), frames, rate_);

    const double peak = pcm16SoftClipFrames(mix_[0].data(), mix_[1].data(), frames, samples);
    if (count % 2 != 0)
        samples[count - 1] = 0;
    outputPeak = std::max(outputPeak * 0.85, peak / 32768.0);
}

void SynthEngine::renderVoice(SynthVoice& v, std::size_t frames, bool soloActive, bool sendsWithPart)
{
    const SynthZone& z = *v.zone;
    SynthChannelState& p = parts[static_cast<std::size_t>(v.part)];
    const double fs = rate_;
    const double B = static_cast<double>(frames) / fs;
    const double T = 1 / fs;

    // The pan law's two gains, worked out again only when the pan moves.
    const double pan = std::clamp(z.pan + v.noteValues.panOffset + p.pan, -1.0, 1.0);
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
            releaseStarts_.push_back({v.part, v.note, v.layerKind});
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
    if (p.modVibrato != 0) {
        const double w = std::max(p.bend.vibDelay / 1000.0, 0.001);
        a = std::min(1.0, v.envTime / w) * p.modVibrato * std::sin(p.vibratoPhaseStart);
        b = std::min(1.0, (v.envTime + B) / w) * p.modVibrato * std::sin(p.vibratoPhaseEnd);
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
    // The bank LFOs, counted from the note-on through the level's own delay.
    const bool vibLfo = z.vibLfoPitch != 0;
    const bool modLfo = z.modLfoPitch != 0 || z.modLfoCutoff != 0 || z.modLfoVolume != 0;
    // A sample bank's cutoff moves within its generator's range, so its LFO and its modulation envelope sweep a
    // zone standing at the top of that range (where the zone alone has no filter) down from the top.
    const bool bankSweep = z.modLfoCutoff != 0 || (z.decibelEnvelope && z.filterEnvAmount != 0);
    const double noteTime = v.envTime + z.delay - v.delayLeft;
    double modLfoNow = 0;
    double levelCap = std::numeric_limits<double>::infinity();
    if (vibLfo) {
        a += bankLfo(noteTime, z.vibLfoDelay, z.vibLfoHz) * z.vibLfoPitch / 100;
        b += bankLfo(noteTime + B, z.vibLfoDelay, z.vibLfoHz) * z.vibLfoPitch / 100;
    }
    if (modLfo) {
        modLfoNow = bankLfo(noteTime + B / 2, z.modLfoDelay, z.modLfoHz);
        a += bankLfo(noteTime, z.modLfoDelay, z.modLfoHz) * z.modLfoPitch / 100;
        b += bankLfo(noteTime + B, z.modLfoDelay, z.modLfoHz) * z.modLfoPitch / 100;
        const double lift = std::pow(10.0, modLfoNow * z.modLfoVolume / 200);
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
        F *= std::exp2(k);
    }
    if (modLfo && F > 0)
        F *= std::exp2(modLfoNow * z.modLfoCutoff / 1200);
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
        const double q = std::clamp(z.resonance * std::exp2((p.resonance - 64) / 21.0), 0.5, 12.0);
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
    f.outL = partBuffers_[static_cast<std::size_t>(v.part)][0].data();
    f.outR = partBuffers_[static_cast<std::size_t>(v.part)][1].data();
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
    f.sends = !sendsWithPart && sendsActive && zoneHasSends(z) && !strip.mute && (!soloActive || strip.solo);
    f.sendLevels[0] = z.reverbSend;
    f.sendLevels[1] = z.chorusSend;
    f.sendLevels[2] = z.delaySend;
    for (std::size_t bus = 0; bus < 6; ++bus)
        f.buses[bus] = buses_[bus].data() + skip;
    f.effect = effect;
    const bool sustaining = !v.releasing && v.envTime >= A + H + decayEnd;
    // A decibel envelope held at silence has ended, as one released to it has.
    if (sustaining && z.decibelEnvelope && S < silentLevel) {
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
