#include "app/shell/task_runner.h"

#include <algorithm>

namespace brovane::shell {

void ThreadTaskRunner::start(Task task)
{
    std::lock_guard lock(m_mutex);
    // Threads whose work has ended are joined here rather than left to pile up until the runner goes.
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        const auto ended = std::find(ended_.begin(), ended_.end(), it->get_id());
        if (ended == ended_.end()) {
            ++it;
            continue;
        }
        ended_.erase(ended);
        it->join();
        it = m_threads.erase(it);
    }
    m_threads.emplace_back([this, task = std::move(task)] {
        UiThread& ui = ui_;
        const ProgressReport report = [&ui, progress = task.progress](const TaskProgress& record) {
            if (progress)
                ui.post([progress, record] { progress(record); });
        };
        std::exception_ptr error;
        try {
            task.work(report);
        }
        catch (...) {
            error = std::current_exception();
        }
        ui.post([finished = task.finished, error] {
            if (finished)
                finished(error);
        });
        std::lock_guard noted(m_mutex);
        ended_.push_back(std::this_thread::get_id());
    });
}

void ThreadTaskRunner::waitForAll()
{
    std::list<std::thread> running;
    {
        std::lock_guard lock(m_mutex);
        running.swap(m_threads);
    }
    for (std::thread& thread : running)
        thread.join();
    // Every joined thread has noted its end by now; an id left here could match a later thread's.
    std::lock_guard lock(m_mutex);
    ended_.clear();
}

} // namespace brovane::shell
