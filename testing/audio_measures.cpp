#include "testing/audio_measures.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brovane::testing {

StereoFrames splitStereo(const std::vector<std::int16_t>& interleaved)
{
    StereoFrames out;
    out.left.reserve(interleaved.size() / 2);
    out.right.reserve(interleaved.size() / 2);
    for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        out.left.push_back(interleaved[i]);
        out.right.push_back(interleaved[i + 1]);
    }
    return out;
}

double peakLevel(const std::vector<double>& samples, std::size_t from, std::size_t to)
{
    double peak = 0;
    for (std::size_t i = from; i < std::min(to, samples.size()); ++i)
        peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

double rmsLevel(const std::vector<double>& samples, std::size_t from, std::size_t to)
{
    to = std::min(to, samples.size());
    if (to <= from)
        return 0;
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += samples[i] * samples[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

std::optional<std::size_t> onsetFrame(const std::vector<double>& samples, double threshold)
{
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) >= threshold)
            return i;
    return std::nullopt;
}

double dominantFrequency(const std::vector<double>& samples, double sampleRate, std::size_t from, std::size_t length)
{
    if (length == 0 || from + length > samples.size())
        length = samples.size() > from ? samples.size() - from : 0;
    if (length < 16)
        return 0;
    std::size_t n = 1;
    while (n < length * 4)
        n <<= 1;
    std::vector<double> in(n, 0.0);
    for (std::size_t i = 0; i < length; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / (length - 1));
        in[i] = samples[from + i] * w;
    }
    std::vector<fftw_complex> out(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    std::vector<double> magnitude(out.size());
    for (std::size_t k = 0; k < out.size(); ++k)
        magnitude[k] = std::hypot(out[k][0], out[k][1]);
    const auto peak =
        static_cast<std::size_t>(std::max_element(magnitude.begin() + 1, magnitude.end() - 1) - magnitude.begin());
    const double a = std::log(magnitude[peak - 1] + 1e-30);
    const double b = std::log(magnitude[peak] + 1e-30);
    const double c = std::log(magnitude[peak + 1] + 1e-30);
    const double offset = 0.5 * (a - c) / (a - 2 * b + c);
    return (static_cast<double>(peak) + offset) * sampleRate / static_cast<double>(n);
}

std::vector<double> powerSpectrum(const std::vector<double>& samples, std::size_t segment)
{
    std::vector<double> power(segment / 2 + 1, 0.0);
    std::vector<double> in(segment);
    std::vector<fftw_complex> out(segment / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(segment), in.data(), out.data(), FFTW_ESTIMATE);
    for (std::size_t from = 0; from + segment <= samples.size(); from += segment / 2) {
        for (std::size_t i = 0; i < segment; ++i)
            in[i] = samples[from + i] *
                    (0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / (segment - 1)));
        fftw_execute(plan);
        for (std::size_t k = 0; k < power.size(); ++k)
            power[k] += out[k][0] * out[k][0] + out[k][1] * out[k][1];
    }
    fftw_destroy_plan(plan);
    return power;
}

double centsBetween(double frequency, double reference)
{
    return 1200 * std::log2(frequency / reference);
}

double decibels(double ratio)
{
    return 20 * std::log10(ratio);
}

} // namespace brovane::testing
