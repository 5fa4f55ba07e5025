#include "app/sampler/import/sinc_resampler.h"

#include "platform/worker_pool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <numbers>

namespace brovane::sampler {
namespace {

constexpr int kernelZeroCrossings = 24;
constexpr int kernelSteps = 512;
constexpr std::size_t kernelUsed = kernelZeroCrossings * kernelSteps; // 12288

double besselI0(double z)
{
    const double quarter = (z / 2.0) * (z / 2.0);
    double sum = 1.0;
    double term = 1.0;
    for (int m = 1; m <= 59; ++m) {
        term *= quarter / (static_cast<double>(m) * m);
        sum += term;
        if (term < 1e-12 * sum) {
            break;
        }
    }
    return sum;
}

const std::array<double, kernelUsed + 2>& sincKernelTable()
{
    static const std::array<double, kernelUsed + 2> table = [] {
        std::array<double, kernelUsed + 2> t{};
        const double norm = besselI0(8.6);
        for (std::size_t i = 0; i <= kernelUsed; ++i) {
            const double x = static_cast<double>(i) / kernelSteps;
            const double sinc = i == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double r = x / kernelZeroCrossings;
            const double window = r < 1.0 ? besselI0(8.6 * std::sqrt(1.0 - r * r)) / norm : 0.0;
            t[i] = sinc * window;
        }
        return t;
    }();
    return table;
}

// Runs the kernel over `frames` frames of `channels` interleaved samples for `outLength` output frames and hands
// each output sample's sum, already scaled by the cut-off, to put(frame, channel, value).
template <typename Sample, typename Put>
void convolve(const Sample* in, std::size_t frames, int channels, int from, int to, std::size_t outLength, Put put)
{
    const auto& table = sincKernelTable();
    const double q = static_cast<double>(to) / from;
    const double c = q >= 1.0 ? 1.0 : 0.97 * q;
    const double reach = kernelZeroCrossings / c;
    const double scale = kernelSteps * c;
    const auto last = static_cast<long long>(frames) - 1;
    const auto width = static_cast<std::size_t>(channels);
    // Blocks of output frames go to the worker pool; each frame's sum is taken in the same order as on one thread,
    // so the result is the same to the bit.
    constexpr std::size_t block = 16384;
    const std::size_t blocks = (outLength + block - 1) / block;
    const auto errors = platform::runOnWorkerPool(blocks, [&](std::size_t b) {
        const std::size_t end = std::min(outLength, (b + 1) * block);
        for (std::size_t j = b * block; j < end; ++j) {
            const double t = static_cast<double>(j) / q;
            const long long kFirst = std::max<long long>(0, static_cast<long long>(std::ceil(t - reach)));
            const long long kLast = std::min<long long>(last, static_cast<long long>(std::floor(t + reach)));
            for (std::size_t channel = 0; channel < width; ++channel) {
                // Within the reach the table index is at most its last used entry, where the window (and so the
                // weight) is 0, so no tap needs a test of its own.
                double sum = 0.0;
                double distance = t - static_cast<double>(kFirst);
                for (long long k = kFirst; k <= kLast; ++k, distance -= 1.0) {
                    const double u = scale * std::fabs(distance);
                    const auto i = static_cast<std::size_t>(u);
                    const double w = table[i] + (table[i + 1] - table[i]) * (u - static_cast<double>(i));
                    sum += in[static_cast<std::size_t>(k) * width + channel] * w;
                }
                put(j, channel, sum * c);
            }
        }
    });
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
}

} // namespace

std::size_t resampledLength(std::size_t length, int from, int to)
{
    return static_cast<std::size_t>(std::llround(static_cast<double>(length) * to / from));
}

std::vector<std::int16_t> resampleSinc(const std::vector<std::int16_t>& frames, int from, int to)
{
    if (from <= 0 || to <= 0 || from == to || frames.empty()) {
        return frames;
    }
    const std::size_t outLength = resampledLength(frames.size(), from, to);
    std::vector<std::int16_t> out(outLength);
    convolve(frames.data(), frames.size(), 1, from, to, outLength, [&](std::size_t j, std::size_t, double value) {
        out[j] = static_cast<std::int16_t>(std::clamp(std::round(value), -32768.0, 32767.0));
    });
    return out;
}

std::vector<float> resampleSinc(std::span<const float> interleaved, int channels, int from, int to,
                                std::size_t outFrames)
{
    if (from <= 0 || to <= 0 || channels <= 0 || from == to)
        return std::vector<float>(interleaved.begin(), interleaved.end());
    const auto width = static_cast<std::size_t>(channels);
    const std::size_t frames = interleaved.size() / width;
    std::vector<float> out(outFrames * width);
    convolve(interleaved.data(), frames, channels, from, to, outFrames,
             [&](std::size_t j, std::size_t channel, double value) {
                 out[j * width + channel] = static_cast<float>(value);
             });
    return out;
}

} // namespace brovane::sampler
