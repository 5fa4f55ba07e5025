// Planning 48 copied styles between two sets of 768 Sounds and 14,000 samples, against building the two resource
// indexes. A quarter of SET B's resources differ from SET A's (own ids and audio); the rest are the same bytes, so
// planning compares real sample data for them. The resources alone: each style calls four USER Sounds. The whole
// plan: SET B's style bank of 48 styles, style i calling USER Sound i, planned into SET A, first in a workspace that
// has seen none of the styles, then again with the same choice.
#include "app/merge/resource_plan.h"
#include "app/merge/style_copy_plan.h"
#include "app/merge/style_marks.h"

#include "testing/merge_copy_fixtures.h"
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
        testing::writeStyleBankCallingUserSounds(b / "STYLE" / "USER01.STY", 48);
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

void BM_PlanResourcesOf48Styles(benchmark::State& state)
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

struct StylePlanInputs {
    formats::SetDocument a = formats::readSetDocument(sets().a);
    formats::SetDocument b = formats::readSetDocument(sets().b);
    merge::ResourceIndexPtr indexA = merge::readResourceIndexOfFolder(sets().a);
    merge::ResourceIndexPtr indexB = merge::readResourceIndexOfFolder(sets().b);
    merge::StyleCopyRequest request;
    StylePlanInputs()
    {
        std::vector<int> slots(48);
        for (int i = 0; i < 48; ++i)
            slots[static_cast<std::size_t>(i)] = i;
        request = {"USER01.STY", slots, "USER01.STY", std::nullopt, std::nullopt, true};
    }
};

StylePlanInputs& stylePlanInputs()
{
    static StylePlanInputs inputs;
    return inputs;
}

bool planned48(benchmark::State& state, const merge::StyleCopyPlan& plan)
{
    if (plan.problems.empty() && plan.copiedCount() == 48 && plan.resources)
        return true;
    state.SkipWithError(plan.problems.empty() ? "not 48 styles with their resources" : plan.problemsText().c_str());
    return false;
}

// A workspace that has seen none of the styles: every fingerprint is worked out by the plan.
void BM_Plan48Styles(benchmark::State& state)
{
    StylePlanInputs& in = stylePlanInputs();
    std::vector<merge::ResourceIndexPtr> targets;
    std::vector<merge::StyleCopyPlan> plans;
    std::vector<std::unique_ptr<merge::StyleMarks>> marks;
    for (auto _ : state) {
        state.PauseTiming();
        targets.push_back(in.indexA->withReplacedFiles({{"SOUND/NONE.PCG", merge::SharedBytes()}}));
        marks.push_back(std::make_unique<merge::StyleMarks>());
        state.ResumeTiming();
        plans.push_back(in.request.plan(in.a, in.b, *marks.back(), targets.back(), in.indexB));
        if (!planned48(state, plans.back()))
            return;
    }
    state.counters["decoded"] = static_cast<double>(marks.back()->computedCount());
}

// The same choice planned again in the same workspace, as the preview does after each change of a choice.
void BM_Plan48StylesAgain(benchmark::State& state)
{
    StylePlanInputs& in = stylePlanInputs();
    merge::StyleMarks marks;
    std::vector<merge::StyleCopyPlan> plans;
    plans.push_back(in.request.plan(in.a, in.b, marks, in.indexA, in.indexB));
    const std::uint64_t decoded = formats::styleDecodeCount();
    for (auto _ : state) {
        plans.push_back(in.request.plan(in.a, in.b, marks, in.indexA, in.indexB));
        if (!planned48(state, plans.back()))
            return;
    }
    state.counters["decoded_again"] = static_cast<double>(formats::styleDecodeCount() - decoded);
}

BENCHMARK(BM_BuildBothIndexes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlanResourcesOf48Styles)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Plan48Styles)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Plan48StylesAgain)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
