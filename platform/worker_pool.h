#pragma once
// The process's one pool of workers for work that splits into independent pieces (decoding every style of a set,
// hashing many files). Long work runs on a task runner's worker; that worker hands the pieces to this pool and
// takes its own share, so the pool never holds more threads than the machine has cores, however many tasks run.

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace brovane::platform {

// The threads the pool runs besides its callers: the machine's cores less one, at least one, at most 63.
std::size_t workerPoolSize();

// Runs work(i) once for every i in [0, count), on the pool and on the calling thread, and returns when every piece
// has ended. An exception out of a piece is caught and returned in that piece's place (null where it succeeded);
// it never ends the pool or the other pieces. A call from inside a piece shares its pieces with the pool as well.
std::vector<std::exception_ptr> runOnWorkerPool(std::size_t count, const std::function<void(std::size_t)>& work);

// Wakes as many threads as could share `pieces` pieces, for work that will be handed to the pool shortly (once a
// folder is listed, say): on some machines a sleeping thread starts long after it is woken, and so that wait runs
// while the caller still prepares the work. Threads woken so stay awake, idle, for well under a millisecond, then
// sleep again. Does nothing inside a OneThreadScope.
void wakeWorkerPoolAhead(std::size_t pieces);

// While one lives, this thread's calls of runOnWorkerPool run every piece themselves, one after another in index
// order, as a plain loop would: the reference that work shared out on the pool must match.
class OneThreadScope {
  public:
    OneThreadScope();
    ~OneThreadScope();
    OneThreadScope(const OneThreadScope&) = delete;
    OneThreadScope& operator=(const OneThreadScope&) = delete;
};

// Starts one thread running `body`, or throws (std::system_error, as std::thread does when the system refuses a
// thread, or std::bad_alloc).
using WorkerThreadStart = std::function<void(std::function<void()> body)>;

class WorkerPool;

// A pool of its own beside the process's, whose threads are started through `start`: for tests of a pool that
// could not start them all. It works as runOnWorkerPool does with the threads it got, none included. Its threads
// serve until the process ends.
class SeparateWorkerPool {
  public:
    SeparateWorkerPool(std::size_t threads, const WorkerThreadStart& start);
    std::size_t threadCount() const;
    std::vector<std::exception_ptr> run(std::size_t count, const std::function<void(std::size_t)>& work);

  private:
    WorkerPool* m_pool; // never freed, as its threads keep using it
};

// work(i) for every i on the pool, the results in index order. Throws the error of the lowest index that failed,
// as a loop in index order would have, after every piece has ended.
template <class Result, class Work> std::vector<Result> mapOnWorkerPool(std::size_t count, Work&& work)
{
    std::vector<std::optional<Result>> computed(count);
    const auto errors = runOnWorkerPool(count, [&](std::size_t i) { computed[i].emplace(work(i)); });
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
    std::vector<Result> results;
    results.reserve(count);
    for (std::optional<Result>& result : computed)
        results.push_back(std::move(*result));
    return results;
}

} // namespace brovane::platform
