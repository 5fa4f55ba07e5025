#include "platform/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

} // namespace
} // namespace brovane::platform
