// Planning the Pa4X placement (with the admission of every element, as when one folder is converted) and the
// per-folder resource accounting of a Pa5X set of 700 styles, 48 pads, 48 keyboard sets and 14000 samples, against
// reading that set and its resource index (the baseline of the same run). The two together should stay within
// about twice the baseline; the document and index the plan works on are read outside its timing.
#include "app/convert/kst_resource_usage.h"
#include "app/convert/pa4x_placement.h"
#include "app/formats/kst_document.h"
#include "app/merge/resource_index.h"
#include "testing/kst_placement_fixtures.h"
#include "testing/scratch_folder.h"

#include <benchmark/benchmark.h>

namespace {

using namespace brovane;

const std::filesystem::path& setFolder()
{
    static const testing::ScratchFolder scratch;
    static const std::filesystem::path folder = [] {
        const std::filesystem::path path = scratch.path() / "Big.KST";
        testing::writePlacementKst(path, {});
        return path;
    }();
    return folder;
}

void ReadKstAndResourceIndex(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(formats::readKstDocument(setFolder()));
        benchmark::DoNotOptimize(merge::readResourceIndexOfFolder(setFolder()));
    }
}

void PlanPlacementAndAccountResources(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const formats::KstDocument kst = formats::readKstDocument(setFolder());
        const merge::ResourceIndexPtr index = merge::readResourceIndexOfFolder(setFolder());
        state.ResumeTiming();
        const convert::Pa4xPlacement placement = convert::planPa4xPlacement(kst, *index, false, true);
        if (placement.styleBanks.size() != 624)
            state.SkipWithError("unexpected placement");
        benchmark::DoNotOptimize(convert::analyseKstResourceUsage(kst));
    }
}

BENCHMARK(ReadKstAndResourceIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(PlanPlacementAndAccountResources)->Unit(benchmark::kMillisecond);

} // namespace
