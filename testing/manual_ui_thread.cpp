#include "testing/manual_ui_thread.h"

namespace brovane::testing {

ManualUiThread::ManualUiThread()
    : owner_(std::this_thread::get_id()), now_(std::chrono::steady_clock::time_point{} + std::chrono::hours(1))
{
}

void ManualUiThread::post(Task task)
{
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
}

shell::UiThread::TimerId ManualUiThread::startOneShot(std::chrono::milliseconds delay, Task task)
{
    std::lock_guard lock(mutex_);
    const TimerId id = nextId_++;
    timers_[id] = Timer{now_ + delay, std::chrono::milliseconds{0}, std::move(task)};
    return id;
}

shell::UiThread::TimerId ManualUiThread::startRepeating(std::chrono::milliseconds interval, Task task)
{
    std::lock_guard lock(mutex_);
    const TimerId id = nextId_++;
    // A zero interval would fire for ever within one advance; a repeating timer waits at least a millisecond.
    const auto step = std::max(interval, std::chrono::milliseconds{1});
    timers_[id] = Timer{now_ + step, step, std::move(task)};
    return id;
}

void ManualUiThread::cancel(TimerId id)
{
    std::lock_guard lock(mutex_);
    timers_.erase(id);
}

std::chrono::steady_clock::time_point ManualUiThread::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t ManualUiThread::activeTimers() const
{
    std::lock_guard lock(mutex_);
    return timers_.size();
}

int ManualUiThread::runPending()
{
    int ran = 0;
    for (;;) {
        std::vector<Task> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(posted_);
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
        std::lock_guard lock(mutex_);
        end = now_ + by;
    }
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            auto next = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                if (it->second.due <= end && (next == timers_.end() || it->second.due < next->second.due)) {
                    next = it;
                }
            }
            if (next == timers_.end()) {
                now_ = end;
                break;
            }
            now_ = std::max(now_, next->second.due);
            if (next->second.interval.count() == 0) {
                task = std::move(next->second.task);
                timers_.erase(next);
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
