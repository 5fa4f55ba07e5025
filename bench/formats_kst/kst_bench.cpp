// Reading a Pa5X set folder of 500 styles, reported as a ratio against reading the same files raw, both timed in the
// same iterations so that the machine's load tilts neither side.
#include "app/formats/kst_document.h"
#include "testing/pa5x_kst_fixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
namespace bf = brovane::formats;

class Fixture500 {
  public:
    Fixture500()
    {
        // mkdtemp replaces the six X characters in place and creates the folder, so the string
        // must be writable and holds the real name only afterwards.
        std::string pattern = (fs::temp_directory_path() / "brovane_kst_bench_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no temporary folder");
        }
        m_dir = pattern;
        brovane::testing::KstFolderSpec spec;
        for (int i = 0; i < 500; ++i) {
            spec.styles.push_back(brovane::testing::typicalKstStyle("Style " + std::to_string(i), i));
        }
        for (int i = 0; i < 40; ++i) {
            spec.pads.push_back("Pad " + std::to_string(i));
            spec.keyboardSets.push_back("Set " + std::to_string(i));
        }
        // The set lies one level inside the temporary folder; the destructor removes the outer
        // folder and the set with it.
        m_folder = m_dir / "Bench.KST";
        brovane::testing::writeKstFolder(m_folder, spec);
    }
    ~Fixture500()
    {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    const fs::path& folder() const { return m_folder; }

  private:
    fs::path m_dir;
    fs::path m_folder;
};

// Wall time in seconds, so waiting for the disk counts on both sides of the ratio.
double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ReadKst500Styles(benchmark::State& state)
{
    // Shared by repeated calls of this function, so the 500 styles are written once per process.
    static const Fixture500 fixture;
    double rawTime = 0;
    double kstTime = 0;
    std::size_t bytesRead = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        // Starts over in each iteration, leaving the size of one folder rather than a running sum.
        bytesRead = 0;
        for (const auto& e : fs::recursive_directory_iterator(fixture.folder())) {
            if (e.is_regular_file()) {
                // The buffer is released before the next file is read, so the baseline covers the
                // folder walk, the reads and the releases, with one file held at a time.
                const bf::SharedBytes bytes = bf::readFileBytes(e.path());
                bytesRead += bytes.size();
                benchmark::DoNotOptimize(bytes.data());
            }
        }
        rawTime += since(t);
        t = std::chrono::steady_clock::now();
        const bf::KstDocument document = bf::readKstDocument(fixture.folder());
        benchmark::DoNotOptimize(document.styles.data());
        // Taken while the document still exists, so its destruction is not counted.
        kstTime += since(t);
        if (document.styles.size() != 500) {
            state.SkipWithError("the fixture did not read back");
            break;
        }
    }
    const auto n = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytesRead));
    state.counters["folder_MB"] = static_cast<double>(bytesRead) / 1e6;
    state.counters["raw_ms"] = 1000 * rawTime / n;
    state.counters["kst_ms"] = 1000 * kstTime / n;
    // Reader time over raw time: 3 means that parsing the folder takes three times as long as just
    // reading its files.
    state.counters["kst_vs_raw"] = kstTime / rawTime;
}

BENCHMARK(BM_ReadKst500Styles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
