// Tones the sampler tests build zones from.
#pragma once

#include "app/sampler/sampler_multisample.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace brovane::sampler {

// Equal temperament from note 69 at 440 Hz: 12 notes lower, 57 gives 220.
inline double noteHz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// Starts at phase zero, so the first frame is 0. The amplitude must stay within 32767 to fit 16
// bits.
inline synth_engine::SampleFrames sineFrames(double hz, int frames, int rate = 48000, double amplitude = 16000)
{
    synth_engine::SampleFrames out(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        out[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate)));
    }
    return out;
}

inline SamplerZone zoneOf(synth_engine::SampleFrames frames, int rate = 48000, std::string name = "zone")
{
    SamplerZone zone;
    zone.name = std::move(name);
    zone.sampleRate = rate;
    // Read before the frames are moved away below, when their size is still known.
    zone.loopEnd = static_cast<int>(frames.size());
    zone.setFrames(std::move(frames));
    return zone;
}

} // namespace brovane::sampler
