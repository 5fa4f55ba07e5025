// The waves of designed sounds: keys, recipes, the band limit of each octave band, the transforms held to the
// direct sums they stand for, the shared caches and the coloured noise.
#include "app/synth_engine/synth_zone.h"
#include "app/synth_model/synth_waves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace brovane::synth_model {
namespace {

constexpr double pi = std::numbers::pi;

// The additive cycle summed term by term, with the highest harmonic given.
std::vector<double> directCycle(const HarmonicRecipe& r, int highest)
{
    std::vector<double> x(1024, 0.0);
    for (int k = 0; k < 1024; ++k) {
        // Harmonic 0 is left out, so the sum has no constant part, and both vectors of the recipe
        // need at least highest + 1 entries.
        for (int j = 1; j <= highest; ++j) {
            x[k] += r.sines[j] * std::sin(2 * pi * j * k / 1024) + r.cosines[j] * std::cos(2 * pi * j * k / 1024);
        }
    }
    double peak = 0;
    for (const double v : x) {
        peak = std::max(peak, std::abs(v));
    }
    for (double& v : x) {
        // The sum is scaled until its largest value is 29490.3 and then rounded, so a factor
        // common to the whole recipe disappears here. A silent sum has peak 0 and stays silent
        // instead of dividing by zero.
        v = peak > 0 ? std::round(v * 29490.3 / peak) : 0;
    }
    return x;
}

// Walks the length of the cycle, so direct must be at least as long. The tests accept a result of
// 1, which leaves room for the two sides rounding a value to neighbouring integers.
double largestDifference(const std::vector<std::int16_t>& cycle, const std::vector<double>& direct)
{
    double worst = 0;
    for (std::size_t k = 0; k < cycle.size(); ++k) {
        worst = std::max(worst, std::abs(cycle[k] - direct[k]));
    }
    return worst;
}

SynthOscillator wave(const char* name, double width = 0.5)
{
    SynthOscillator o;
    o.wave = name;
    o.width = width;
    return o;
}

// Copies the frames out, so comparing two results compares contents. Comparing sampleData itself
// tells whether two zones share one table: equal frames in separate tables still count as
// different there.
synth_engine::SampleFrames data(const synth_engine::SynthZone& z)
{
    return {z.sampleData.frames().begin(), z.sampleData.frames().end()};
}

TEST(SynthWaves, PitchesAndKeys)
{
    EXPECT_DOUBLE_EQ(midiNoteToHz(69), 440);
    EXPECT_DOUBLE_EQ(midiNoteToHz(57), 220);
    EXPECT_DOUBLE_EQ(midiNoteToHz(81), 880);
    EXPECT_EQ(waveKey(SynthOscillator{}), "w|Saw|0.500");
    EXPECT_EQ(wavetableCacheKey(SynthOscillator{}, 5), "w|Saw|0.500|5|0");
    SynthOscillator down = wave("Pulse", 0.25);
    down.oct = -2;
    down.semi = 3;
    // The last two fields are the band held to at most 10, so 12 becomes 10, and the transposition
    // in semitones: 12 * -2 + 3 = -21.
    EXPECT_EQ(wavetableCacheKey(down, 12), "w|Pulse|0.250|10|-21");
    SynthOscillator analog;
    analog.type = "analog";
    EXPECT_EQ(waveKey(analog), "a|0.000|0.000|0.500");
    SynthOscillator phase;
    phase.type = "phase";
    EXPECT_EQ(waveKey(phase), "p|PD Saw|0.500");
}

TEST(SynthWaves, BandsLimitTheHarmonicsAsTheDirectSumsDo)
{
    const struct {
        const char* what;
        SynthOscillator oscillator;
        int band;
        // An octave up halves the room for harmonics: 137 on band 3, 68 on band 4, 1 on band 10.
        // Band 0 would have room for more than the cap of 511.
        int highest;
    } cases[] = {
        {"saw band 0", wave("Saw"), 0, 511},   {"saw band 4", wave("Saw"), 4, 68},
        {"saw band 10", wave("Saw"), 10, 1},   {"organ band 0", wave("Organ"), 0, 511},
        {"organ band 9", wave("Organ"), 9, 2}, {"reed band 3", wave("Reed"), 3, 137},
    };
    for (const auto& c : cases) {
        const auto zone = wavetableZone(c.oscillator, c.band);
        EXPECT_LE(largestDifference(data(zone), directCycle(waveRecipe(c.oscillator), c.highest)), 1) << c.what;
        EXPECT_EQ(zone.rootKey, 12 * c.band + 6) << c.what;
        // One cycle is 1024 frames, so this rate makes the zone sound at its root key's pitch. For
        // band 4 the root is key 54, about 185.0 Hz, which gives 189437 frames a second.
        EXPECT_EQ(zone.sampleRate, std::lround(midiNoteToHz(12 * c.band + 6) * 1024)) << c.what;
        EXPECT_EQ(std::tuple(zone.start, zone.end, zone.loopStart, zone.loopEnd, zone.loopOn),
                  std::tuple(0, 1024, 0, 1024, true))
            << c.what;
    }
    // One harmonic more on band 4 would be a different cycle, so the limit is really at 68.
    EXPECT_GT(largestDifference(data(wavetableZone(wave("Saw"), 4)), directCycle(waveRecipe(wave("Saw")), 69)), 1);

    // Transposition -24 on band 0 reaches below the limit of 511 harmonics.
    SynthOscillator low = wave("Saw");
    low.semi = -24;
    EXPECT_EQ(data(wavetableZone(low, 0)), data(wavetableZone(wave("Saw"), 0)));
    // The transposition is part of the cache key, which ends in 0|-24 for one and 0|0 for the
    // other. Equal cycles are therefore still held as two tables.
    EXPECT_NE(wavetableZone(low, 0).sampleData, wavetableZone(wave("Saw"), 0).sampleData);
}

TEST(SynthWaves, SineIsTheSameCycleOnEveryBand)
{
    for (int band = 0; band <= 10; ++band) {
        // data() returns a temporary, and binding it to a const reference keeps it alive until the
        // end of this pass.
        const auto& cycle = data(wavetableZone(wave("Sine"), band));
        int peak = 0;
        for (int k = 0; k < 1024; ++k) {
            EXPECT_NEAR(cycle[k], 29490.3 * std::sin(2 * pi * k / 1024), 1) << band << " " << k;
            peak = std::max(peak, std::abs(static_cast<int>(cycle[k])));
        }
        EXPECT_EQ(peak, 29490) << band;
    }
    // Band 10 leaves the saw only its first harmonic, and scaling to the fixed peak removes the
    // difference in strength, so a sine remains.
    EXPECT_EQ(data(wavetableZone(wave("Saw"), 10)), data(wavetableZone(wave("Sine"), 10)));
    // A wave name outside the table, or one without a first harmonic at the top band, is silent.
    EXPECT_EQ(data(wavetableZone(wave("Noodle"), 5)), synth_engine::SampleFrames(1024, 0));
    // This recipe has strength in the second harmonic only, which does not fit at this pitch. The
    // peak of the sum is then 0, and the result must be zeros.
    EXPECT_EQ(additiveCycle(HarmonicRecipe{{0, 0, 1}, {0, 0, 0}}, midiNoteToHz(128)),
              std::vector<std::int16_t>(1024, 0));
}

TEST(SynthWaves, AnalogMorphsAndPhaseDistortion)
{
    SynthOscillator triangle;
    triangle.type = "analog";
    triangle.shape = 1;
    EXPECT_LE(largestDifference(data(wavetableZone(triangle, 3)), directCycle(waveRecipe(wave("Triangle")), 137)), 1);
    // Cycles are scaled to a fixed peak, so the comparison above cannot notice a wrong factor on
    // the whole recipe. The coefficient is checked directly, at about 1.297.
    EXPECT_NEAR(waveRecipe(triangle).sines[1], 1.6 * 8 / (pi * pi), 1e-12);
    SynthOscillator pulse = triangle;
    pulse.pulse = 1;
    pulse.width = 0.3;
    // The copy still has shape 1, yet the result equals the plain pulse: with pulse at 1 nothing
    // of the triangle is left.
    EXPECT_EQ(data(wavetableZone(pulse, 3)), data(wavetableZone(wave("Pulse", 0.3), 3)));
    SynthOscillator sine = triangle;
    sine.shape = 2;
    EXPECT_EQ(data(wavetableZone(sine, 2)), data(wavetableZone(wave("Sine"), 2)));

    // PD Saw without depth is a plain cosine; each named wave's analysis matches the direct sums.
    const auto plain = phaseDistortionCycle("PD Saw", 0);
    // The step of 97 shares no factor with 2048, so the 22 points checked fall on scattered
    // phases.
    for (int k = 0; k < 2048; k += 97) {
        EXPECT_NEAR(plain[k], std::cos(2 * pi * k / 2048), 1e-9);
    }
    for (const char* name :
         {"PD Saw", "PD Square", "PD Pulse", "Double Sine", "Saw-Pulse", "Reso 1", "Reso 2", "Reso 3"}) {
        const auto cycle = phaseDistortionCycle(name, 0.7);
        double mean = 0;
        for (const double v : cycle) {
            mean += v / 2048;
        }
        // A recipe is summed from harmonic 1 up, so a constant offset in the cycle would be lost
        // on the way through it.
        EXPECT_NEAR(mean, 0, 1e-12) << name;
        const HarmonicRecipe r = harmonicAnalysis(cycle);
        ASSERT_EQ(r.sines.size(), 1024u);
        for (const int j : {1, 2, 7, 100, 255}) {
            double s = 0, c = 0;
            for (int k = 0; k < 2048; ++k) {
                // Whole turns do not change a sine, so j * k is reduced to one turn first: 255 *
                // 2047 becomes 1793. Small angles keep the rounding error well inside the
                // tolerance of 1e-9.
                s += cycle[k] * std::sin(2 * pi * ((j * k) % 2048) / 2048);
                c += cycle[k] * std::cos(2 * pi * ((j * k) % 2048) / 2048);
            }
            // A sine of amplitude 1 multiplied by itself sums to 1024 over 2048 points, so the
            // factor 2 / 2048 turns the sum back into the amplitude.
            EXPECT_NEAR(r.sines[j], 2.0 / 2048 * s, 1e-9) << name << " " << j;
            EXPECT_NEAR(r.cosines[j], 2.0 / 2048 * c, 1e-9) << name << " " << j;
        }
        EXPECT_EQ(r.sines[256], 0) << name;
        SynthOscillator o;
        o.type = "phase";
        o.pd = name;
        o.pdAmount = 0.7;
        EXPECT_LE(largestDifference(data(wavetableZone(o, 1)), directCycle(r, 255)), 1) << name;
    }
}

TEST(SynthWaves, CachesShareCyclesAndNoiseTables)
{
    // The caches outlive a single test, so the exact counts below hold only after emptying them.
    clearWaveCaches();
    SynthOscillator a = wave("Saw");
    SynthOscillator b = a;
    b.level = 0.2;
    b.pan = 1;
    EXPECT_EQ(wavetableZone(a, 5).sampleData, wavetableZone(b, 5).sampleData);
    const auto wider = wavetableZone(wave("Saw", 0.6), 5);
    EXPECT_NE(wider.sampleData, wavetableZone(a, 5).sampleData);
    // Width is part of the key even for a saw, whose cycle does not depend on it. That makes two
    // entries with the same contents, hence the counts of 2 below.
    EXPECT_EQ(data(wider), data(wavetableZone(a, 5)));
    EXPECT_EQ(waveCacheSizes().cycles, 2u);
    EXPECT_EQ(waveCacheSizes().recipes, 2u);

    const auto n49 = noiseZone(0.49);
    EXPECT_EQ(n49.sampleData, noiseZone(0.51).sampleData);
    EXPECT_EQ(n49.sampleData, noiseZone(0.52).sampleData);
    EXPECT_NE(n49.sampleData, noiseZone(0.55).sampleData);
    // The colour is rounded before the lookup: 0.49, 0.51 and 0.52 all use the table of 0.5, while
    // 0.55 gets another.
    EXPECT_EQ(waveCacheSizes().noises, 2u);
    EXPECT_EQ(data(n49), noiseCycle(0.5));
    // The loop is 44100 frames at 44100 frames a second, so the noise repeats after one second
    // when played at key 60.
    EXPECT_EQ(std::tuple(n49.end, n49.loopEnd, n49.sampleRate, n49.rootKey, n49.loopOn),
              std::tuple(44100, 44100, 44100, 60, true));
    int peak = 0;
    for (const auto v : data(n49)) {
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    EXPECT_EQ(peak, 26000);
    // Dark noise changes slowly from sample to sample, bright noise quickly.
    const auto roughness = [](const std::vector<std::int16_t>& t) {
        // The mean step between neighbouring samples. The 16-bit values are widened to int before
        // the subtraction, so a full swing cannot overflow.
        double sum = 0;
        for (std::size_t k = 1; k < t.size(); ++k) {
            sum += std::abs(t[k] - t[k - 1]);
        }
        return sum / static_cast<double>(t.size());
    };
    EXPECT_LT(roughness(noiseCycle(0)) * 4, roughness(noiseCycle(1)));

    // Cycles keep being made past the cache's limit; it empties and starts again.
    for (int t = 0; t < 700; ++t) {
        // Ninety widths, 0.05 to 0.94, meet transpositions from -3 to 4, which asks for 700
        // different cycles. Recipes do not depend on the transposition, so there are 90 of them.
        // Both numbers exceed the bounds checked below, which hold only if entries were dropped on
        // the way.
        SynthOscillator o = wave("Sine", 0.05 + (t % 90) * 0.01);
        o.semi = t / 90 - 3;
        wavetableZone(o, 0);
    }
    EXPECT_LE(waveCacheSizes().cycles, 601u);
    EXPECT_LE(waveCacheSizes().recipes, 61u);
}

} // namespace
} // namespace brovane::synth_model
