// A process that journals edits and dies by SIGKILL at any moment must leave a journal that parses and whose last
// digest is one of the states the edits passed through.
#include "app/merge/merge_workspace.h"
#include "app/merge/session_store.h"

#include "testing/merge_fixtures.h"
#include "testing/scratch_folder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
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

[[noreturn]] void editUntilKilled(const std::filesystem::path& folder, const std::filesystem::path& journal)
{
    MergeWorkspace workspace(journal);
    workspace.openSetA(formats::readSetDocument(folder));
    for (int step = 0;; ++step)
        edit(workspace, step);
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
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            editUntilKilled(folder, journal);
        std::this_thread::sleep_for(std::chrono::microseconds(5000 + random() % 60000));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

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
            ++checked;
        }
    }
    EXPECT_GT(checked, 10);
}

} // namespace
} // namespace brovane::merge
