#pragma once
// Measures of rendered audio for tests that listen to what a renderer made: level, onset and pitch.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace brovane::testing {

struct StereoFrames {
    std::vector<double> left, right;
};

// Interleaved 16-bit stereo as two channels of samples (16-bit units).
StereoFrames splitStereo(const std::vector<std::int16_t>& interleaved);

double peakLevel(const std::vector<double>& samples, std::size_t from = 0, std::size_t to = SIZE_MAX);
double rmsLevel(const std::vector<double>& samples, std::size_t from = 0, std::size_t to = SIZE_MAX);
// The first sample whose magnitude reaches `threshold`; none when none does.
std::optional<std::size_t> onsetFrame(const std::vector<double>& samples, double threshold);
// The frequency of the strongest partial of samples[from, from + length) in Hz: a Hann window, a zero-padded FFT
// and a Gaussian fit of the peak bin, good to well below a cent for a steady tone of a few thousand cycles.
double dominantFrequency(const std::vector<double>& samples, double sampleRate, std::size_t from = 0,
                         std::size_t length = 0);
// Power by FFT bin of samples averaged over Hann-windowed segments of `segment` samples overlapping by half; bin k
// lies at k x sampleRate / segment.
std::vector<double> powerSpectrum(const std::vector<double>& samples, std::size_t segment);
double centsBetween(double frequency, double reference);
double decibels(double ratio);

} // namespace brovane::testing
