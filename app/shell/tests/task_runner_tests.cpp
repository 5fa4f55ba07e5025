// Long work off the UI thread: the work runs on a worker, its progress and its end reach the UI thread in the order
// sent and only when the UI thread runs its queue, and an error of the work is rethrown there.
#include "app/shell/task_runner.h"
#include "testing/manual_ui_thread.h"
#include "testing/screens/inline_task_runner.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace brovane::shell {
namespace {

struct Seen {
    std::vector<TaskProgress> progress;
    std::vector<bool> progressOnUi;
    std::optional<int> value;
    std::string error;
    int ends = 0;
    bool endOnUi = false;
};

// Work that reports three steps and returns 42, or throws after the second when `fail` is set.
void startCounting(TaskRunner& runner, Seen& seen, bool fail, std::function<bool()> onUi)
{
    runTask<int>(
        runner,
        [fail](const ProgressReport& report) {
            for (int step = 1; step <= 3; ++step) {
                report({step, 3, "hapi " + std::to_string(step)});
                if (fail && step == 2)
                    throw std::runtime_error("disk full");
            }
            return 42;
        },
        [&seen, onUi](const TaskProgress& record) {
            seen.progress.push_back(record);
            seen.progressOnUi.push_back(onUi());
        },
        [&seen, onUi](TaskResult<int> result) {
            ++seen.ends;
            seen.endOnUi = onUi();
            try {
                seen.value = result.get();
            }
            catch (const std::exception& e) {
                seen.error = e.what();
            }
        });
}

TEST(ThreadTaskRunner, ProgressAndResultArriveOnTheUiThreadInOrder)
{
    struct Case {
        bool fail;
        std::size_t progressRecords;
        std::optional<int> value;
        std::string error;
    } cases[] = {
        {false, 3, 42, ""},
        {true, 2, std::nullopt, "disk full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail ? "failing work" : "work that succeeds");
        testing::ManualUiThread ui;
        Seen seen;
        {
            ThreadTaskRunner runner(ui);
            startCounting(runner, seen, c.fail, [&ui] { return ui.onUiThread(); });
            runner.waitForAll();
            // The work is over, but nothing reached the page before the UI thread ran its queue.
            EXPECT_TRUE(seen.progress.empty());
            EXPECT_EQ(seen.ends, 0);
        }
        ui.runPending();
        ASSERT_EQ(seen.progress.size(), c.progressRecords);
        for (std::size_t i = 0; i < seen.progress.size(); ++i) {
            const int step = static_cast<int>(i) + 1;
            EXPECT_EQ(seen.progress[i], (TaskProgress{step, 3, "hapi " + std::to_string(step)}));
            EXPECT_TRUE(seen.progressOnUi[i]);
        }
        EXPECT_EQ(seen.ends, 1);
        EXPECT_TRUE(seen.endOnUi);
        EXPECT_EQ(seen.value, c.value);
        EXPECT_EQ(seen.error, c.error);
    }
}

TEST(ThreadTaskRunner, WorkRunsOffTheUiThreadAndManyTasksEachEndOnce)
{
    testing::ManualUiThread ui;
    ThreadTaskRunner runner(ui);
    // One byte per task: the workers write their own entries at once, which std::vector<bool>'s packed bits would race.
    std::vector<char> workOnUi(8, 1);
    std::vector<int> ends(8, 0);
    for (int i = 0; i < 8; ++i)
        runner.start(Task{[&, i](const ProgressReport&) { workOnUi[i] = ui.onUiThread() ? 1 : 0; },
                          {},
                          [&, i](std::exception_ptr error) { ends[i] += error ? 100 : 1; }});
    runner.waitForAll();
    ui.runPending();
    EXPECT_EQ(workOnUi, std::vector<char>(8, 0));
    EXPECT_EQ(ends, std::vector<int>(8, 1));
}

TEST(InlineTaskRunner, RunsEverythingBeforeStartReturns)
{
    testing::InlineTaskRunner runner;
    Seen seen;
    startCounting(runner, seen, true, [] { return true; });
    EXPECT_EQ(seen.progress.size(), 2u);
    EXPECT_EQ(seen.error, "disk full");
    EXPECT_EQ(seen.ends, 1);
    EXPECT_EQ(runner.started(), 1);
}

} // namespace
} // namespace brovane::shell
