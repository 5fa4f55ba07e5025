// The copy preview after the user changes one choice: every request planned again on a fresh working copy of SET A
// and the plan placed in it, against planning the same request once on SET A itself in the same run. 47 of 48 styles
// of SET B, each calling its own USER Sound with multisamples and samples; SET A holds a style in slot 1, which the
// copy overwrites. The choice: "Mos e kopjo" for that style (one plan), or "Në slot të lirë" (planned again with the
// free slot).
#include "app/merge/merge_workspace.h"
#include "app/merge/style_copy_plan.h"
#include "app/merge_screens/copy_preview.h"

#include "testing/merge_copy_fixtures.h"
#include "testing/merge_fixtures.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/scratch_folder.h"

#include <benchmark/benchmark.h>

namespace {

namespace fs = std::filesystem;
using namespace brovane;

struct Fixture {
    testing::ScratchFolder scratch;
    merge::MergeWorkspace workspace{scratch / "sesioni.json", false};
    merge::StyleCopyRequest request;
    Fixture()
    {
        testing::LargeResourceSetOptions options;
        options.sounds = 48;
        options.zones = 8;
        options.extraSamples = 0;
        options.frames = 256;
        testing::writeTree(scratch / "B.SET", testing::largeResourceSet(options));
        testing::writeStyleBankCallingUserSounds(scratch / "B.SET" / "STYLE" / "USER01.STY", 48);
        testing::writeMergeFixtureSet(scratch / "A.SET", 1, 1);
        fs::remove(scratch / "A.SET" / "SOUND" / "USER01.PCG"); // opaque bytes: A's resources read as none
        const auto b = workspace.openSetB(formats::readSetDocument(scratch / "B.SET"));
        workspace.finishIndexB(b, workspace.loadResourceIndex(*workspace.setB().document));
        const auto a = workspace.openSetA(formats::readSetDocument(scratch / "A.SET"));
        workspace.finishIndexA(a, workspace.loadResourceIndex(*workspace.setA().document));
        // 47 of them, so that a style sent to a free slot finds one.
        std::vector<int> all(47);
        for (int i = 0; i < 47; ++i)
            all[static_cast<std::size_t>(i)] = i;
        request = {"USER01.STY", all, "USER01.STY", 0, std::nullopt, true};
    }
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

void BM_PlanOnceOnSetA(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        const merge::StyleCopyPlan plan =
            f.request.plan(*f.workspace.setA().document, *f.workspace.setB().document, f.workspace.styleMarks(),
                           f.workspace.setA().index, f.workspace.setB().index);
        if (!plan.problems.empty() || !plan.resources) {
            state.SkipWithError("the plan has problems or no resources");
            return;
        }
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_PlanOnceOnSetA)->Unit(benchmark::kMillisecond);

void previewAfterChoice(benchmark::State& state, merge_screens::OverwriteChoice choice)
{
    Fixture& f = fixture();
    merge_screens::CopyPreviewDialogState dialog(f.workspace, {f.request});
    bool toggle = false;
    for (auto _ : state) {
        // The choice and back, alternately: every round is one change of a choice and one preview.
        toggle = !toggle;
        dialog.choose("USER01.STY", 0, toggle ? choice : merge_screens::OverwriteChoice::overwrite);
        if (dialog.hasProblems()) {
            state.SkipWithError("the preview has problems");
            return;
        }
        benchmark::DoNotOptimize(dialog.preview());
    }
}

void BM_PreviewAfterSkipChoice(benchmark::State& state)
{
    previewAfterChoice(state, merge_screens::OverwriteChoice::skip);
}
BENCHMARK(BM_PreviewAfterSkipChoice)->Unit(benchmark::kMillisecond);

void BM_PreviewAfterFreeSlotChoice(benchmark::State& state)
{
    previewAfterChoice(state, merge_screens::OverwriteChoice::freeSlot);
}
BENCHMARK(BM_PreviewAfterFreeSlotChoice)->Unit(benchmark::kMillisecond);

} // namespace
