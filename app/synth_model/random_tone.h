#pragma once
// The "Surprizë" tone: a random but playable tone with a random name. The draws come from a generator the caller
// may replace, seeded from a clock the caller may replace, so one seed always gives one tone.
#include "app/synth_model/synth_patch.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace brovane::synth_model {

// Uniform draws in [0, 1).
class ToneDraws {
  public:
    virtual ~ToneDraws() = default;
    virtual double uniform() = 0;
};

std::unique_ptr<ToneDraws> seededToneDraws(std::uint64_t seed);

// A random "wave", "analog" or "phase" oscillator, on, at the given level.
SynthOscillator randomOscillator(double level, ToneDraws& draws);

// Three oscillators in use (the third on or off by a coin), random unison, noise, filter, envelope and one of the
// voice and glide presets; every value inside the ranges the patch reader keeps.
SynthPatch randomTone(ToneDraws& draws);

struct RandomToneSource {
    std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };
    std::function<std::unique_ptr<ToneDraws>(std::uint64_t seed)> generator = seededToneDraws;

    // Seeds with the clock's microseconds since the epoch plus the counter, then raises the counter, so two
    // presses within one microsecond still differ.
    SynthPatch next(int& counter) const;
};

} // namespace brovane::synth_model
