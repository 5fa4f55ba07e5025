#include "testing/manual_ui_thread.h"

namespace brovane::testing {

ManualUiThread::ManualUiThread()
    : m_owner(std::this_thread::get_id()), m_now(std::chrono::steady_clock::time_point{} + std::chrono::hours(1))
{
}

void ManualUiThread::post(Task task)
{
    std::lock_guard lock(m_mutex);
    m_posted.push_back(std::move(task));
}

shell::UiThread::TimerId ManualUiThread::startOneShot(std::chrono::milliseconds delay, Task task)
{
    std::lock_guard lock(m_mutex);
    const TimerId id = m_nextId++;
    m_timers[id] = Timer{m_now + delay, std::chrono::milliseconds{0}, std::move(task)};
    return id;
}

shell::UiThread::TimerId ManualUiThread::startRepeating(std::chrono::milliseconds interval, Task task)
{
    std::lock_guard lock(m_mutex);
    const TimerId id = m_nextId++;
    // A zero interval would fire for ever within one advance; a repeating timer waits at least a millisecond.
    const auto step = std::max(interval, std::chrono::milliseconds{1});
    m_timers[id] = Timer{m_now + step, step, std::move(task)};
    return id;
}

void ManualUiThread::cancel(TimerId id)
{
    std::lock_guard lock(m_mutex);
    m_timers.erase(id);
}

std::chrono::steady_clock::time_point ManualUiThread::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

std::size_t ManualUiThread::activeTimers() const
{
    std::lock_guard lock(m_mutex);
    return m_timers.size();
}

int ManualUiThread::runPending()
{
    int ran = 0;
    for (;;) {
        std::vector<Task> batch;
        {
            std::lock_guard lock(m_mutex);
            batch.swap(m_posted);
        }
        if (batch.empty()) {
            return ran;
        }
        for (auto& task : batch) {
            task();
            ++ran;
        }
    }
}

void ManualUiThread::advance(std::chrono::milliseconds by)
{
    runPending();
    std::chrono::steady_clock::time_point end;
    {
        std::lock_guard lock(m_mutex);
        end = m_now + by;
    }
    for (;;) {
        Task task;
        {
            std::lock_guard lock(m_mutex);
            auto next = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
                if (it->second.due <= end && (next == m_timers.end() || it->second.due < next->second.due)) {
                    next = it;
                }
            }
            if (next == m_timers.end()) {
                m_now = end;
                break;
            }
            m_now = std::max(m_now, next->second.due);
            if (next->second.interval.count() == 0) {
                task = std::move(next->second.task);
                m_timers.erase(next);
            }
            else {
                task = next->second.task;
                next->second.due += next->second.interval;
            }
        }
        task();
        runPending();
    }
    runPending();
}

} // namespace brovane::testing
