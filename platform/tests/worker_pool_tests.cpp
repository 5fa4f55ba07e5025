#include "platform/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <time.h>

namespace brovane::platform {
namespace {

// Many callers at once with many short pieces each: every piece runs once, and no more threads take part than the
// pool's own and the callers.
TEST(WorkerPoolTest, ManyCallersShareABoundedPoolAndEveryPieceRunsOnce)
{
    constexpr std::size_t kCallers = 6;
    constexpr std::size_t kPieces = 500;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<std::vector<int>> runs(kCallers, std::vector<int>(kPieces));
    std::vector<std::thread> callers;
    for (std::size_t c = 0; c < kCallers; ++c)
        callers.emplace_back([&, c] {
            const auto errors = runOnWorkerPool(kPieces, [&](std::size_t i) {
                ++runs[c][i];
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            });
            for (const auto& error : errors)
                EXPECT_FALSE(error);
        });
    for (std::thread& caller : callers)
        caller.join();
    for (const auto& run : runs)
        EXPECT_EQ(run, std::vector<int>(kPieces, 1));
    EXPECT_LE(threads.size(), workerPoolSize() + kCallers);
    EXPECT_GE(workerPoolSize(), 1u);
}

TEST(WorkerPoolTest, ErrorsStayInTheirPlacesAndTheFirstByIndexIsThrown)
{
    std::vector<std::atomic<int>> ran(200);
    const auto errors = runOnWorkerPool(ran.size(), [&](std::size_t i) {
        ++ran[i];
        if (i % 50 == 7)
            throw std::runtime_error("piece " + std::to_string(i));
    });
    for (std::size_t i = 0; i < ran.size(); ++i) {
        EXPECT_EQ(ran[i].load(), 1) << i;
        ASSERT_EQ(errors[i] != nullptr, i % 50 == 7) << i;
        if (errors[i]) {
            try {
                std::rethrow_exception(errors[i]);
            }
            catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "piece " + std::to_string(i));
            }
        }
    }

    // Pieces finishing in reverse order of their index still report the lowest failing index.
    try {
        mapOnWorkerPool<int>(64, [](std::size_t i) {
            std::this_thread::sleep_for(std::chrono::microseconds(64 - i));
            if (i == 9 || i == 40)
                throw std::runtime_error("piece " + std::to_string(i));
            return static_cast<int>(i);
        });
        FAIL() << "no error";
    }
    catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "piece 9");
    }

    // The pool goes on after its pieces threw, and results come in index order.
    const auto squares = mapOnWorkerPool<std::size_t>(100, [](std::size_t i) { return i * i; });
    for (std::size_t i = 0; i < squares.size(); ++i)
        EXPECT_EQ(squares[i], i * i);
}

TEST(WorkerPoolTest, APieceThatUsesThePoolItselfFinishes)
{
    const auto sums = mapOnWorkerPool<std::size_t>(32, [](std::size_t i) {
        const auto inner = mapOnWorkerPool<std::size_t>(i + 1, [](std::size_t k) { return k; });
        std::size_t sum = 0;
        for (std::size_t value : inner)
            sum += value;
        return sum;
    });
    for (std::size_t i = 0; i < sums.size(); ++i)
        EXPECT_EQ(sums[i], i * (i + 1) / 2);
    EXPECT_TRUE(runOnWorkerPool(0, [](std::size_t) { FAIL(); }).empty());
}

// A piece's own call shares its pieces with the pool's threads, so that work found inside a piece (a bank's styles
// once the bank is read) spreads over the cores too; inside a OneThreadScope everything runs on the caller, in order.
TEST(WorkerPoolTest, APieceSharesItsOwnPiecesUnlessOneThreadIsAsked)
{
    if (workerPoolSize() < 3)
        GTEST_SKIP() << "too few cores to share";
    std::mutex mutex;
    std::set<std::thread::id> innerThreads;
    runOnWorkerPool(2, [&](std::size_t) {
        runOnWorkerPool(48, [&](std::size_t) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            std::lock_guard lock(mutex);
            innerThreads.insert(std::this_thread::get_id());
        });
    });
    EXPECT_GT(innerThreads.size(), 2u);

    std::vector<std::size_t> order;
    std::set<std::thread::id> threads;
    {
        const OneThreadScope oneThread;
        runOnWorkerPool(3, [&](std::size_t i) {
            runOnWorkerPool(4, [&](std::size_t k) {
                order.push_back(i * 10 + k);
                threads.insert(std::this_thread::get_id());
            });
        });
    }
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23}));
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

// Callers whose pieces call the pool in turn, while other callers do the same: every call ends with every piece run
// once and its own results in order.
TEST(WorkerPoolTest, NestedCallsFromManyCallersAllEnd)
{
    struct Case {
        std::size_t callers;
        std::size_t outer;
        std::size_t inner;
    };
    for (const Case& c : {Case{1, 12, 48}, Case{4, 12, 48}, Case{8, 3, 200}, Case{3, 64, 2}}) {
        std::vector<std::vector<std::size_t>> sums(c.callers);
        std::vector<std::thread> callers;
        for (std::size_t k = 0; k < c.callers; ++k)
            callers.emplace_back([&, k] {
                sums[k] = mapOnWorkerPool<std::size_t>(c.outer, [&](std::size_t i) {
                    const auto inner = mapOnWorkerPool<std::size_t>(c.inner, [&](std::size_t j) { return i * j + k; });
                    std::size_t sum = 0;
                    for (std::size_t value : inner)
                        sum += value;
                    return sum;
                });
            });
        for (std::thread& caller : callers)
            caller.join();
        for (std::size_t k = 0; k < c.callers; ++k) {
            ASSERT_EQ(sums[k].size(), c.outer);
            for (std::size_t i = 0; i < c.outer; ++i)
                EXPECT_EQ(sums[k][i], i * c.inner * (c.inner - 1) / 2 + k * c.inner)
                    << c.callers << " callers, caller " << k << ", piece " << i;
        }
    }
}

// A caller whose last pieces run elsewhere while another caller's long job is queued returns once its own pieces
// have ended, not once the other job has none left.
TEST(WorkerPoolTest, AWaitingCallerReturnsWhenItsOwnPiecesEnd)
{
    constexpr std::size_t kLongPieces = 3000;
    for (int round = 0; round < 3; ++round) { // the threads' timing differs from round to round
        std::atomic<bool> go{false};
        std::atomic<std::size_t> longStarted{0};
        std::thread longCaller([&] {
            while (!go.load())
                std::this_thread::yield();
            runOnWorkerPool(kLongPieces, [&](std::size_t) {
                ++longStarted;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        });
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> elsewhere{0};
        runOnWorkerPool(8, [&](std::size_t) {
            if (std::this_thread::get_id() == caller) {
                // So that the caller ends up waiting for a piece on another thread while the long job is queued.
                while (elsewhere.load() == 0 || longStarted.load() == 0)
                    std::this_thread::yield();
                return;
            }
            ++elsewhere;
            go = true;
            while (longStarted.load() == 0)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
        const std::size_t startedWhenReturned = longStarted.load();
        longCaller.join();
        EXPECT_EQ(longStarted.load(), kLongPieces);
        EXPECT_LT(startedWhenReturned, kLongPieces) << "round " << round;
    }
}

double processCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Threads stay awake a moment after their work, and when woken ahead of work, but never for long: a pool left
// idle uses no processor time, even after a wake-up ahead of work that never came.
TEST(WorkerPoolTest, AnIdlePoolSleeps)
{
    const auto busyPieces = [] {
        runOnWorkerPool(4 * (workerPoolSize() + 1), [](std::size_t) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
            while (std::chrono::steady_clock::now() < until) {
            }
        });
    };
    const std::vector<std::pair<const char*, std::function<void()>>> before = {
        {"after work", busyPieces},
        {"after a wake-up ahead", [] { wakeWorkerPoolAhead(workerPoolSize()); }},
        {"after work and a wake-up ahead",
         [&] {
             busyPieces();
             wakeWorkerPoolAhead(workerPoolSize());
         }},
    };
    for (const auto& [name, start] : before) {
        start();
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // longer than any thread stays awake idle
        const double cpuBefore = processCpuSeconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // One thread still watching for work would take about 0.2 s.
        EXPECT_LT(processCpuSeconds() - cpuBefore, 0.05) << name;
    }
}

// Threads the system refuses part way, or from the first: the pool keeps those it started and every piece still
// runs once, on no more threads than it got and the caller's, the nested calls included.
TEST(WorkerPoolTest, APoolThatCannotStartItsThreadsRunsTheWorkOnFewer)
{
    const struct {
        const char* name;
        std::size_t startable;
        bool outOfMemory;
    } cases[] = {
        {"none started", 0, false},
        {"two of six started", 2, false},
        {"memory runs out after one", 1, true},
        {"all six started", 6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t started = 0;
        const WorkerThreadStart start = [&](std::function<void()> body) {
            if (started == c.startable) {
                if (c.outOfMemory)
                    throw std::bad_alloc();
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            ++started;
            std::thread(std::move(body)).detach();
        };
        SeparateWorkerPool workers(6, start);
        EXPECT_EQ(workers.threadCount(), c.startable);
        std::vector<std::atomic<int>> runs(500);
        std::mutex seenMutex;
        std::set<std::thread::id> seen;
        const auto errors = workers.run(runs.size(), [&](std::size_t i) {
            if (i % 50 == 0) {
                // A piece that shares work of its own.
                workers.run(4, [](std::size_t) {});
            }
            ++runs[i];
            std::lock_guard lock(seenMutex);
            seen.insert(std::this_thread::get_id());
        });
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].load(), 1) << i;
            EXPECT_FALSE(errors[i]) << i;
        }
        EXPECT_LE(seen.size(), c.startable + 1);
        if (c.startable == 0) {
            EXPECT_EQ(seen, std::set{std::this_thread::get_id()});
        }
    }
}

} // namespace
} // namespace brovane::platform
