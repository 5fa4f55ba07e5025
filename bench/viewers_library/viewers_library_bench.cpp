// Scanning a set library of 30 sets at depths 0 to 5, reported as a ratio against reading every file of those sets
// once. Both are timed in the same iterations so that the machine's load tilts neither side.
#include "app/formats/bytes.h"
#include "app/viewers/set_library.h"
#include "testing/pa4x_set_fixture.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/scratch_folder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace bt = brovane::testing;

class LibraryFixture {
  public:
    LibraryFixture()
    {
        // Depth 0 is a library folder that is itself a set; depth d puts d - 1 folders between the library and the
        // set.
        const fs::path library = m_scratch.path() / "library";
        m_folders.push_back(library.string());
        for (int i = 0; i < 30; ++i) {
            const int depth = i % 6;
            fs::path folder = depth == 0 ? m_scratch.path() / ("top" + std::to_string(i)) : library;
            for (int level = 1; level < depth; ++level)
                folder /= "level" + std::to_string(level);
            const fs::path set =
                folder / (i % 3 == 0 ? "Live" + std::to_string(i) + ".KST" : "Set" + std::to_string(i) + ".SET");
            if (depth == 0)
                m_folders.push_back(set.string());
            m_sets.push_back(set);
            if (i % 3 == 0)
                bt::writeKstFolder(set,
                                   {.styles = {bt::typicalKstStyle("Style", i), bt::typicalKstStyle("Other", i + 1)},
                                    .pads = {"Hit"},
                                    .keyboardSets = {"Stage"},
                                    .soundBanks = true});
            else
                bt::smallPa4xSet().writeTo(set);
        }
    }
    const std::vector<std::string>& folders() const { return m_folders; }
    const std::vector<fs::path>& sets() const { return m_sets; }

  private:
    bt::ScratchFolder m_scratch;
    std::vector<std::string> m_folders;
    std::vector<fs::path> m_sets;
};

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ScanLibraryOf30Sets(benchmark::State& state)
{
    static const LibraryFixture fixture;
    double scanTime = 0;
    double readTime = 0;
    std::size_t sets = 0;
    std::size_t files = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // The baseline finds the sets' files itself and reads each one whole.
        std::size_t bytes = 0;
        files = 0;
        for (const fs::path& set : fixture.sets())
            for (const auto& entry : fs::recursive_directory_iterator(set))
                if (entry.is_regular_file()) {
                    bytes += brovane::formats::readFileBytes(entry.path()).size();
                    ++files;
                }
        readTime += since(start);
        benchmark::DoNotOptimize(bytes);

        start = std::chrono::steady_clock::now();
        const auto found = brovane::viewers::scanSetLibrary(fixture.folders());
        scanTime += since(start);
        sets = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["sets"] = static_cast<double>(sets);
    state.counters["files"] = static_cast<double>(files);
    state.counters["scan_ms"] = 1000.0 * scanTime / static_cast<double>(state.iterations());
    state.counters["read_ms"] = 1000.0 * readTime / static_cast<double>(state.iterations());
    state.counters["ratio_vs_read"] = readTime > 0 ? scanTime / readTime : 0.0;
}
BENCHMARK(BM_ScanLibraryOf30Sets)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
