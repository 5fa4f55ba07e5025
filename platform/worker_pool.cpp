#include "platform/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace brovane::platform {

namespace {

constexpr std::size_t kMostThreads = 63;

thread_local bool insidePiece = false;

struct Job {
    const std::function<void(std::size_t)>* work = nullptr;
    std::size_t count = 0;
    std::vector<std::exception_ptr>* errors = nullptr;
    std::atomic<std::size_t> next{0};
    std::size_t ended = 0; // under `mutex`
    std::mutex mutex;
    std::condition_variable allEnded;

    // Runs pieces until none is left to claim.
    void takePieces()
    {
        const bool outer = insidePiece;
        insidePiece = true;
        std::size_t done = 0;
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                (*work)(i);
            }
            catch (...) {
                (*errors)[i] = std::current_exception();
            }
            ++done;
        }
        insidePiece = outer;
        if (done == 0)
            return;
        std::lock_guard lock(mutex);
        ended += done;
        if (ended == count)
            allEnded.notify_all();
    }
};

class WorkerPool {
  public:
    explicit WorkerPool(std::size_t threads)
    {
        for (std::size_t t = 0; t < threads; ++t)
            m_threads.emplace_back([this] { serve(); });
    }
    // Never destroyed (see pool()): threads still serving at exit end with the process.
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::size_t size() const { return m_threads.size(); }

    void run(const std::shared_ptr<Job>& job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(job);
        }
        m_wake.notify_all();
        job->takePieces();
        {
            std::lock_guard lock(m_mutex);
            std::erase(m_jobs, job);
        }
        std::unique_lock lock(job->mutex);
        job->allEnded.wait(lock, [&] { return job->ended == job->count; });
    }

  private:
    void serve()
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return !m_jobs.empty(); });
                job = m_jobs.front();
                // A job whose pieces are all claimed leaves the queue, so the next one is served.
                if (job->next.load() >= job->count) {
                    m_jobs.pop_front();
                    continue;
                }
                // Jobs are served in turn: a long one does not keep the others waiting for every thread.
                m_jobs.pop_front();
                m_jobs.push_back(job);
            }
            job->takePieces();
        }
    }

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_jobs;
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

std::vector<std::exception_ptr> runOnWorkerPool(std::size_t count, const std::function<void(std::size_t)>& work)
{
    std::vector<std::exception_ptr> errors(count);
    if (count == 0)
        return errors;
    auto job = std::make_shared<Job>();
    job->work = &work;
    job->count = count;
    job->errors = &errors;
    if (count == 1 || insidePiece)
        job->takePieces(); // nothing to share, or a piece of the pool waiting on the pool
    else
        pool().run(job);
    return errors;
}

} // namespace brovane::platform
