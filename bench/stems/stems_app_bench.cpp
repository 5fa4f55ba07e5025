// Benchmarks of the app's stems core, each reported as a ratio against a baseline timed in the same run:
// - the separation job's worker on a 3-minute song with the costly stand-in model, against st_separate alone on the
//   same normalised song in one call (what the job adds: decoding, chunking with context, cross-fades, files);
// - the stems player rendering six 5-minute stems at speed 0.75 (time stretch) against speed 1.0;
// - exporting six 3-minute stems as 16-bit WAV files against libsndfile writing the same floats to 16-bit WAV.

#include "app/stems/separation_job.h"
#include "app/stems/stems_binding.h"
#include "app/stems/stems_export.h"
#include "app/stems/stems_player.h"
#include "testing/manual_ui_thread.h"
#include "testing/sampler_fixtures.h"
#include "testing/scratch_folder.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace {

using namespace brovane;
using Clock = std::chrono::steady_clock;

// Synthesises its inputs before the timed loops, then measures the app's work and a baseline with
// a steady clock inside the same iteration. The two times are summed apart, and after the loop
// their quotient becomes a counter, so 1.0 means equal cost. The iteration time handed to the
// benchmark library is that of the measured side alone, without the baseline. In the separation
// benchmark the job must run first, because the baseline reads the mix that the job leaves in its
// folder.
double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void BM_SeparationJobAgainstSeparateAlone(benchmark::State& state)
{
    const testing::ScratchFolder scratch;
    const std::string model = std::string(BROVANE_STEMS_TEST_MODELS) + "/separation_heavy.onnx";
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    ::setenv("BROVANE_DATA", (scratch / "data").c_str(), 1);
    ::setenv("BROVANE_STEMS_DLL", BROVANE_STEMS_LIBRARY, 1);
    ::setenv("BROVANE_STEMS_MODEL", model.c_str(), 1);

    const std::int64_t frames = 180 * 44100;
    std::vector<int> values(static_cast<std::size_t>(frames));
    // A quiet tone of about 86 Hz (0.0123 × 44100 / 2π), peaking at 9000 of the 32767 that 16 bits
    // allow, so nothing clips.
    for (std::int64_t f = 0; f < frames; ++f)
        values[static_cast<std::size_t>(f)] = static_cast<int>(9000 * std::sin(0.0123 * static_cast<double>(f)));
    const auto song = scratch / "song.wav";
    // One channel of 16-bit samples makes a frame of 2 bytes, which is the last number of the
    // format chunk; the two must change together.
    const auto bytes = testing::wavFile(
        {testing::fmtChunk(1, 1, 44100, 16, 2), testing::wavChunk("data", testing::le16Bytes(values))});
    std::ofstream(song, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    double job = 0, alone = 0;
    for (auto _ : state) {
        // Declared inside the loop, so that each separation starts from zeroed control and
        // progress values.
        std::int32_t control[4] = {};
        float progress[2] = {};
        stems::SeparationStart start{song, scratch / "data" / "Stems" / "job", model, {}, false, control, progress};
        const auto t0 = Clock::now();
        stems::separationWorker(start, [](const std::string&) {});
        const auto t1 = Clock::now();

        // The baseline: the same mono song, normalised, separated whole in one library call.
        const auto mix = stems::readFloatFile(start.folder / "mix.f32");
        // Reading the mix and finding its mean and deviation happen before t2, so they are not
        // charged to the baseline; only applying them is.
        std::vector<float> input(mix.size());
        double sum = 0, squares = 0;
        for (std::size_t i = 0; i < mix.size(); ++i)
            sum += mix[i];
        const double mean = sum / static_cast<double>(mix.size());
        for (float x : mix)
            squares += (x - mean) * (x - mean);
        // The floor keeps a silent song from dividing by zero: with every sample equal to the
        // mean, the result is 0 / 1e-5 = 0.
        const double deviation = std::max(std::sqrt(squares / static_cast<double>(mix.size())), 1e-5);
        const auto t2 = Clock::now();
        for (std::size_t i = 0; i < mix.size(); ++i)
            input[i] = static_cast<float>((mix[i] - mean) / deviation);
        // Twelve floats a frame, for six stems of two channels: 12 × 7,938,000 is about 95 million
        // floats, or 381 MB. Allocating them, like loading and freeing the model, counts as
        // baseline time.
        std::vector<float> output(static_cast<std::size_t>(12 * frames));
        stems::StemsModel handle = stems::loadStemsModel(model);
        float separateProgress = 0;
        std::int32_t separateControl[4] = {};
        const std::int32_t status =
            stems::separateChunk(handle, input.data(), frames, output.data(), &separateProgress, separateControl);
        stems::freeStemsModel(handle);
        const auto t3 = Clock::now();
        // Leaves before the totals are touched, so a failed iteration adds to neither side; if it
        // was the first, `alone` stays 0 and no ratio is reported.
        if (status != 0) {
            state.SkipWithError("separation failed");
            break;
        }
        job += seconds(t0, t1);
        alone += seconds(t2, t3);
        state.SetIterationTime(seconds(t0, t1));
    }
    if (alone > 0)
        state.counters["ratio_to_separate_alone"] = job / alone;
}
BENCHMARK(BM_SeparationJobAgainstSeparateAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PlayerStretchAgainstPlain(benchmark::State& state)
{
    const std::int64_t frames = 300 * 44100;
    // One buffer is refilled for each stem. Both channels carry the same tone, at 0.1 a stem, so
    // six stems at full gain sum to 0.6 at most.
    std::vector<float> floats(static_cast<std::size_t>(2 * frames));
    std::vector<stems::StemTrack> tracks;
    for (int k = 0; k < 6; ++k) {
        for (std::int64_t f = 0; f < frames; ++f)
            floats[static_cast<std::size_t>(2 * f)] = floats[static_cast<std::size_t>(2 * f + 1)] =
                static_cast<float>(0.1 * std::sin(0.01 * (k + 1) * static_cast<double>(f)));
        const auto kind = stems::allStemKinds[static_cast<std::size_t>(k)];
        tracks.push_back(stems::StemTrack::fromFloats(stems::StemInfo{kind, "", stems::stemFileName(kind), 0.1, false},
                                                      floats, frames));
    }
    // Declared before the player, which takes it by reference, so it is destroyed after the
    // player.
    testing::ManualUiThread ui;
    stems::StemsPlayer player(44100, frames, std::move(tracks), ui);
    std::vector<std::int16_t> buffer(1024);
    // Each call fills 1024 samples, or 512 stereo frames, so 4000 calls render 2,048,000 frames,
    // about 46 seconds. Even at speed 1.0 that stays far from the end of the 300-second stems.
    const int calls = 4000;
    // Sets the speed and returns to the same position before the clock starts, so both speeds
    // begin at the same place and the seek itself is not timed.
    const auto run = [&](double speed) {
        player.setSpeed(speed);
        player.seek(44100);
        const auto t0 = Clock::now();
        for (int i = 0; i < calls; ++i)
            player.render(buffer.data(), buffer.size());
        return seconds(t0, Clock::now());
    };
    double stretched = 0, plain = 0;
    for (auto _ : state) {
        plain += run(1.0);
        const double s = run(0.75);
        stretched += s;
        state.SetIterationTime(s);
    }
    state.counters["ratio_to_speed_1"] = stretched / plain;
    // Seconds over all iterations, brought down to one render call and then to microseconds: 0.4 s
    // an iteration would give 0.4 / 4000 × 1e6 = 100.
    state.counters["us_per_512_frames"] = stretched / static_cast<double>(state.iterations()) / calls * 1e6;
}
BENCHMARK(BM_PlayerStretchAgainstPlain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportWavAgainstSndfile(benchmark::State& state)
{
    testing::ScratchFolder scratch;
    stems::StemsSession session;
    session.source = (scratch / "Song.wav").string();
    session.folder = scratch / "stems";
    session.frames = 180 * 44100;
    std::filesystem::create_directories(session.folder);
    std::map<std::string, double> gains;
    {
        // The scope frees this buffer of 15,876,000 floats before any timing starts.
        std::vector<float> floats(static_cast<std::size_t>(2 * session.frames));
        for (int k = 0; k < 6; ++k) {
            for (std::size_t i = 0; i < floats.size(); ++i)
                floats[i] = static_cast<float>(0.3 * std::sin(0.001 * (k + 1) * static_cast<double>(i)));
            const auto kind = stems::allStemKinds[static_cast<std::size_t>(k)];
            stems::StemInfo info{kind, "Stem " + std::to_string(k), stems::stemFileName(kind), 0.1, false};
            stems::writeFloatFile(session.folder / info.file, floats);
            session.stems.push_back(info);
            // Gains are keyed by the stem's file name. The baseline repeats the 0.8 as a literal,
            // so both must change together for the two sides to do the same scaling.
            gains[info.file] = 0.8;
        }
    }
    const auto request =
        stems::makeExportRequest(session, scratch / "out", stems::ExportFormat::wav16, gains, 256, true);
    // The baseline reads each stem the same way and scales it, then hands the floats to libsndfile.
    const auto baseline = [&] {
        std::filesystem::create_directories(scratch / "base");
        // Takes files and labels from the export request itself, so the baseline covers the same
        // stems as the export.
        for (const auto& [file, label] : request.stems) {
            std::vector<float> samples = stems::readFloatFile(session.folder / file);
            for (float& x : samples)
                x = static_cast<float>(static_cast<double>(x) * 0.8);
            SF_INFO info{};
            info.samplerate = 44100;
            info.channels = 2;
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
            SNDFILE* out = sf_open((scratch / "base" / (label + ".wav")).c_str(), SFM_WRITE, &info);
            // libsndfile counts frames here, not samples, hence the division by two channels. The
            // peak is 0.3 × 0.8 = 0.24, well inside the 16-bit range.
            sf_writef_float(out, samples.data(), static_cast<sf_count_t>(samples.size() / 2));
            sf_close(out);
        }
    };
    double exported = 0, base = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        baseline();
        base += seconds(t0, Clock::now());
        t0 = Clock::now();
        // Keeps the export's result in use, so the compiler cannot discard it.
        benchmark::DoNotOptimize(stems::stemsExportWorker(request));
        const double e = seconds(t0, Clock::now());
        exported += e;
        state.SetIterationTime(e);
    }
    state.counters["ratio_to_sndfile"] = exported / base;
}
BENCHMARK(BM_ExportWavAgainstSndfile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
