#include "platform/worker_pool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace brovane::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMostThreads = 63;
// Waking a sleeping thread costs its waker several microseconds; a thread woken passes the wake-up on to at most
// this many others, so that no caller pays for waking the whole pool.
constexpr std::size_t kWakesPassedOn = 2;
// How long a thread out of work stays awake before it sleeps, and how long a caller whose pieces are all taken
// watches for their end before it sleeps. A sleeping thread is slow to start again (on a virtual machine, a
// wake-up can cost its waker tens of microseconds and the sleeper hundreds before it runs), while the next bank of
// a set or the next call of a loop often comes within this time.
constexpr auto kIdleSpin = std::chrono::microseconds(50);
constexpr auto kWaitSpin = std::chrono::microseconds(50);
// How long threads woken ahead of work wait for it.
constexpr auto kAheadSpin = std::chrono::microseconds(500);

thread_local int oneThreadScopes = 0;

void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Watches until ready() holds or the time is up; whether it holds.
template <class Ready> bool spinUntil(const Ready& ready, Clock::time_point until)
{
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (ready())
                return true;
            relax();
        }
        if (Clock::now() >= until)
            return ready();
    }
}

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

    bool hasEnded() const { return allEnded.load(std::memory_order_acquire) != 0; }
};

void startDetachedThread(std::function<void()> body)
{
    std::thread(std::move(body)).detach();
}

} // namespace

class WorkerPool {
  public:
    // A thread the system refuses (under a memory or thread limit) leaves the pool with those started before it,
    // down to none: callers take their own pieces, so the work runs on fewer threads and still ends.
    WorkerPool(std::size_t threads, const WorkerThreadStart& start) : m_sleepers(threads)
    {
        m_idle.reserve(threads);
        for (std::size_t t = 0; t < threads; ++t) {
            try {
                start([this, t] { serve(t); });
            }
            catch (...) {
                break;
            }
            ++m_threadCount;
        }
    }
    // Never destroyed (see pool()): threads still serving at exit end with the process.
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::size_t size() const { return m_threadCount; }

    // The caller takes pieces too, and a piece may itself call the pool: its job joins the queue like any other,
    // and its caller waits only for pieces other threads have claimed and are running, so every wait ends.
    void run(const std::shared_ptr<Job>& job)
    {
        Woken woken;
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(job);
            m_queued.fetch_add(1, std::memory_order_relaxed);
            // As many sleepers as could take a piece while the caller and the threads awake take theirs; those
            // beyond the first few are woken by the ones woken first.
            want(job->count - 1);
            woken = takeSleepers();
        }
        wake(woken);
        job->takePieces();
        {
            std::lock_guard lock(m_mutex);
            std::erase(m_jobs, job);
        }
        waitFor(*job);
    }

    void wakeAhead(std::size_t pieces)
    {
        Woken woken;
        {
            std::lock_guard lock(m_mutex);
            m_awakeUntil = std::max(m_awakeUntil, Clock::now() + kAheadSpin);
            want(pieces);
            woken = takeSleepers();
        }
        wake(woken);
    }

  private:
    // Until every piece of the job has ended, this thread watches a while for the end, then sleeps. It runs no
    // piece of another caller's job meanwhile: that piece could wait for a lock the caller holds, or reuse what the
    // caller's thread keeps for itself (a scratch buffer the piece that made this call is still using).
    void waitFor(const Job& job)
    {
        if (!spinUntil([&] { return job.hasEnded(); }, Clock::now() + kWaitSpin)) {
            job.allEnded.wait(0, std::memory_order_acquire);
        }
    }

    // Each sleeping thread waits on a word of its own, so that a waker never waits for a sleeper (as a shared
    // condition variable may make it do) and wakes exactly the threads it chose.
    struct alignas(64) Sleeper {
        std::atomic<std::uint32_t> awake{1};
    };

    struct Woken {
        std::array<std::size_t, kWakesPassedOn> threads{};
        std::size_t count = 0;
    };

    // Adds to the threads wanted awake those of `pieces` that the threads already awake and idle leave over.
    // Under m_mutex.
    void want(std::size_t pieces)
    {
        const std::size_t more = pieces > m_idleAwake ? pieces - m_idleAwake : 0;
        m_wanted = std::min(m_wanted + more, m_idle.size());
    }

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
            // Nothing queued: wake-ups still wanted for work announced ahead are passed on, and this thread stays
            // awake a while, watching for a job.
            const Woken woken = takeSleepers();
            const std::uint64_t seen = m_queued.load(std::memory_order_relaxed);
            const Clock::time_point until = std::max(Clock::now() + kIdleSpin, m_awakeUntil);
            ++m_idleAwake;
            lock.unlock();
            wake(woken);
            spinUntil([&] { return m_queued.load(std::memory_order_relaxed) != seen; }, until);
            lock.lock();
            --m_idleAwake;
            if (m_queued.load(std::memory_order_relaxed) != seen || Clock::now() < m_awakeUntil)
                continue; // a job came, or more work was announced meanwhile
            m_wanted = 0; // nothing queued or announced: no thread is wanted until the next call
            sleeper.awake.store(0, std::memory_order_relaxed);
            m_idle.push_back(self);
            lock.unlock();
            sleeper.awake.wait(0, std::memory_order_acquire);
            lock.lock();
        }
    }

    std::size_t m_threadCount = 0;
    std::vector<Sleeper> m_sleepers;
    std::mutex m_mutex;
    std::deque<std::shared_ptr<Job>> m_jobs;
    std::atomic<std::uint64_t> m_queued{0}; // jobs queued so far; written under m_mutex, watched by idle threads
    std::vector<std::size_t> m_idle;        // threads asleep and not yet asked to wake
    std::size_t m_idleAwake = 0;            // threads out of work but still awake, watching for a job
    std::size_t m_wanted = 0;               // more threads the queued jobs could use
    Clock::time_point m_awakeUntil;         // until when work announced ahead keeps idle threads awake
};

namespace {

// The process's pool, or none when even its bookkeeping could not be allocated: then every caller runs its pieces
// itself.
WorkerPool* pool()
{
    static WorkerPool* const instance = []() -> WorkerPool* {
        try {
            return new WorkerPool(workerPoolSize(), startDetachedThread);
        }
        catch (...) {
            return nullptr;
        }
    }();
    return instance;
}

std::vector<std::exception_ptr> runOn(WorkerPool* workers, std::size_t count,
                                      const std::function<void(std::size_t)>& work)
{
    std::vector<std::exception_ptr> errors(count);
    if (count == 0)
        return errors;
    auto job = std::make_shared<Job>();
    job->work = &work;
    job->count = count;
    job->errors = &errors;
    if (count == 1 || oneThreadScopes > 0 || workers == nullptr || workers->size() == 0)
        job->takePieces(); // nothing to share, asked to run as a loop, or no thread to share with
    else
        workers->run(job);
    return errors;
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
    return runOn(count > 1 && oneThreadScopes == 0 ? pool() : nullptr, count, work);
}

void wakeWorkerPoolAhead(std::size_t pieces)
{
    if (pieces > 0 && oneThreadScopes == 0)
        if (WorkerPool* workers = pool(); workers != nullptr && workers->size() > 0)
            workers->wakeAhead(pieces);
}

SeparateWorkerPool::SeparateWorkerPool(std::size_t threads, const WorkerThreadStart& start)
    : m_pool(new WorkerPool(threads, start))
{
    // Kept where the process can still reach it: its threads go on using it after this handle has gone.
    static std::mutex keptMutex;
    static auto* const kept = new std::vector<WorkerPool*>(); // never destroyed, like the pools
    const std::lock_guard lock(keptMutex);
    kept->push_back(m_pool);
}

std::size_t SeparateWorkerPool::threadCount() const
{
    return m_pool->size();
}

std::vector<std::exception_ptr> SeparateWorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& work)
{
    return runOn(m_pool, count, work);
}

} // namespace brovane::platform
