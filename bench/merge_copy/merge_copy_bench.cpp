// The main road at full size: 48 styles of SET B that bring 200 MB of samples copied into SET A, and the result
// (about 1 GB) saved, read back and compared, against copying SET A's folder with the system's copy in the same run,
// with and without a flush of the copy to the disk (the save flushes every file it writes).
// The sets are generated once in a temporary folder.
#include "app/merge/merge_workspace.h"
#include "app/merge/style_copy_plan.h"

#include "testing/merge_copy_fixtures.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/style_fixtures.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace brovane;

struct Fixture {
    testing::ScratchFolder scratch;
    fs::path a = scratch / "A.SET";
    fs::path b = scratch / "B.SET";
    Fixture()
    {
        // SET B: 48 Sounds of 18 zones each, 200 MB of samples, one style per Sound.
        testing::LargeResourceSetOptions options;
        options.sounds = 48;
        options.zones = 18;
        options.extraSamples = 0;
        options.frames = 200u * 1024 * 1024 / (48 * 18 * 2);
        testing::writeTree(b, testing::largeResourceSet(options));
        testing::writeStyleBankCallingUserSounds(b / "STYLE" / "USER01.STY", 48);
        // SET A: no style yet and about 800 MB of other files that a save carries along.
        fs::create_directories(a / "STYLE");
        fs::create_directories(a / "SONG");
        const std::vector<char> block(64u * 1024 * 1024, 7);
        for (int i = 0; i < 13; ++i) {
            std::ofstream out(a / "SONG" / ("FILL" + std::to_string(i) + ".MID"), std::ios::binary);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

void BM_CopyStylesWithResourcesAndSave(benchmark::State& state)
{
    Fixture& f = fixture();
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Start from a clean cache of dirty pages (the fixture's and the last round's), as the baselines do.
        if (std::system("sync") != 0) {
            state.SkipWithError("sync failed");
            return;
        }
        state.ResumeTiming();
        merge::MergeWorkspace workspace(f.scratch / "data" / "sesioni.json", false);
        const auto ticketB = workspace.openSetB(formats::readSetDocument(f.b));
        workspace.finishIndexB(ticketB, workspace.loadResourceIndex(*workspace.setB().document));
        const auto ticketA = workspace.openSetA(formats::readSetDocument(f.a));
        workspace.finishIndexA(ticketA, workspace.loadResourceIndex(*workspace.setA().document));
        std::vector<int> all(48);
        for (int i = 0; i < 48; ++i)
            all[static_cast<std::size_t>(i)] = i;
        const merge::StyleCopyRequest request{"USER01.STY", all, "USER01.STY", std::nullopt, std::nullopt, true};
        const merge::StyleCopyPlan plan =
            request.plan(*workspace.setA().document, *workspace.setB().document, workspace.styleMarks(),
                         workspace.setA().index, workspace.setB().index);
        if (!plan.problems.empty() || !plan.resources || plan.resources->soundsToCopy().size() != 48) {
            const std::string why =
                plan.problems.empty()
                    ? "Sounds to copy: " + std::to_string(plan.resources ? plan.resources->soundsToCopy().size() : 0) +
                          " " + (plan.notes.empty() ? "" : plan.notes.front())
                    : plan.problemsText();
            state.SkipWithError(why.c_str());
            return;
        }
        workspace.executeStyleCopy(plan, request);
        const fs::path target = f.scratch / ("OUT" + std::to_string(run++) + ".SET");
        const auto outcome = workspace.saveVerifyAndReport(target);
        if (outcome.error || !outcome.differences.empty()) {
            state.SkipWithError("the save did not verify");
            return;
        }
        state.PauseTiming();
        fs::remove_all(target);
        fs::remove(target.string() + ".brovane-raport.txt");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CopyStylesWithResourcesAndSave)->Unit(benchmark::kMillisecond)->Iterations(3);

// The system's copy of SET A's folder, then, with `flush`, a flush of the file system that holds the copy. Every
// round starts with no dirty pages (the fixture's and the last round's flushed first), as the save's rounds do.
void systemCopy(benchmark::State& state, bool flush)
{
    Fixture& f = fixture();
    const fs::path target = f.scratch / "COPY.SET";
    for (auto _ : state) {
        state.PauseTiming();
        if (std::system("sync") != 0) {
            state.SkipWithError("sync failed");
            return;
        }
        state.ResumeTiming();
        std::string command = "cp -r '" + f.a.string() + "' '" + target.string() + "'";
        if (flush)
            command += " && sync -f '" + target.string() + "'";
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the system's copy failed");
            return;
        }
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
    }
}

void BM_SystemCopyOfTheSetFolder(benchmark::State& state)
{
    systemCopy(state, false);
}
BENCHMARK(BM_SystemCopyOfTheSetFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

// The fair baseline for a save that flushes every file to the disk before it counts as done.
void BM_SystemCopyAndFlushOfTheSetFolder(benchmark::State& state)
{
    systemCopy(state, true);
}
BENCHMARK(BM_SystemCopyAndFlushOfTheSetFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
