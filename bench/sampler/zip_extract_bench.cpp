// extractZipArchive of a 200 MB archive of 200 deflated WAV files, against libzip extracting the same entries to the
// same kind of folder in the same run as the baseline. Compare the two times of one run: the program's reader should
// stay within 1.5 times libzip's.
#include "app/sampler/import/zip_reader.h"

#include <benchmark/benchmark.h>
#include <zip.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path benchFolder()
{
    static const fs::path folder = fs::temp_directory_path() / ("brovane-zipbench-" + std::to_string(::getpid()));
    return folder;
}

// 200 WAV files of about 1 MB each, deflated by libzip: noisy tones that deflate only a little.
const fs::path& archive()
{
    static const fs::path path = [] {
        fs::create_directories(benchFolder());
        const fs::path out = benchFolder() / "samples.zip";
        int error = 0;
        zip_t* zip = zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        std::vector<std::vector<std::uint8_t>> files(200);
        std::uint32_t noise = 12345;
        for (std::size_t f = 0; f < files.size(); ++f) {
            std::vector<std::uint8_t>& bytes = files[f];
            const std::size_t frames = 525000;
            bytes.resize(44 + frames * 2);
            for (std::size_t i = 0; i < frames; ++i) {
                noise = noise * 1664525u + 1013904223u;
                const double tone = 8000.0 * std::sin(2.0 * M_PI * (220.0 + static_cast<double>(f)) * i / 44100.0);
                const auto v = static_cast<std::int16_t>(tone + static_cast<double>(noise >> 20) - 2048.0);
                bytes[44 + 2 * i] = static_cast<std::uint8_t>(v);
                bytes[45 + 2 * i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
            }
            zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
            zip_file_add(zip, ("Samples/s" + std::to_string(f) + ".wav").c_str(), source, ZIP_FL_ENC_UTF_8);
        }
        zip_close(zip);
        return out;
    }();
    return path;
}

void freshFolder(const fs::path& folder)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
}

void BM_ExtractZipArchive(benchmark::State& state)
{
    const fs::path out = benchFolder() / "ours";
    state.counters["archive_MB"] = static_cast<double>(fs::file_size(archive())) / 1e6;
    for (auto _ : state) {
        state.PauseTiming();
        freshFolder(out);
        state.ResumeTiming();
        brovane::sampler::extractZipArchive(archive(), out);
    }
    fs::remove_all(out);
}
BENCHMARK(BM_ExtractZipArchive)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LibzipExtract(benchmark::State& state)
{
    const fs::path out = benchFolder() / "libzip";
    std::vector<char> buffer(256 * 1024);
    for (auto _ : state) {
        state.PauseTiming();
        freshFolder(out);
        state.ResumeTiming();
        int error = 0;
        zip_t* zip = zip_open(archive().c_str(), ZIP_RDONLY, &error);
        for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
            const fs::path target = out / zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
            fs::create_directories(target.parent_path());
            zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
            std::FILE* written = std::fopen(target.c_str(), "wb");
            for (zip_int64_t got; (got = zip_fread(file, buffer.data(), buffer.size())) > 0;) {
                std::fwrite(buffer.data(), 1, static_cast<std::size_t>(got), written);
            }
            std::fclose(written);
            zip_fclose(file);
        }
        zip_close(zip);
    }
    fs::remove_all(out);
}
BENCHMARK(BM_LibzipExtract)->Unit(benchmark::kMillisecond)->Iterations(3);

// Runs last (benchmarks run in order of registration): the archive goes with its folder.
void BM_RemoveBenchFolder(benchmark::State& state)
{
    for (auto _ : state) {
        fs::remove_all(benchFolder());
    }
}
BENCHMARK(BM_RemoveBenchFolder)->Iterations(1);

} // namespace
