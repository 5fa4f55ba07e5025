// The UI thread on Qt's event loop and on the tests' hand clock: posted work keeps its order and runs on the UI
// thread, one-shots fire once, cancelled timers never fire, repeating timers fire until cancelled.
#include "app/shell/ui/qt_ui_thread.h"
#include "testing/manual_ui_thread.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace brovane::shell {
namespace {

using namespace std::chrono_literals;

TEST(QtUiThread, WorkPostedFromOtherThreadsRunsOnTheUiThreadInOrder)
{
    QtUiThread ui;
    std::vector<int> seen;
    bool allOnUi = true;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            ui.post([&, i] {
                allOnUi = allOnUi && QThread::currentThread() == QCoreApplication::instance()->thread();
                seen.push_back(i);
            });
        }
    });
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 100; }, 5000));
    EXPECT_TRUE(allOnUi);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(seen[i], i);
    }
}

TEST(QtUiThread, OneShotsFireOnceCancelledTimersNeverAndRepeatingUntilCancelled)
{
    QtUiThread ui;
    int oneShot = 0;
    int cancelled = 0;
    int repeating = 0;
    ui.startOneShot(1ms, [&] { ++oneShot; });
    const auto dropped = ui.startOneShot(1ms, [&] { ++cancelled; });
    ui.cancel(dropped);
    ui.cancel(dropped); // a second cancel of the same id is ignored
    const auto every = ui.startRepeating(1ms, [&] { ++repeating; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return repeating >= 3 && oneShot == 1; }, 5000));
    ui.cancel(every);
    const int atCancel = repeating;
    QTest::qWait(20);
    EXPECT_EQ(oneShot, 1);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(repeating, atCancel);
}

TEST(ManualUiThread, TimersFireInTimeOrderOnlyWhenTheClockIsAdvanced)
{
    testing::ManualUiThread ui;
    std::vector<std::string> log;
    const auto start = ui.now();
    ui.startOneShot(45s, [&] { log.push_back("close"); });
    ui.startOneShot(2s, [&] {
        log.push_back("two");
        // A timer started from a timer counts from the time it fired.
        ui.startOneShot(1s, [&] { log.push_back("three"); });
    });
    const auto tick = ui.startRepeating(10s, [&] { log.push_back("tick"); });
    ui.post([&] { log.push_back("posted"); });
    EXPECT_TRUE(log.empty());

    ui.advance(25s);
    EXPECT_EQ(log, (std::vector<std::string>{"posted", "two", "three", "tick", "tick"}));
    EXPECT_EQ(ui.now() - start, 25s);

    ui.cancel(tick);
    log.clear();
    ui.advance(19999ms);
    EXPECT_TRUE(log.empty());
    ui.advance(1ms);
    EXPECT_EQ(log, (std::vector<std::string>{"close"}));
    EXPECT_EQ(ui.activeTimers(), 0u);
}

} // namespace
} // namespace brovane::shell
