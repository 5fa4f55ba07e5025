// A process that journals edits and dies by SIGKILL at any moment must leave a journal that parses and whose last
// digest is one of the states the edits passed through.
#include "app/merge/session_store.h"

#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace brovane::merge {
namespace {

std::int64_t stateDigest(int step)
{
    return static_cast<std::int64_t>(0x9E3779B97F4A7C15ULL * (step + 1));
}

[[noreturn]] void journalUntilKilled(const std::filesystem::path& file)
{
    SessionStore store(file);
    store.start(ops::openA("/sets/A.SET"));
    for (int step = 0;; ++step) {
        EditOp op = ops::rename("USER01.STY", step % 48, "Style " + std::to_string(step));
        op["digest"] = stateDigest(step);
        store.append(std::move(op));
    }
}

TEST(SessionStoreCrash, KilledWriterLeavesAParsableJournalOfAPassedState)
{
    testing::ScratchFolder scratch;
    std::mt19937 random(20240611);
    std::set<std::int64_t> states;
    for (int step = 0; step < 100000; ++step)
        states.insert(stateDigest(step));

    for (int round = 0; round < 20; ++round) {
        const auto file = scratch / ("sesioni" + std::to_string(round) + ".json");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            journalUntilKilled(file);
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 30000));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        if (!std::filesystem::exists(file))
            continue; // killed before the first write finished
        const auto journal = readSessionFile(file);
        ASSERT_TRUE(journal) << "round " << round;
        EXPECT_FALSE(journal->clean);
        ASSERT_FALSE(journal->ops.empty());
        EXPECT_EQ(journal->ops.front()["op"], "openA");
        for (std::size_t i = 1; i < journal->ops.size(); ++i) {
            ASSERT_NO_THROW(checkJournalOp(journal->ops[i]));
            EXPECT_EQ(editOpDigest(journal->ops[i]), stateDigest(static_cast<int>(i) - 1)) << "round " << round;
        }
        if (journal->ops.size() > 1) {
            EXPECT_TRUE(states.contains(*editOpDigest(journal->ops.back())));
        }
    }
}

} // namespace
} // namespace brovane::merge
