#pragma once
// Long work of the screens (reading a set, indexing, converting, exporting) runs off the UI thread: the work gets
// its inputs by value and reports progress from its worker; progress and the end reach the page on the UI thread,
// in the order they were sent, and an error the work throws is rethrown there when the page reads the result.
// The program runs tasks on worker threads (ThreadTaskRunner); tests run them at once on their own thread
// (testing/screens/inline_task_runner.h), so a page test needs no waiting. Work that splits into many independent
// pieces (decoding every style of a set) hands them from its worker to the process's one bounded pool
// (platform/worker_pool.h), which the worker joins until its pieces are done.

#include "app/shell/ui_thread.h"

#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace brovane::shell {

// One progress record: `done` of `total` steps, and the name of the step in hand.
struct TaskProgress {
    int done = 0;
    int total = 0;
    std::string name;

    friend bool operator==(const TaskProgress&, const TaskProgress&) = default;
};

// Called by the work on its worker thread.
using ProgressReport = std::function<void(const TaskProgress&)>;

struct Task {
    std::function<void(const ProgressReport&)> work;   // on the worker
    std::function<void(const TaskProgress&)> progress; // on the UI thread; may be empty
    std::function<void(std::exception_ptr)> finished;  // on the UI thread, last; null when the work succeeded
};

class TaskRunner {
  public:
    virtual ~TaskRunner() = default;
    // UI thread only. A page state may capture itself in the callbacks: the home screen keeps its pages until
    // the window goes, and the app removes the pages before it waits for the work still running, whose posts the
    // UI thread then drops. Anything shorter-lived (a dialog's state) must check that it is still there.
    virtual void start(Task task) = 0;
};

// The result of typed work as the UI thread receives it: get() gives the value or rethrows the work's error.
template <class Result> class TaskResult {
  public:
    explicit TaskResult(std::optional<Result> value, std::exception_ptr error = nullptr)
        : value_(std::move(value)), error_(std::move(error))
    {
    }
    bool failed() const { return error_ != nullptr; }
    std::exception_ptr error() const { return error_; }
    Result& get()
    {
        if (error_)
            std::rethrow_exception(error_);
        return *value_;
    }

  private:
    std::optional<Result> value_;
    std::exception_ptr error_;
};

// Runs work that returns a value: `finished` gets the value, or the error to rethrow, on the UI thread.
template <class Result>
void runTask(TaskRunner& runner, std::function<Result(const ProgressReport&)> work,
             std::function<void(const TaskProgress&)> progress, std::function<void(TaskResult<Result>)> finished)
{
    auto slot = std::make_shared<std::optional<Result>>();
    runner.start(Task{
        [slot, work = std::move(work)](const ProgressReport& report) { slot->emplace(work(report)); },
        std::move(progress),
        [slot, finished = std::move(finished)](std::exception_ptr error) {
            finished(TaskResult<Result>(error ? std::nullopt : std::move(*slot), error));
        },
    });
}

// Each task on a thread of its own; progress and the end are posted to the UI thread. Destroying the runner waits
// for the work still running (its posts then find the UI thread's queue).
class ThreadTaskRunner final : public TaskRunner {
  public:
    explicit ThreadTaskRunner(UiThread& ui) : ui_(ui) {}
    ThreadTaskRunner(const ThreadTaskRunner&) = delete;
    ThreadTaskRunner& operator=(const ThreadTaskRunner&) = delete;
    ~ThreadTaskRunner() override { waitForAll(); }

    void start(Task task) override;
    // Waits until every task's work has ended (their posts may still wait on the UI thread).
    void waitForAll();

  private:
    UiThread& ui_;
    std::mutex m_mutex;
    std::list<std::thread> m_threads;
    std::list<std::thread::id> ended_;
};

} // namespace brovane::shell
