#pragma once
// Tasks run at once on the calling thread: the work, its progress and its end all happen inside start(), so a page
// test reads the page's state right after the command. Work that must really leave the UI thread is tested with
// shell::ThreadTaskRunner over a ManualUiThread.
#include "app/shell/task_runner.h"

namespace brovane::testing {

// Runs a task to its end on the calling thread: its work, its progress as it comes, then its end.
inline void runTaskHere(shell::Task& task)
{
    const shell::ProgressReport report = [&task](const shell::TaskProgress& record) {
        if (task.progress)
            task.progress(record);
    };
    std::exception_ptr error;
    try {
        task.work(report);
    }
    catch (...) {
        error = std::current_exception();
    }
    if (task.finished)
        task.finished(error);
}

class InlineTaskRunner final : public shell::TaskRunner {
  public:
    void start(shell::Task task) override
    {
        ++m_started;
        runTaskHere(task);
    }

    // How many tasks were started: a page that should have sent work off the UI thread did so.
    int started() const { return m_started; }

  private:
    int m_started = 0;
};

} // namespace brovane::testing
