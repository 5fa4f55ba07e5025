#include "platform/worker_pool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace brovane::platform {

namespace {

constexpr std::size_t kMostThreads = 63;
// Waking a sleeping thread costs its waker several microseconds; a thread woken passes the wake-up on to at most
// this many others, so that no caller pays for waking the whole pool.
constexpr std::size_t kWakesPassedOn = 2;

thread_local int oneThreadScopes = 0;

struct Job {
    const std::function<void(std::size_t)>* work = nullptr;
    std::size_t count = 0;
    std::vector<std::exception_ptr>* errors = nullptr;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> ended{0};
    std::atomic<std::uint32_t> allEnded{0}; // a futex word: the caller sleeps on it

    bool hasUnclaimedPieces() const { return next.load(std::memory_order_relaxed) < count; }

    // Runs pieces until none is left to claim. Whoever ends the last piece wakes the caller, who holds the job (as
    // does every thread in here) until it has seen every piece end.
    void takePieces()
    {
        std::size_t done = 0;
        for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next.fetch_add(1, std::memory_order_relaxed)) {
            try {
                (*work)(i);
            }
            catch (...) {
                (*errors)[i] = std::current_exception();
            }
            ++done;
        }
        if (done > 0 && ended.fetch_add(done, std::memory_order_acq_rel) + done == count) {
            // Sequentially consistent, as is the waiter count that notify reads: a release store could still sit
            // in this core's store buffer when notify finds no waiter yet, and the waiter would sleep for good.
            allEnded.store(1, std::memory_order_seq_cst);
            allEnded.notify_all();
        }
    }

    void waitUntilEnded() { allEnded.wait(0, std::memory_order_acquire); }
};

class WorkerPool {
  public:
    explicit WorkerPool(std::size_t threads) : m_sleepers(threads)
    {
        m_idle.reserve(threads);
        for (std::size_t t = 0; t < threads; ++t)
            m_threads.emplace_back([this, t] { serve(t); });
    }
    // Never destroyed (see pool()): threads still serving at exit end with the process.
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::size_t size() const { return m_threads.size(); }

    // The caller takes pieces too, and a piece may itself call the pool: its job joins the queue like any other,
    // and its caller waits only for pieces other threads have claimed and are running, so every wait ends.
    void run(const std::shared_ptr<Job>& job)
    {
        Woken woken;
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(job);
            // As many sleepers as could take a piece while the caller takes one; those beyond the first few are
            // woken by the ones woken first.
            m_wanted = std::min(m_wanted + job->count - 1, m_idle.size());
            woken = takeSleepers();
        }
        wake(woken);
        job->takePieces();
        {
            std::lock_guard lock(m_mutex);
            std::erase(m_jobs, job);
        }
        job->waitUntilEnded();
    }

  private:
    // Each sleeping thread waits on a word of its own, so that a waker never waits for a sleeper (as a shared
    // condition variable may make it do) and wakes exactly the threads it chose.
    struct alignas(64) Sleeper {
        std::atomic<std::uint32_t> awake{1};
    };

    struct Woken {
        std::array<std::size_t, kWakesPassedOn> threads{};
        std::size_t count = 0;
    };

    // A few idle threads, taken off the idle list, as many as are still wanted. Under m_mutex.
    Woken takeSleepers()
    {
        Woken taken;
        while (taken.count < kWakesPassedOn && m_wanted > 0 && !m_idle.empty()) {
            taken.threads[taken.count++] = m_idle.back();
            m_idle.pop_back();
            --m_wanted;
        }
        return taken;
    }

    void wake(const Woken& woken)
    {
        for (std::size_t i = 0; i < woken.count; ++i) {
            Sleeper& sleeper = m_sleepers[woken.threads[i]];
            sleeper.awake.store(1, std::memory_order_seq_cst); // see takePieces
            sleeper.awake.notify_one();
        }
    }

    // The first queued job with a piece left, moved to the queue's end so that jobs are served in turn (a long one
    // does not keep the others waiting for every thread); jobs with every piece claimed leave the queue.
    std::shared_ptr<Job> nextJob()
    {
        while (!m_jobs.empty()) {
            std::shared_ptr<Job> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            if (job->hasUnclaimedPieces()) {
                m_jobs.push_back(job);
                return job;
            }
        }
        return nullptr;
    }

    void serve(std::size_t self)
    {
        Sleeper& sleeper = m_sleepers[self];
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (std::shared_ptr<Job> job = nextJob()) {
                // Pass the wake-up on while there is work for more threads.
                const Woken woken = takeSleepers();
                lock.unlock();
                wake(woken);
                job->takePieces();
                job.reset();
                lock.lock();
                continue;
            }
            m_wanted = 0; // nothing queued: no thread is wanted until the next call
            sleeper.awake.store(0, std::memory_order_relaxed);
            m_idle.push_back(self);
            lock.unlock();
            sleeper.awake.wait(0, std::memory_order_acquire);
            lock.lock();
        }
    }

    std::vector<std::thread> m_threads;
    std::vector<Sleeper> m_sleepers;
    std::mutex m_mutex;
    std::deque<std::shared_ptr<Job>> m_jobs;
    std::vector<std::size_t> m_idle; // threads asleep and not yet asked to wake
    std::size_t m_wanted = 0;        // more threads the queued jobs could use
};

WorkerPool& pool()
{
    static WorkerPool* const instance = new WorkerPool(workerPoolSize());
    return *instance;
}

} // namespace

std::size_t workerPoolSize()
{
    const std::size_t cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, kMostThreads);
}

OneThreadScope::OneThreadScope()
{
    ++oneThreadScopes;
}

OneThreadScope::~OneThreadScope()
{
    --oneThreadScopes;
}

std::vector<std::exception_ptr> runOnWorkerPool(std::size_t count, const std::function<void(std::size_t)>& work)
{
    std::vector<std::exception_ptr> errors(count);
    if (count == 0)
        return errors;
    auto job = std::make_shared<Job>();
    job->work = &work;
    job->count = count;
    job->errors = &errors;
    if (count == 1 || oneThreadScopes > 0)
        job->takePieces(); // nothing to share, or asked to run as a loop
    else
        pool().run(job);
    return errors;
}

} // namespace brovane::platform
