// The VST 3 chooser's folder walk over three generated roots (2,000 folders, 60 modules between them), against a
// plain recursive_directory_iterator walk of the same tree to the same depth, timed in the same iterations.
// Counter `walk_vs_plain`: target at most 1.5.
#include "app/devices/vst3_candidates.h"
#include "testing/scratch_folder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

using namespace brovane;
namespace fs = std::filesystem;

constexpr int kFolders = 2000;
constexpr int kModules = 60;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Folders spread over the three roots in chains of up to six levels (some beyond the walk's depth), a module
// bundle in every so many of them.
std::vector<fs::path> makeTree(const fs::path& root)
{
    std::vector<fs::path> roots{root / "home-vst3", root / "usr-lib-vst3", root / "usr-local-lib-vst3"};
    int modules = 0;
    for (int i = 0; i < kFolders; ++i) {
        fs::path folder = roots[static_cast<std::size_t>(i % 3)] / ("vendor" + std::to_string(i / 30));
        for (int level = 0; level < i % 6; ++level)
            folder /= "level" + std::to_string(level);
        folder /= "f" + std::to_string(i);
        fs::create_directories(folder);
        std::ofstream(folder / "readme.txt") << "x";
        if (i % (kFolders / kModules) == 0 && modules < kModules) {
            fs::create_directories(folder / ("Module" + std::to_string(modules++) + ".vst3") / "Contents" /
                                   "x86_64-linux");
        }
    }
    return roots;
}

std::set<std::string> plainWalk(const std::vector<fs::path>& roots)
{
    std::set<std::string> found;
    for (const auto& root : roots) {
        std::error_code error;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
        for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
            if (error)
                break;
            if (it->path().extension() == ".vst3") {
                found.insert(it->path().string());
                it.disable_recursion_pending();
            }
            else if (it.depth() >= 4) {
                it.disable_recursion_pending();
            }
        }
    }
    return found;
}

void BM_GatherVst3Candidates(benchmark::State& state)
{
    testing::ScratchFolder scratch;
    const auto roots = makeTree(scratch.path());
    double walk = 0;
    double plain = 0;
    std::size_t candidates = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const auto found = devices::gatherVst3Candidates(roots);
        walk += secondsSince(start);
        candidates = found.size();
        start = std::chrono::steady_clock::now();
        const auto reference = plainWalk(roots);
        plain += secondsSince(start);
        if (reference.size() != candidates) {
            state.SkipWithError("the two walks found different modules");
            return;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["walk_ms"] = walk / n * 1e3;
    state.counters["plain_ms"] = plain / n * 1e3;
    state.counters["walk_vs_plain"] = plain > 0 ? walk / plain : 0;
    state.counters["candidates"] = static_cast<double>(candidates);
}

BENCHMARK(BM_GatherVst3Candidates)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
