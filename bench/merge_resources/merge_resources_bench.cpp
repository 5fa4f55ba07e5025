// Planning the resources of 48 copied styles between two sets of 768 Sounds and 14,000 samples, against building
// the two resource indexes. A quarter of SET B's resources differ from SET A's (own ids and audio); the rest are the
// same bytes, so planning compares real sample data for them. Each style calls four USER Sounds.
#include "app/merge/resource_plan.h"

#include "testing/merge_resource_fixtures.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

using namespace brovane;

struct Sets {
    testing::ScratchFolder scratch;
    std::filesystem::path a = scratch / "A.SET";
    std::filesystem::path b = scratch / "B.SET";
    Sets()
    {
        testing::writeTree(a, testing::largeResourceSet({}));
        testing::LargeResourceSetOptions other;
        other.variantEvery = 4;
        other.variant = 7;
        testing::writeTree(b, testing::largeResourceSet(other));
    }
};

Sets& sets()
{
    static Sets instance;
    return instance;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_BuildBothIndexes(benchmark::State& state)
{
    for (auto _ : state) {
        auto a = merge::readResourceIndexOfFolder(sets().a);
        auto b = merge::readResourceIndexOfFolder(sets().b);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
    state.counters["peak_MB"] = peakMegabytes();
}

void BM_Plan48Styles(benchmark::State& state)
{
    const auto a = merge::readResourceIndexOfFolder(sets().a);
    const auto b = merge::readResourceIndexOfFolder(sets().b);
    std::vector<const merge::SoundEntry*> sounds;
    for (int style = 0; style < 48; ++style)
        for (int k = 0; k < 4; ++k)
            sounds.push_back(&b->sounds[static_cast<std::size_t>(style * 16 + k)]);
    std::size_t problems = 0;
    // The targets and plans are freed after the rounds: freeing the bench's own copies of an index is no planning.
    std::vector<merge::ResourceIndexPtr> targets;
    std::vector<merge::ResourcePlan> plans;
    for (auto _ : state) {
        // A fresh target each round, so no verdict of an earlier round is reused.
        state.PauseTiming();
        targets.push_back(a->withReplacedFiles({{"SOUND/NONE.PCG", merge::SharedBytes()}}));
        state.ResumeTiming();
        plans.push_back(merge::planResourceCopy(targets.back(), b, sounds));
        problems = plans.back().problems.size();
        benchmark::DoNotOptimize(plans.back());
    }
    state.counters["problems"] = static_cast<double>(problems);
    state.counters["sounds"] = static_cast<double>(sounds.size());
    state.counters["peak_MB"] = peakMegabytes();
}

BENCHMARK(BM_BuildBothIndexes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Plan48Styles)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
