// Replaying a journal of renames and moves on a set of 13 banks of 48 styles: 500 ops against 250 (the replay must
// grow with the ops, not their square: target ratio at most 2.2), and against replaying the same 500 ops in a
// workspace whose journal is off (what journalling the replayed steps adds; target: within 1.5x). Each iteration
// opens the set from disk, as a replay does. For scale: the same edits made by hand without journal or digests.
#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/session_replay.h"
#include "app/merge/session_store.h"

#include "testing/merge_fixtures.h"
#include "testing/scratch_folder.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

namespace {

using namespace brovane;

void edit(merge::MergeWorkspace& workspace, int step)
{
    if (step % 3 == 2)
        workspace.moveStyle("USER01.STY", step % 48, "USER02.STY", (step * 7) % 48);
    else
        workspace.renameStyle("USER0" + std::to_string(3 + step % 7) + ".STY", step % 48,
                              "Step " + std::to_string(step));
}

struct Fixture {
    testing::ScratchFolder scratch;
    std::vector<merge::EditOp> ops250;
    std::vector<merge::EditOp> ops500;

    Fixture()
    {
        testing::writeMergeFixtureSet(scratch / "BENCH.SET", 13, 48);
        for (int count : {250, 500}) {
            const auto journal = scratch / ("sesioni" + std::to_string(count) + ".json");
            {
                merge::MergeWorkspace workspace(journal, true);
                workspace.openSetA(formats::readSetDocument(scratch / "BENCH.SET"));
                for (int step = 0; step < count; ++step)
                    edit(workspace, step);
            }
            (count == 250 ? ops250 : ops500) = merge::readSessionFile(journal)->ops;
        }
    }
};

Fixture& fixture()
{
    static Fixture made;
    return made;
}

void replay(benchmark::State& state, const std::vector<merge::EditOp>& ops, bool journal = true)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        merge::MergeWorkspace workspace(f.scratch / "replayed.json", journal);
        const std::string result = workspace.replaySession(ops, {});
        if (!result.starts_with("U rikthyen "))
            state.SkipWithError(result.c_str());
    }
}

void BM_Replay250(benchmark::State& state)
{
    replay(state, fixture().ops250);
}
BENCHMARK(BM_Replay250)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Replay500(benchmark::State& state)
{
    replay(state, fixture().ops500);
}
BENCHMARK(BM_Replay500)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Replay500JournalOff(benchmark::State& state)
{
    replay(state, fixture().ops500, false);
}
BENCHMARK(BM_Replay500JournalOff)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same 500 edits made again through the workspace without a journal.
void BM_SameEditsJournalOff500(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        merge::MergeWorkspace workspace(f.scratch / "off.json", false);
        workspace.openSetA(formats::readSetDocument(f.scratch / "BENCH.SET"));
        for (int step = 0; step < 500; ++step)
            edit(workspace, step);
        benchmark::DoNotOptimize(workspace.revision());
    }
}
BENCHMARK(BM_SameEditsJournalOff500)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
