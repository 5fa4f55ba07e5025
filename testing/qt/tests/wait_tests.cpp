#include "testing/qt/wait.h"

#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>

namespace brovane::testing {
namespace {

using namespace std::chrono_literals;

// The failures a piece of a test reports, caught instead of failing this test.
template <class Body> void catchFailures(::testing::TestPartResultArray& failures, Body body)
{
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    body();
}

TEST(WaitUntil, AConditionThatNeverComesFailsTheTestWhenItsTimeIsUp)
{
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    bool result = true;
    const auto started = std::chrono::steady_clock::now();
    ::testing::TestPartResultArray failures;
    catchFailures(failures, [&] { result = waitUntil([] { return false; }, 150ms, "the dialog", "t.cpp", 7); });
    EXPECT_FALSE(result);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms) << "it gave up before its time";
    EXPECT_GT(ticks, 0) << "the event loop did not run while it waited";
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.GetTestPartResult(0).failed());
    EXPECT_STREQ(failures.GetTestPartResult(0).file_name(), "t.cpp");
    EXPECT_EQ(failures.GetTestPartResult(0).line_number(), 7);
    EXPECT_THAT(failures.GetTestPartResult(0).message(),
                ::testing::HasSubstr("waited 150 ms for the dialog, which never came"));
}

bool g_after = false;

void waitForNothing()
{
    g_after = false;
    BROVANE_WAIT_UNTIL(1 + 1 == 3, 30);
    g_after = true;
}

TEST(WaitUntil, TheMacroEndsTheFunctionOnATimeoutAndGoesOnWhenTheEventComes)
{
    ::testing::TestPartResultArray failures;
    catchFailures(failures, [] { waitForNothing(); });
    EXPECT_EQ(failures.size(), 1);
    EXPECT_FALSE(g_after) << "the function went on after the time ran out";

    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    ::testing::TestPartResultArray none;
    catchFailures(none, [&] { [&] { BROVANE_WAIT_UNTIL(fired, 5000); }(); });
    EXPECT_TRUE(fired);
    EXPECT_EQ(none.size(), 0);
}

} // namespace
} // namespace brovane::testing
