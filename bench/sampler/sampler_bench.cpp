// resampleSinc of 60 s of 44.1 kHz mono to 48 kHz, and libsoxr's VHQ conversion of the same samples as the
// baseline. Compare the two times of one run: the import should stay within a few times soxr and far above real
// time (60 s of audio).
#include "app/sampler/import/sinc_resampler.h"

#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <vector>

namespace {

const std::vector<std::int16_t>& minuteOfAudio()
{
    static const std::vector<std::int16_t> samples = [] {
        std::vector<std::int16_t> out(44100 * 60);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = static_cast<double>(i) / 44100.0;
            out[i] = static_cast<std::int16_t>(
                std::lround(9000.0 * std::sin(2.0 * M_PI * 1000.0 * t) + 4000.0 * std::sin(2.0 * M_PI * 7321.0 * t)));
        }
        return out;
    }();
    return samples;
}

void BM_ResampleSinc(benchmark::State& state)
{
    const auto& input = minuteOfAudio();
    for (auto _ : state) {
        benchmark::DoNotOptimize(brovane::sampler::resampleSinc(input, 44100, 48000));
    }
}
BENCHMARK(BM_ResampleSinc)->Unit(benchmark::kMillisecond);

void BM_SoxrVeryHigh(benchmark::State& state)
{
    const auto& input = minuteOfAudio();
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    std::vector<std::int16_t> out(brovane::sampler::resampledLength(input.size(), 44100, 48000) + 64);
    for (auto _ : state) {
        std::size_t done = 0;
        soxr_oneshot(44100, 48000, 1, input.data(), input.size(), nullptr, out.data(), out.size(), &done, &io, &quality,
                     nullptr);
        benchmark::DoNotOptimize(done);
    }
}
BENCHMARK(BM_SoxrVeryHigh)->Unit(benchmark::kMillisecond);

} // namespace
