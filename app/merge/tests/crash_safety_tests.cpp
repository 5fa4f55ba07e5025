// A process that journals edits and dies by SIGKILL at any moment must leave a journal that parses, whose last
// digest is one of the states the edits passed through, and which a fresh start replays to that state.
#include "app/merge/merge_workspace.h"
#include "app/merge/session_replay.h"
#include "app/merge/session_store.h"

#include "platform/worker_pool.h"
#include "testing/merge_fixtures.h"
#include "testing/scratch_folder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace brovane::merge {
namespace {

// The edits the child makes, the same in every process: renames, moves and undos of SET A.
void edit(MergeWorkspace& workspace, int step)
{
    switch (step % 5) {
    case 3:
        workspace.moveStyle("USER01.STY", step % 4, "USER02.STY", step % 48);
        break;
    case 4:
        workspace.undo();
        break;
    default:
        workspace.renameStyle("USER01.STY", step % 4 == 3 ? 0 : step % 4, "Step " + std::to_string(step));
    }
}

// Edits up to `steps` times, telling `progress` after each edit how many are done, then waits to be killed.
// Runs in a child forked from this test, which has used the worker pool already: the child has none of the pool's
// threads, only its state as it stood at the fork, a lock one of them held then included, so every piece runs here.
[[noreturn]] void editUntilKilled(const std::filesystem::path& folder, const std::filesystem::path& journal, int steps,
                                  int progress)
{
    const platform::OneThreadScope noPool;
    try {
        MergeWorkspace workspace(journal);
        workspace.openSetA(formats::readSetDocument(folder));
        for (int step = 0; step < steps; ++step) {
            edit(workspace, step);
            const int done = step + 1;
            if (::write(progress, &done, sizeof done) != static_cast<ssize_t>(sizeof done))
                ::_exit(3);
        }
    }
    catch (...) {
        ::_exit(2);
    }
    for (;;)
        ::pause();
}

// How many edits the child has reported when at least `wanted` are done; fewer only when the child stopped early.
int waitForEdits(int progress, int wanted)
{
    int done = 0;
    while (done < wanted) {
        int reported = 0;
        const ssize_t n = ::read(progress, &reported, sizeof reported);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != static_cast<ssize_t>(sizeof reported))
            break;
        done = reported;
    }
    return done;
}

TEST(SessionJournalCrash, KilledEditorLeavesAParsableJournalOfAPassedState)
{
    testing::ScratchFolder scratch;
    const auto folder = scratch / "A.SET";
    testing::writeMergeFixtureSet(folder, 2, 4);

    // The states the edits pass through, computed without a journal.
    std::vector<std::int64_t> states;
    {
        MergeWorkspace workspace(scratch / "unused.json", false);
        workspace.openSetA(formats::readSetDocument(folder));
        for (int step = 0; step < 3000; ++step) {
            edit(workspace, step);
            states.push_back(contentDigest(*workspace.setA().document));
        }
    }
    const std::set<std::int64_t> passed(states.begin(), states.end());

    std::mt19937 random(20240611);
    int checked = 0;
    for (int round = 0; round < 20; ++round) {
        const auto journal = scratch / ("sesioni" + std::to_string(round) + ".json");
        // The kill follows a number of finished edits drawn at random, while the child goes on editing: it lands
        // wherever the child is by then, on a fast machine or a slow one.
        const int killAfter = 1 + static_cast<int>(random() % 64);
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(progress[0]);
            editUntilKilled(folder, journal, static_cast<int>(states.size()) - 1, progress[1]);
        }
        ::close(progress[1]);
        const int done = waitForEdits(progress[0], killAfter);
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ::close(progress[0]);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_GE(done, killAfter) << "round " << round;

        if (!std::filesystem::exists(journal))
            continue; // killed before the first write finished
        const auto read = readSessionFile(journal);
        ASSERT_TRUE(read) << "round " << round;
        EXPECT_FALSE(read->clean);
        ASSERT_FALSE(read->ops.empty());
        EXPECT_EQ(read->ops.front()["op"], "openA");
        ASSERT_LE(read->ops.size(), states.size());
        for (std::size_t i = 1; i < read->ops.size(); ++i) {
            ASSERT_NO_THROW(checkJournalOp(read->ops[i]));
            EXPECT_EQ(editOpDigest(read->ops[i]), states[i - 1]) << "round " << round << " op " << i;
        }
        if (read->ops.size() > 1) {
            EXPECT_TRUE(passed.contains(*editOpDigest(read->ops.back())));
            // A fresh start replays the journal to its last digest.
            MergeWorkspace fresh(scratch / ("replayed" + std::to_string(round) + ".json"));
            EXPECT_EQ(fresh.replaySession(read->ops, {}),
                      "U rikthyen " + std::to_string(read->ops.size()) + " hapa të sesionit të fundit");
            EXPECT_EQ(contentDigest(*fresh.setA().document), *editOpDigest(read->ops.back())) << "round " << round;
            ++checked;
        }
    }
    EXPECT_GT(checked, 10);
}

} // namespace
} // namespace brovane::merge
