/*
 * Turns oscillator settings into looping SynthZones. A wave passes through three stages: waveKey
 * names it, waveRecipe gives the strength of its harmonics, and additiveCycle sums those that fit
 * the octave band into 16-bit samples, which wavetableZone wraps with a rate and a root key. Noise
 * takes a shorter path, from noiseCycle to noiseZone. Recipes are cached by wave and cycles by
 * wave, band and transposition, so one recipe serves several bands. The cache lock is taken first
 * and the transform lock inside it; code holding the transform lock must not call back into the
 * caches.
 */
#include "app/synth_model/synth_waves.h"
#include "app/synth_engine/synth_zone.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <numbers>
#include <random>

namespace brovane::synth_model {

namespace {

using synth_engine::SampleFrames;
using synth_engine::SynthZone;

constexpr double pi = std::numbers::pi;
// Both the number of entries in a recipe and the synthesis size. additiveCycle takes cycleLength
// values as one whole period, so the two lengths must stay equal.
constexpr int recipeLength = 1024;
constexpr int pdLength = 2048;
// Must stay below recipeLength, since harmonicAnalysis writes recipe entries up to this index.
constexpr int analysedHarmonics = 255;

// Three places set how finely the caches tell settings apart: 0.5001 and 0.5004 both give 0.500,
// so the second reuses what was built for the first.
std::string threeDecimals(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

// The two transforms, planned once; FFTW's planner is not thread-safe, so planning and every use hold the lock.
struct Transforms {
    std::mutex lock;
    // Members are initialised in declaration order, so the buffers must stand above the plan that
    // takes their pointers. The plan stays tied to these buffers.
    fftw_complex* spectrum = fftw_alloc_complex(recipeLength / 2 + 1);
    double* cycle = fftw_alloc_real(recipeLength);
    fftw_plan synthesis = fftw_plan_dft_c2r_1d(recipeLength, spectrum, cycle, FFTW_ESTIMATE);
    double* period = fftw_alloc_real(pdLength);
    fftw_complex* analysed = fftw_alloc_complex(pdLength / 2 + 1);
    fftw_plan analysis = fftw_plan_dft_r2c_1d(pdLength, period, analysed, FFTW_ESTIMATE);
};

Transforms& transforms()
{
    // Planned on first use and kept for the life of the process, like the caches it serves.
    static Transforms t;
    return t;
}

std::int16_t nearestSample(double v)
{
    // Clamping before the cast keeps 32767.6 at 32767; its rounded value, 32768, does not fit 16
    // bits.
    return static_cast<std::int16_t>(std::clamp(std::round(v), -32768.0, 32767.0));
}

// Entries are shared pointers to const data, so dropping one releases only the cache's hold, and a
// zone that still has the samples keeps them alive.
struct Caches {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const SampleFrames>> cycles;
    std::map<std::string, std::shared_ptr<const HarmonicRecipe>> recipes;
    std::map<int, std::shared_ptr<const SampleFrames>> noises;
};

Caches& caches()
{
    static Caches c;
    return c;
}

SynthZone loopedZone(std::shared_ptr<const SampleFrames> data, int sampleRate, int rootKey)
{
    SynthZone z;
    // The size is read before data is moved from below, which leaves the pointer empty.
    z.end = static_cast<int>(data->size());
    z.loopStart = 0;
    z.loopEnd = z.end;
    z.loopOn = true;
    z.sampleData = std::move(data);
    z.sampleRate = sampleRate;
    z.rootKey = rootKey;
    return z;
}

} // namespace

double midiNoteToHz(int note)
{
    // Twelve notes double the frequency: note 69 gives 440 Hz and note 81 gives 880 Hz.
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Holds the settings waveRecipe reads for the same type. A setting added there must be added here
// too, or different waves would share one cached recipe.
std::string waveKey(const SynthOscillator& o)
{
    if (o.type == "analog") {
        return "a|" + threeDecimals(o.shape) + "|" + threeDecimals(o.pulse) + "|" + threeDecimals(o.width);
    }
    if (o.type == "phase") {
        return "p|" + o.pd + "|" + threeDecimals(o.pdAmount);
    }
    // Types other than analog and phase land here, as they do in waveRecipe. Width is in the key
    // although Pulse alone uses it, so a Saw at two widths is stored twice.
    return "w|" + o.wave + "|" + threeDecimals(o.width);
}

std::vector<double> analogWaveHarmonics(const std::string& name, int count, double width)
{
    std::vector<double> out(static_cast<std::size_t>(std::max(count, 0)) + 1, 0.0);
    const auto fromTable = [&](std::initializer_list<std::pair<int, double>> table) {
        for (const auto& [j, v] : table) {
            // Entries above count are dropped: Ney with count 3 keeps 1.0, 0.22 and 0.12.
            if (j <= count) {
                out[static_cast<std::size_t>(j)] = v;
            }
        }
    };
    if (name == "Organ") {
        fromTable({{1, 1.0}, {2, 0.8}, {3, 0.6}, {4, 0.5}, {6, 0.35}, {8, 0.3}, {10, 0.12}, {12, 0.1}, {16, 0.08}});
        return out;
    }
    if (name == "Ney") {
        fromTable({{1, 1.0}, {2, 0.22}, {3, 0.12}, {4, 0.04}, {5, 0.03}});
        return out;
    }
    if (name == "Bell") {
        fromTable({{1, 1.0}, {2, 0.6}, {3, 0.25}, {5, 0.4}, {7, 0.3}, {9, 0.15}, {11, 0.12}});
        return out;
    }
    for (int j = 1; j <= count; ++j) {
        const bool odd = j % 2 == 1;
        double v = 0;
        if (name == "Sine") {
            v = j == 1 ? 1 : 0;
        }
        else if (name == "Triangle") {
            // The integer division j / 2 flips the sign at every second odd harmonic: 1 is
            // positive, 3 negative, 5 positive.
            v = odd ? 8.0 / (pi * pi * j * j) * ((j / 2) % 2 == 0 ? 1 : -1) : 0;
        }
        else if (name == "Saw") {
            v = 2.0 / (pi * j) * (odd ? 1 : -1);
        }
        else if (name == "Square") {
            v = odd ? 4.0 / (pi * j) : 0;
        }
        else if (name == "Pulse") {
            // At width 0.5 the sine is 1, 0, -1 for j = 1, 2, 3, so the even harmonics vanish.
            v = 2.0 / (pi * j) * std::sin(pi * j * width);
        }
        else if (name == "Reed") {
            // The second term is a bump centred on harmonic 5, which reaches 0.18 + 0.9 = 1.08;
            // harmonic 4 comes to about 1.03 and is then cut to 0.57 for being even.
            const double formant = 0.9 / j + 0.9 * std::exp(-std::pow((j - 5) / 3.0, 2));
            v = formant * (odd ? 1.0 : 0.55);
        }
        else if (name == "Clarinet") {
            v = odd ? 1.0 / std::pow(j, 1.1) : 0.02 / j;
        }
        out[static_cast<std::size_t>(j)] = v;
    }
    return out;
}

std::vector<double> phaseDistortionCycle(const std::string& name, double amount)
{
    const double x = std::clamp(amount, 0.0, 1.0);
    // The part of the period a sweep takes, from 0.5 at amount 0 down to 0.02 at amount 1. It is a
    // divisor below, so it must not reach 0.
    const double w = std::max((1 - 0.96 * x) / 2, 0.02);
    const double u = 0.5 - 0.48 * x;
    // Bends a phase of 0..1 so that it reaches 0.5 at u instead of halfway. At amount 0 u is 0.5
    // and nothing changes; at amount 0.5 u is 0.26, so the first half of the cosine is over after
    // 26% of the time.
    const auto g = [u](double p) { return p < u ? p / (2 * u) : 0.5 + (p - u) / (2 * (1 - u)); };
    const double resonance = 14 * x + 1;
    std::vector<double> y(pdLength);
    double sum = 0;
    for (int k = 0; k < pdLength; ++k) {
        const double m = static_cast<double>(k) / pdLength;
        const bool first = m < 0.5;
        double v;
        if (name == "PD Square") {
            // Falls from 1 to -1 within w and holds, then climbs back in the second half and
            // holds. At amount 0 w fills each half and a plain cosine remains.
            v = first ? std::cos(2 * pi * std::min(m / w, 1.0) / 2)
                      : std::cos(2 * pi * (0.5 + std::min((m - 0.5) / w, 1.0) / 2));
        }
        else if (name == "PD Pulse") {
            v = first ? std::cos(2 * pi * std::min(m / w, 1.0)) : 1;
        }
        else if (name == "Double Sine") {
            v = first ? std::cos(2 * pi * g(2 * m)) : std::cos(2 * pi * g(2 * m - 1));
        }
        else if (name == "Saw-Pulse") {
            v = first ? std::cos(pi * g(2 * m)) : std::cos(2 * pi * (0.5 + std::min((m - 0.5) / w, 1.0) / 2));
        }
        else if (name == "Reso 1") {
            // The resonance need not be whole (amount 0.25 gives 4.5 turns). In all three Reso
            // shapes the window fades to 0 at the period's end, whatever phase the cosine has
            // reached there.
            v = (1 - m) * std::cos(2 * pi * m * resonance);
        }
        else if (name == "Reso 2") {
            v = (1 - std::abs(2 * m - 1)) * std::cos(2 * pi * m * resonance);
        }
        else if (name == "Reso 3") {
            v = std::min(4 * (1 - m), 1.0) * std::cos(2 * pi * m * resonance);
        }
        else {
            // Any name not matched above gets the single bent cosine.
            v = std::cos(2 * pi * g(m));
        }
        y[static_cast<std::size_t>(k)] = v;
        sum += v;
    }
    const double mean = sum / pdLength;
    for (double& v : y) {
        v -= mean;
    }
    return y;
}

HarmonicRecipe harmonicAnalysis(const std::vector<double>& cycle)
{
    HarmonicRecipe out{std::vector<double>(recipeLength, 0.0), std::vector<double>(recipeLength, 0.0)};
    Transforms& t = transforms();
    const std::scoped_lock guard(t.lock);
    for (int k = 0; k < pdLength; ++k) {
        // A shorter cycle is filled up with zeros, so no value from an earlier call stays in the
        // shared buffer; a longer one is cut at pdLength.
        t.period[k] = static_cast<std::size_t>(k) < cycle.size() ? cycle[static_cast<std::size_t>(k)] : 0.0;
    }
    fftw_execute(t.analysis);
    // The forward transform holds sum y cos - i sum y sin.
    for (int j = 1; j <= analysedHarmonics; ++j) {
        out.cosines[static_cast<std::size_t>(j)] = 2.0 / pdLength * t.analysed[j][0];
        out.sines[static_cast<std::size_t>(j)] = -2.0 / pdLength * t.analysed[j][1];
    }
    return out;
}

std::vector<std::int16_t> additiveCycle(const HarmonicRecipe& recipe, double f0)
{
    const auto length = static_cast<long long>(std::min(recipe.sines.size(), recipe.cosines.size()));
    // 511 keeps the sum below the last bin, recipeLength / 2 = 512.
    long long highest = std::min<long long>(length - 1, 511);
    if (f0 > 0) {
        // At f0 = 440 this allows floor(40.9) = 40 harmonics. An f0 of 0 or less sets no such
        // limit.
        highest = std::min(highest, static_cast<long long>(std::floor(18000.0 / f0)));
    }
    highest = std::max<long long>(highest, 1);
    std::vector<std::int16_t> out(cycleLength, 0);
    Transforms& t = transforms();
    const std::scoped_lock guard(t.lock);
    for (int j = 0; j <= recipeLength / 2; ++j) {
        // Harmonics of the previous call may lie above this call's highest, and a c2r transform
        // may overwrite its input, so each bin is reset.
        t.spectrum[j][0] = 0;
        t.spectrum[j][1] = 0;
    }
    // c2r gives y[k] = 2 Re sum Y_j e^(2 pi i j k / n); with Y_j = (C_j - i S_j) / 2 that is C cos + S sin.
    for (long long j = 1; j <= highest && j < length; ++j) {
        t.spectrum[j][0] = recipe.cosines[static_cast<std::size_t>(j)] / 2;
        t.spectrum[j][1] = -recipe.sines[static_cast<std::size_t>(j)] / 2;
    }
    fftw_execute(t.synthesis);
    double peak = 0;
    for (int k = 0; k < cycleLength; ++k) {
        peak = std::max(peak, std::abs(t.cycle[k]));
    }
    // Scaling by the cycle's own peak means only the ratios between harmonics matter, not their
    // overall level. A silent recipe has peak 0 and stays silent instead of dividing by zero.
    const double scale = peak > 0 ? 29490.3 / peak : 0;
    for (int k = 0; k < cycleLength; ++k) {
        out[static_cast<std::size_t>(k)] = nearestSample(t.cycle[k] * scale);
    }
    return out;
}

HarmonicRecipe waveRecipe(const SynthOscillator& o)
{
    if (o.type == "phase") {
        return harmonicAnalysis(phaseDistortionCycle(o.pd, o.pdAmount));
    }
    HarmonicRecipe out{std::vector<double>(recipeLength, 0.0), std::vector<double>(recipeLength, 0.0)};
    if (o.type != "analog") {
        out.sines = analogWaveHarmonics(o.wave, recipeLength - 1, o.width);
        return out;
    }
    // Shape fades from saw at 0 through triangle at 1 to sine at 2, with weights that add up to 1:
    // 0.25 gives 0.75 saw and 0.25 triangle, 1.5 gives half triangle and half sine.
    const double e = std::clamp(o.shape, 0.0, 2.0);
    const double saw = e <= 1 ? 1 - e : 0;
    const double triangle = e <= 1 ? e : 2 - e;
    const double sine = e > 1 ? e - 1 : 0;
    const auto sawH = analogWaveHarmonics("Saw", recipeLength - 1, 0.5);
    const auto triH = analogWaveHarmonics("Triangle", recipeLength - 1, 0.5);
    const auto sinH = analogWaveHarmonics("Sine", recipeLength - 1, 0.5);
    const auto pulH = analogWaveHarmonics("Pulse", recipeLength - 1, o.width);
    for (std::size_t j = 1; j < recipeLength; ++j) {
        // The 1.6 shifts the balance only while shapes are mixed; a lone triangle loses it again
        // in additiveCycle's peak scaling.
        out.sines[j] = (sawH[j] * saw + triH[j] * triangle * 1.6 + sinH[j] * sine) * (1 - o.pulse) + pulH[j] * o.pulse;
    }
    return out;
}

std::vector<std::int16_t> noiseCycle(double colour)
{
    const double c = std::clamp(colour, 0.0, 1.0);
    const double a = 0.9 * c + 0.05;
    // The fixed seed makes a colour give the same table on every call.
    std::mt19937_64 random(7);
    std::vector<double> y(noiseLength);
    double v = 0;
    double peak = 0;
    for (double& sample : y) {
        const double r = static_cast<double>(random() >> 11) * 0x1.0p-53;
        // A one-pole smoother: at colour 0 a is 0.05 and each value keeps 95% of the last, at
        // colour 1 a is 0.95 and it keeps 5%.
        v = v * (1 - a) + (2 * r - 1) * a;
        sample = v;
        peak = std::max(peak, std::abs(v));
    }
    const double scale = peak > 0 ? 26000 / peak : 0;
    std::vector<std::int16_t> out(noiseLength);
    for (std::size_t k = 0; k < y.size(); ++k) {
        out[k] = nearestSample(y[k] * scale);
    }
    return out;
}

std::string wavetableCacheKey(const SynthOscillator& o, int band)
{
    // Only the sum of octave and semitones counts, so oct 1 with semi 0 and oct 0 with semi 12
    // share a cycle.
    return waveKey(o) + "|" + std::to_string(std::clamp(band, 0, 10)) + "|" + std::to_string(12 * o.oct + o.semi);
}

SynthZone wavetableZone(const SynthOscillator& o, int band)
{
    const int b = std::clamp(band, 0, 10);
    const int transpose = 12 * o.oct + o.semi;
    const std::string wave = waveKey(o);
    const std::string key = wavetableCacheKey(o, b);
    Caches& c = caches();
    std::shared_ptr<const SampleFrames> cycle;
    {
        // Held while a missing cycle is built, so two threads cannot build the same one; other
        // callers wait meanwhile.
        const std::scoped_lock guard(c.lock);
        if (const auto it = c.cycles.find(key); it != c.cycles.end()) {
            cycle = it->second;
        }
        else {
            if (c.cycles.size() > 600) {
                c.cycles.clear();
            }
            std::shared_ptr<const HarmonicRecipe> recipe;
            if (const auto known = c.recipes.find(wave); known != c.recipes.end()) {
                recipe = known->second;
            }
            else {
                if (c.recipes.size() > 60) {
                    c.recipes.clear();
                }
                recipe = std::make_shared<const HarmonicRecipe>(waveRecipe(o));
                c.recipes[wave] = recipe;
            }
            // Harmonics are limited for one semitone above the band's top key. Band 5 ends at key
            // 71, so untransposed it takes note 72, 523.25 Hz, and keeps 34 harmonics.
            const double f0 = midiNoteToHz(std::min(12 * b + 11, 127) + transpose + 1);
            cycle = std::make_shared<const SampleFrames>(additiveCycle(*recipe, f0));
            c.cycles[key] = cycle;
        }
    }
    // The rate makes one cycle last exactly one period of the root: band 5 has root 66, 369.99 Hz,
    // and so 378874 samples a second.
    const int root = 12 * b + 6;
    return loopedZone(std::move(cycle), static_cast<int>(std::lround(midiNoteToHz(root) * cycleLength)), root);
}

SynthZone noiseZone(double colour)
{
    // Colour is rounded to one of 21 steps, which bounds the noise cache: 0.52 becomes step 10 and
    // plays as 0.5.
    const int step = static_cast<int>(std::lround(std::clamp(colour, 0.0, 1.0) * 20));
    Caches& c = caches();
    std::shared_ptr<const SampleFrames> table;
    {
        const std::scoped_lock guard(c.lock);
        auto& slot = c.noises[step];
        if (!slot) {
            slot = std::make_shared<const SampleFrames>(noiseCycle(step / 20.0));
        }
        table = slot;
    }
    return loopedZone(std::move(table), noiseLength, 60);
}

WaveCacheSizes waveCacheSizes()
{
    Caches& c = caches();
    const std::scoped_lock guard(c.lock);
    return {c.cycles.size(), c.recipes.size(), c.noises.size()};
}

void clearWaveCaches()
{
    Caches& c = caches();
    const std::scoped_lock guard(c.lock);
    c.cycles.clear();
    c.recipes.clear();
    c.noises.clear();
}

} // namespace brovane::synth_model
