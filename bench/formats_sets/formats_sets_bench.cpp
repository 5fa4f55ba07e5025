// Benchmarks of whole Pa4X sets, each reported as a ratio against a baseline timed in the same iterations, on a
// generated set of about 1 GB (made in a temporary folder on first use, deleted at exit):
// - readSetDocument against reading every file of the set into memory, and against reading only its banks;
// - SetDocument::saveTo (which flushes every file) against copying the folder with the system's "cp -r", plain
//   and followed by "sync -f" so that both are on disk when they end;
// - the peak resident memory of reading, against the set's size;
// - Save4000SmallFiles: SetDocument::saveTo of a set of 4,000 small files, against CopyAndSync4000SmallFiles, "cp -r"
//   of the same folder followed by "sync -f": a save that flushed file by file would wait for the disk 4,000 times.

#include "app/formats/bytes.h"
#include "app/formats/set_document.h"
#include "testing/pa4x_set_fixture.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace formats = brovane::formats;
namespace testing = brovane::testing;
using Clock = std::chrono::steady_clock;

constexpr int kBanks = 10;
constexpr int kStylesPerBank = 48;
constexpr std::size_t kStyleData = 420 * 1024; // about 20 MB per bank
constexpr int kSampleFiles = 8;
constexpr std::size_t kSampleFileSize = std::size_t{100} << 20;

struct BigSet {
    testing::ScratchFolder scratch;
    fs::path folder = scratch / "BIG.SET";
    std::uint64_t bytes = 0;

    BigSet()
    {
        for (int b = 1; b <= kBanks; ++b) {
            testing::Pa4xSetBuilder bank;
            std::vector<testing::FixtureStyle> styles;
            for (int s = 0; s < kStylesPerBank; ++s) {
                styles.push_back({"Style " + std::to_string(s), static_cast<std::uint8_t>(s), kStyleData, 2048});
            }
            char name[16];
            std::snprintf(name, sizeof name, "USER%02d.STY", b);
            bank.styleBank(name, styles).writeTo(folder);
        }
        for (int p = 1; p <= kSampleFiles; ++p) {
            char name[32];
            std::snprintf(name, sizeof name, "PCM/RAM%02d.PCM", p);
            testing::Pa4xSetBuilder samples;
            samples.file(name, testing::patternedPayload(kSampleFileSize, static_cast<std::uint32_t>(p)))
                .writeTo(folder);
        }
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                bytes += entry.file_size();
            }
        }
    }
};

BigSet& bigSet()
{
    static BigSet set;
    return set;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The files read into memory and held, as a document holds its banks.
std::vector<formats::SharedBytes> readRaw(const fs::path& folder, bool banksOnly)
{
    std::vector<formats::SharedBytes> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && (!banksOnly || entry.path().extension() == ".STY")) {
            files.push_back(formats::readFileBytes(entry.path()));
        }
    }
    return files;
}

void BM_ReadSetAgainstRawReads(benchmark::State& state)
{
    BigSet& set = bigSet();
    double reader = 0;
    double allFiles = 0;
    double banks = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const formats::SetDocument document = formats::readSetDocument(set.folder);
        benchmark::DoNotOptimize(document.styleCount());
        reader += secondsSince(start);
        start = Clock::now();
        {
            const auto files = readRaw(set.folder, false);
            benchmark::DoNotOptimize(files.data());
            allFiles += secondsSince(start);
        }
        start = Clock::now();
        {
            const auto files = readRaw(set.folder, true);
            benchmark::DoNotOptimize(files.data());
            banks += secondsSince(start);
        }
    }
    state.counters["ratio_to_reading_all_files"] = reader / allFiles;
    state.counters["ratio_to_reading_the_banks"] = reader / banks;
    state.counters["set_MB"] = static_cast<double>(set.bytes) / 1048576.0;
}

void BM_SaveAgainstCopy(benchmark::State& state)
{
    BigSet& set = bigSet();
    const formats::SetDocument document = formats::readSetDocument(set.folder);
    const fs::path saved = set.scratch / "SAVED.SET";
    const fs::path copied = set.scratch / "COPIED.SET";
    const std::string copy = "cp -r '" + set.folder.string() + "' '" + copied.string() + "'";
    // The same copy made as durable as a save: flushed to disk before it counts as done.
    const std::string durableCopy = copy + " && sync -f '" + copied.string() + "'";
    double saving = 0;
    double copying = 0;
    double durableCopying = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        document.saveTo(saved);
        saving += secondsSince(start);
        start = Clock::now();
        if (std::system(copy.c_str()) != 0) {
            state.SkipWithError("cp failed");
            break;
        }
        copying += secondsSince(start);
        fs::remove_all(copied);
        start = Clock::now();
        if (std::system(durableCopy.c_str()) != 0) {
            state.SkipWithError("cp failed");
            break;
        }
        durableCopying += secondsSince(start);
        state.PauseTiming();
        fs::remove_all(saved);
        fs::remove_all(copied);
        state.ResumeTiming();
    }
    state.counters["ratio_to_cp"] = saving / copying;
    state.counters["ratio_to_cp_and_sync"] = saving / durableCopying;
}

struct SmallFilesSet {
    testing::ScratchFolder scratch;
    fs::path folder = scratch / "SMALL.SET";

    SmallFilesSet()
    {
        testing::Pa4xSetBuilder set;
        for (int i = 0; i < 4000; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "PCM/RAM%04d.PCM", i);
            set.file(name, testing::patternedPayload(4096, static_cast<std::uint32_t>(i)));
        }
        set.writeTo(folder);
    }
};

void BM_Save4000SmallFiles(benchmark::State& state)
{
    SmallFilesSet set;
    const formats::SetDocument document = formats::readSetDocument(set.folder);
    const fs::path saved = set.scratch / "SAVED.SET";
    const fs::path copied = set.scratch / "COPIED.SET";
    const std::string copyAndSync =
        "cp -r '" + set.folder.string() + "' '" + copied.string() + "' && sync -f '" + copied.string() + "'";
    // Nothing of the set's own writing, nor of the last round's removal, waits in the cache when the timing starts.
    const std::string settle = "sync -f '" + set.folder.string() + "'";
    if (std::system(settle.c_str()) != 0) {
        state.SkipWithError("sync failed");
        return;
    }
    double saving = 0;
    double copying = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        document.saveTo(saved);
        saving += secondsSince(start);
        start = Clock::now();
        if (std::system(copyAndSync.c_str()) != 0) {
            state.SkipWithError("cp failed");
            break;
        }
        copying += secondsSince(start);
        state.PauseTiming();
        fs::remove_all(saved);
        fs::remove_all(copied);
        if (std::system(settle.c_str()) != 0) {
            state.SkipWithError("sync failed");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["ratio_to_CopyAndSync4000SmallFiles"] = saving / copying;
}

// Reading alone, first in the run, so the peak resident size is the reader's.
void BM_ReadMemory(benchmark::State& state)
{
    BigSet& set = bigSet();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        const formats::SetDocument document = formats::readSetDocument(set.folder);
        benchmark::DoNotOptimize(document.styleCount());
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double peakBytes = static_cast<double>(after.ru_maxrss) * 1024.0;
    state.counters["peak_rss_to_set_size"] = peakBytes / static_cast<double>(set.bytes);
}

BENCHMARK(BM_ReadMemory)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSetAgainstRawReads)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAgainstCopy)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save4000SmallFiles)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
