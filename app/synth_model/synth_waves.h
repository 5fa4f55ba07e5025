#pragma once
// The sampled data of designed sounds: a band-limited single cycle of 1024 samples per wave, octave band and
// transposition, made by additive synthesis so that no partial of the band passes 18 kHz, and a looping second of
// coloured noise. Recipes, cycles and noise tables live in process-wide caches shared by every patch; the caches
// take a lock, so previews and offline renders may build zones off the UI thread.
#include "app/synth_engine/synth_zone.h"
#include "app/synth_model/synth_patch.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brovane::synth_model {

inline constexpr int cycleLength = 1024;
inline constexpr int noiseLength = 44100;

// Sine and cosine amplitudes by harmonic number; entry 0 is 0.
struct HarmonicRecipe {
    std::vector<double> sines;
    std::vector<double> cosines;
};

double midiNoteToHz(int note);

// "w|Saw|0.500", "a|shape|pulse|width" or "p|PD Saw|0.500".
std::string waveKey(const SynthOscillator& oscillator);
HarmonicRecipe waveRecipe(const SynthOscillator& oscillator);
// count + 1 sine amplitudes of a named shape; an unknown name gives all zeros.
std::vector<double> analogWaveHarmonics(const std::string& name, int count, double width);
// 2048 values of one period, its mean removed.
std::vector<double> phaseDistortionCycle(const std::string& name, double amount);
// The first 255 harmonics of a 2048-value cycle, in a recipe of 1024 entries.
HarmonicRecipe harmonicAnalysis(const std::vector<double>& cycle);
// One period of the recipe's harmonics up to 18 kHz over the fundamental f0 (at most 511, at least one), peak 29490.
std::vector<std::int16_t> additiveCycle(const HarmonicRecipe& recipe, double f0);
std::vector<std::int16_t> noiseCycle(double colour);

// The cycle cache's key of the oscillator on an octave band: wave key, band and transposition, "w|Saw|0.500|5|0".
std::string wavetableCacheKey(const SynthOscillator& oscillator, int band);
// The oscillator's looping cycle for an octave band 0..10 (its transposition is left to the caller's tuning).
synth_engine::SynthZone wavetableZone(const SynthOscillator& oscillator, int band);
// A looping second of noise of colour 0 (dark) .. 1 (nearly white) that follows the key from root 60.
synth_engine::SynthZone noiseZone(double colour);

// The number of entries of each cache: cycles, recipes, noise tables.
struct WaveCacheSizes {
    std::size_t cycles = 0, recipes = 0, noises = 0;
};
WaveCacheSizes waveCacheSizes();
void clearWaveCaches();

} // namespace brovane::synth_model
