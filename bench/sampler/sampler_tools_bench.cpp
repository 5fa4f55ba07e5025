// readAudioFilesInBackground over a folder of 61 WAV files of 3 s (one per note, C2 to C7), against libsndfile
// reading the same files to 16-bit frames in the same run as the baseline; and findLoopsInBackground over the zones
// read. Compare the times of one run: reading with root keys, pitch and the note-shift check should stay within
// twice libsndfile's plain read, the loop search within 1.5 times that read.
#include "app/sampler/sample_tools.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::vector<fs::path>& takes()
{
    static const std::vector<fs::path> paths = [] {
        const fs::path folder = fs::temp_directory_path() / ("brovane-samplerbench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        std::vector<fs::path> out;
        const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
        for (int note = 36; note <= 96; ++note) {
            const fs::path path =
                folder / ("Saz " + std::string(names[note % 12]) + std::to_string(note / 12 - 1) + ".wav");
            SF_INFO info{};
            info.samplerate = 48000;
            info.channels = 1;
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
            SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
            std::vector<short> frames(48000 * 3);
            const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
            for (std::size_t i = 0; i < frames.size(); ++i) {
                frames[i] = static_cast<short>(
                    std::lround(12000.0 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 48000.0)));
            }
            sf_write_short(file, frames.data(), static_cast<sf_count_t>(frames.size()));
            sf_close(file);
            out.push_back(path);
        }
        std::atexit(
            [] { fs::remove_all(fs::temp_directory_path() / ("brovane-samplerbench-" + std::to_string(::getpid()))); });
        return out;
    }();
    return paths;
}

void BM_ReadAudioFilesInBackground(benchmark::State& state)
{
    const auto& paths = takes();
    for (auto _ : state) {
        benchmark::DoNotOptimize(brovane::sampler::readAudioFilesInBackground(paths));
    }
}
BENCHMARK(BM_ReadAudioFilesInBackground)->Unit(benchmark::kMillisecond);

void BM_LibsndfileRead(benchmark::State& state)
{
    const auto& paths = takes();
    for (auto _ : state) {
        for (const fs::path& path : paths) {
            SF_INFO info{};
            SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
            std::vector<short> frames(static_cast<std::size_t>(info.frames * info.channels));
            sf_read_short(file, frames.data(), static_cast<sf_count_t>(frames.size()));
            sf_close(file);
            benchmark::DoNotOptimize(frames.data());
        }
    }
}
BENCHMARK(BM_LibsndfileRead)->Unit(benchmark::kMillisecond);

void BM_FindLoopsInBackground(benchmark::State& state)
{
    std::vector<brovane::sampler::LoopSearchInput> inputs;
    for (const auto& zone : brovane::sampler::readZonesFromFiles(takes())) {
        inputs.push_back({zone.samples, zone.sampleRate, zone.rootKey});
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(brovane::sampler::findLoopsInBackground(inputs));
    }
}
BENCHMARK(BM_FindLoopsInBackground)->Unit(benchmark::kMillisecond);

} // namespace
