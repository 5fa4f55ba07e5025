// FluidSynth as the peer that plays the SF2 files instrument imports write, and the measures its tests take of what
// it sounds: a sine of 441 Hz at 44100 Hz (100 frames a period), its pitch and its level.
#pragma once

#include "testing/sampler_fixtures.h"

#include <fluidsynth.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <vector>

namespace brovane::sampler::test {

using formats::ByteVector;
using testing::fmtChunk;
using testing::le16Bytes;
using testing::wavChunk;
using testing::wavFile;

inline constexpr int renderRate = 48000;

// 441 Hz at 44100 Hz: exactly 100 frames a period, so a loop over whole periods is seamless.
inline ByteVector sineWav(int frames)
{
    std::vector<int> values(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        values[static_cast<std::size_t>(i)] = static_cast<int>(std::lround(12000.0 * std::sin(2.0 * M_PI * i / 100.0)));
    }
    return wavFile({fmtChunk(1, 1, 44100, 16, 2), wavChunk("data", le16Bytes(values))});
}

inline double magnitudeAt(const std::vector<float>& x, double f)
{
    std::complex<double> sum;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sum += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * M_PI * f * static_cast<double>(i) / renderRate);
    }
    return std::abs(sum);
}

inline double peakFrequency(const std::vector<float>& x, double around)
{
    double best = around;
    double bestMagnitude = -1.0;
    for (double f = around * 0.9; f <= around * 1.1; f += around * 0.0005) {
        if (const double m = magnitudeAt(x, f); m > bestMagnitude) {
            best = f;
            bestMagnitude = m;
        }
    }
    return best;
}

inline double rms(const std::vector<float>& x)
{
    double e = 0.0;
    for (const float v : x) {
        e += static_cast<double>(v) * v;
    }
    return std::sqrt(e / static_cast<double>(x.size()));
}

class FluidPlayer {
  public:
    explicit FluidPlayer(const std::filesystem::path& sf2)
    {
        m_settings = new_fluid_settings();
        fluid_settings_setnum(m_settings, "synth.sample-rate", renderRate);
        fluid_settings_setint(m_settings, "synth.reverb.active", 0);
        fluid_settings_setint(m_settings, "synth.chorus.active", 0);
        m_synth = new_fluid_synth(m_settings);
        m_font = fluid_synth_sfload(m_synth, sf2.c_str(), 0);
    }
    ~FluidPlayer()
    {
        delete_fluid_synth(m_synth);
        delete_fluid_settings(m_settings);
    }
    FluidPlayer(const FluidPlayer&) = delete;
    FluidPlayer& operator=(const FluidPlayer&) = delete;

    bool loaded() const { return m_font != FLUID_FAILED; }

    // The left channel from `from` to `to` seconds after the note starts; the note is held throughout.
    std::vector<float> play(int key, double from, double to, int bank = 1, int program = 0)
    {
        fluid_synth_program_select(m_synth, 0, m_font, static_cast<unsigned>(bank), static_cast<unsigned>(program));
        fluid_synth_noteon(m_synth, 0, key, 127);
        const auto frames = static_cast<int>(to * renderRate);
        std::vector<float> left(static_cast<std::size_t>(frames));
        std::vector<float> right(left.size());
        fluid_synth_write_float(m_synth, frames, left.data(), 0, 1, right.data(), 0, 1);
        fluid_synth_all_notes_off(m_synth, -1);
        std::vector<float> silence(renderRate);
        fluid_synth_write_float(m_synth, renderRate, silence.data(), 0, 1, silence.data(), 0, 1);
        return {left.begin() + static_cast<std::ptrdiff_t>(from * renderRate), left.end()};
    }

  private:
    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
    int m_font = FLUID_FAILED;
};

} // namespace brovane::sampler::test
