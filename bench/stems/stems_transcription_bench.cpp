// Benchmarks of the transcription, each a ratio against a baseline timed in the same run:
// - note extraction over 26,000 frames of activations (five minutes of the pitch model's output, busy with notes)
//   against one pass reading every value of the same matrices;
// - the drum transcription of a 5-minute drum stem against FFTW computing the stem's 2048-point spectra alone;
// - the chord, key and tempo scan of a 5-minute song against FFTW computing its 4096-point magnitude frames alone.

#include "app/stems/chord_scan.h"
#include "app/stems/drum_transcription.h"
#include "app/stems/pitch_transcription.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>

namespace {

using namespace brovane;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void BM_NoteExtractionAgainstOnePass(benchmark::State& state)
{
    const std::size_t frames = 26000;
    std::vector<float> note(frames * 88), onset(frames * 88), contour(frames * 264);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(0.0f, 0.2f);
    for (float& v : note)
        v = noise(random);
    for (float& v : contour)
        v = noise(random);
    // A note somewhere every few frames, held 20 to 80 frames, half of them without a clear onset.
    std::uniform_int_distribution<int> pitch(10, 80), length(20, 80);
    for (std::size_t f = 2; f + 100 < frames; f += 7) {
        const auto p = static_cast<std::size_t>(pitch(random));
        const auto l = static_cast<std::size_t>(length(random));
        for (std::size_t k = f; k < f + l; ++k)
            note[k * 88 + p] = 0.6f + noise(random);
        if (f % 2 == 0)
            onset[f * 88 + p] = 0.9f;
    }
    stems::ActivationRows n, o, c;
    for (std::size_t f = 0; f < frames; ++f) {
        n.emplace_back(note.data() + f * 88, 88);
        o.emplace_back(onset.data() + f * 88, 88);
        c.emplace_back(contour.data() + f * 264, 264);
    }
    double extraction = 0, pass = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        double sum = 0;
        for (std::size_t f = 0; f < frames; ++f) {
            for (float v : n[f])
                sum += v;
            for (float v : o[f])
                sum += v;
            for (float v : c[f])
                sum += v;
        }
        benchmark::DoNotOptimize(sum);
        pass += seconds(t0, Clock::now());
        t0 = Clock::now();
        benchmark::DoNotOptimize(stems::notesFromActivations(n, o, c, true, 0, 127, 0.3, 0.5));
        const double e = seconds(t0, Clock::now());
        extraction += e;
        state.SetIterationTime(e);
    }
    state.counters["ratio_to_one_pass"] = extraction / pass;
}
BENCHMARK(BM_NoteExtractionAgainstOnePass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DrumTranscriptionAgainstSpectra(benchmark::State& state)
{
    // Five minutes at 120 BPM: a kick thump on each beat, a noise hi-hat on each eighth, a snare on two and four.
    const std::size_t frames = 300 * 44100;
    std::vector<float> stereo(2 * frames, 0.0f);
    std::mt19937 random(9);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (std::size_t eighth = 0; eighth * 11025 + 9000 < frames; ++eighth)
        for (std::size_t j = 0; j < 9000; ++j) {
            const double t = static_cast<double>(j) / 44100.0;
            double v = 0.3 * noise(random) * std::exp(-t * 80);
            if (eighth % 2 == 0)
                v += 0.8 * std::exp(-t * 25) * std::sin(2 * std::numbers::pi * 55 * t);
            if (eighth % 4 == 2)
                v += 0.6 * noise(random) * std::exp(-t * 20);
            const std::size_t at = 2 * (eighth * 11025 + j);
            stereo[at] += static_cast<float>(v);
            stereo[at + 1] += static_cast<float>(v);
        }
    std::vector<float> mono(frames);
    for (std::size_t j = 0; j < frames; ++j)
        mono[j] = stereo[2 * j];
    float* in = fftwf_alloc_real(2048);
    fftwf_complex* out = fftwf_alloc_complex(1025);
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(2048, in, out, FFTW_ESTIMATE);
    std::vector<float> window(2048);
    for (std::size_t j = 0; j < 2048; ++j)
        window[j] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * j / 2048));
    stems::transcribeDrums(std::vector<float>(2 * 4096, 0.0f), 44100); // the classifier decoded once
    double transcription = 0, spectra = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        double sum = 0;
        for (std::size_t start = 0; start + 2048 <= frames; start += 256) {
            for (std::size_t j = 0; j < 2048; ++j)
                in[j] = mono[start + j] * window[j];
            fftwf_execute(plan);
            sum += out[7][0];
        }
        benchmark::DoNotOptimize(sum);
        spectra += seconds(t0, Clock::now());
        t0 = Clock::now();
        benchmark::DoNotOptimize(stems::transcribeDrums(stereo, 44100));
        const double e = seconds(t0, Clock::now());
        transcription += e;
        state.SetIterationTime(e);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    state.counters["ratio_to_spectra"] = transcription / spectra;
}
BENCHMARK(BM_DrumTranscriptionAgainstSpectra)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ChordScanAgainstMagnitudeFrames(benchmark::State& state)
{
    // Five minutes of stereo at 44.1 kHz: a triad a bar (C, Am, F, G at 100 BPM) over a low root, with a click
    // on each beat.
    const std::size_t frames = 300 * 44100;
    std::vector<float> stereo(2 * frames);
    const int roots[] = {0, 9, 5, 7};
    const bool minor[] = {false, true, false, false};
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        const auto bar = static_cast<std::size_t>(t / 2.4) % 4;
        const double root = 130.81 * std::pow(2.0, roots[bar] / 12.0);
        double v = 0.2 * std::sin(2 * std::numbers::pi * root * t) +
                   0.15 * std::sin(2 * std::numbers::pi * root * std::pow(2.0, (minor[bar] ? 3 : 4) / 12.0) * t) +
                   0.15 * std::sin(2 * std::numbers::pi * root * 1.4983 * t) +
                   0.2 * std::sin(2 * std::numbers::pi * root / 4 * t);
        const double sinceBeat = std::fmod(t, 0.6);
        if (sinceBeat < 0.01)
            v += 0.5 * std::sin(2 * std::numbers::pi * 2000 * sinceBeat);
        stereo[2 * i] = stereo[2 * i + 1] = static_cast<float>(v);
    }
    // The baseline's signal: the song already at the analysis rate, mono.
    std::vector<float> low(frames / 4);
    for (std::size_t i = 0; i < low.size(); ++i)
        low[i] = stereo[8 * i];
    float* in = fftwf_alloc_real(4096);
    fftwf_complex* out = fftwf_alloc_complex(2049);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(4096, in, out, FFTW_ESTIMATE);
    std::vector<float> window(4096);
    for (std::size_t j = 0; j < 4096; ++j)
        window[j] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * j / 4096));
    std::vector<float> magnitudes(2048);
    double scan = 0, spectra = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        double sum = 0;
        for (std::size_t start = 0; start + 4096 <= low.size(); start += 512) {
            for (std::size_t j = 0; j < 4096; ++j)
                in[j] = low[start + j] * window[j];
            fftwf_execute(plan);
            for (std::size_t k = 0; k < 2048; ++k)
                magnitudes[k] = std::sqrt(out[k][0] * out[k][0] + out[k][1] * out[k][1]);
            sum += magnitudes[100];
        }
        benchmark::DoNotOptimize(sum);
        spectra += seconds(t0, Clock::now());
        t0 = Clock::now();
        benchmark::DoNotOptimize(stems::scanHarmony(stereo, 2, 44100));
        const double e = seconds(t0, Clock::now());
        scan += e;
        state.SetIterationTime(e);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    state.counters["ratio_to_magnitude_frames"] = scan / spectra;
}
BENCHMARK(BM_ChordScanAgainstMagnitudeFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
