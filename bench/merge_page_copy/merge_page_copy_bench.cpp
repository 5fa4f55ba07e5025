// The Merge Pa4X page's copy of 48 styles of SET B that bring their 48 USER Sounds with multisamples and samples, the
// copy preview answered at once, against the workspace's own plan and executeStyleCopy of the same request in the
// same run: what the page adds (the checks, the fingerprint warm-up, the request grouping, the preview hand-over and
// the status) should stay within a fifth of the copy itself. Opening the sets is outside the timing of both.
#include "app/merge_screens/merge_screen_state.h"

#include "testing/merge_copy_fixtures.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/screens/page_context_fixture.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

namespace fs = std::filesystem;
using namespace brovane;

// The two set folders on disk that both benchmarks open. SET A gets nothing but an empty STYLE
// folder, so whatever a round finds there afterwards came from its copy. The paths are built from
// scratch, which therefore has to be declared before them.
struct Fixture {
    testing::ScratchFolder scratch;
    fs::path a = scratch / "A.SET";
    fs::path b = scratch / "B.SET";
    Fixture()
    {
        testing::LargeResourceSetOptions options;
        // One Sound for each of the 48 styles written below; copiedAll expects the same number of
        // both, so these counts change together.
        options.sounds = 48;
        options.zones = 6;
        options.extraSamples = 0;
        options.frames = 8192;
        testing::writeTree(b, testing::largeResourceSet(options));
        testing::writeStyleBankCallingUserSounds(b / "STYLE" / "USER01.STY", 48);
        fs::create_directories(a / "STYLE");
    }
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

// Gives each round a workspace of its own, so no round starts with styles copied by an earlier
// one. The caller owns it and can destroy it while the timer is paused.
std::unique_ptr<merge::MergeWorkspace> openPair(const Fixture& f)
{
    auto workspace = std::make_unique<merge::MergeWorkspace>(f.scratch / "data" / "sesioni.json", false);
    const auto ticketB = workspace->openSetB(formats::readSetDocument(f.b));
    workspace->finishIndexB(ticketB, workspace->loadResourceIndex(*workspace->setB().document));
    const auto ticketA = workspace->openSetA(formats::readSetDocument(f.a));
    workspace->finishIndexA(ticketA, workspace->loadResourceIndex(*workspace->setA().document));
    return workspace;
}

// Counting Sounds as well as styles catches a copy that brought the styles without their
// resources. The index is tested before it is dereferenced.
bool copiedAll(const merge::MergeWorkspace& workspace)
{
    return workspace.setA().document->styleCount() == 48 && workspace.setA().index &&
           workspace.setA().index->soundCount() == 48;
}

void BM_PageCopyOf48Styles(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto context = std::make_unique<testing::PageContextFixture>();
        auto workspace = openPair(f);
        auto page = std::make_shared<merge_screens::MergeScreenState>(merge_screens::MergePageKind::pa4x, *workspace,
                                                                      context->context);
        // Hands the requests back unchanged, as a user who confirms without altering a choice, so
        // copyEntries runs through in one call.
        page->services().stylePreview = [](const std::vector<merge::StyleCopyRequest>& requests) {
            return std::optional<std::vector<merge::StyleCopyRequest>>(requests);
        };
        // Listing happens while the timer is paused. The rows are copied out because they must
        // outlive the returned listing, and front() needs at least one group.
        const auto rows = page->listElements(merge::SetElementKind::style, true).front().items;
        state.ResumeTiming();
        page->copies().copyEntries(merge::SetElementKind::style, rows, std::string("USER01.STY"));
        state.PauseTiming();
        if (!copiedAll(*workspace)) {
            state.SkipWithError(page->status().value_or("nothing copied").c_str());
            return;
        }
        // Freed by hand while the timer is paused, since destructors left to the end of the scope
        // would run after ResumeTiming and be counted. The page goes first because it was built on
        // the other two.
        page.reset();
        workspace.reset();
        context.reset();
        state.ResumeTiming();
    }
}
// The count is fixed because paused time does not count towards a time target, which could repeat
// the costly opening many times.
BENCHMARK(BM_PageCopyOf48Styles)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WorkspacePlanAndExecuteOf48Styles(benchmark::State& state)
{
    Fixture& f = fixture();
    std::vector<int> all(48);
    for (int i = 0; i < 48; ++i)
        all[static_cast<std::size_t>(i)] = i;
    const merge::StyleCopyRequest request{"USER01.STY", all, "USER01.STY", std::nullopt, std::nullopt, true};
    for (auto _ : state) {
        state.PauseTiming();
        auto workspace = openPair(f);
        state.ResumeTiming();
        // Planning is timed together with the execution, because copyEntries on the page side
        // covers both. The plan reads SET A as it stands, so it must be made before
        // executeStyleCopy changes it.
        const merge::StyleCopyPlan plan =
            request.plan(*workspace->setA().document, *workspace->setB().document, workspace->styleMarks(),
                         workspace->setA().index, workspace->setB().index);
        workspace->executeStyleCopy(plan, request);
        state.PauseTiming();
        if (!copiedAll(*workspace)) {
            // The text from problemsText() is a temporary that lives until the end of this
            // statement, long enough for the call.
            state.SkipWithError(plan.problems.empty() ? "nothing copied" : plan.problemsText().c_str());
            return;
        }
        workspace.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WorkspacePlanAndExecuteOf48Styles)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
