#include "engine/host_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <future>

namespace brovane::engine {

HostThread::~HostThread()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(queueLock_);
        stopping_ = true;
    }
    wake();
    thread_.join();
    ::close(wakeFd_);
}

bool HostThread::isHostThread() const
{
    return thread_.joinable() && std::this_thread::get_id() == threadId_;
}

int HostThread::runOnHostThread(const std::function<int()>& task)
{
    std::call_once(started_, [this] { startHostThread(); });
    if (isHostThread())
        return task();
    Task queued;
    queued.run = &task;
    {
        std::lock_guard lock(queueLock_);
        queue_.push_back(&queued);
    }
    wake();
    std::unique_lock lock(queueLock_);
    finished_.wait(lock, [&] { return queued.done; });
    return queued.result;
}

void HostThread::startHostThread()
{
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::promise<void> ready;
    std::future<void> readyFuture = ready.get_future();
    thread_ = std::thread([this, &ready] {
        threadId_ = std::this_thread::get_id();
        ready.set_value();
        hostThreadMain();
    });
    readyFuture.wait();
}

void HostThread::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void HostThread::drainQueue()
{
    for (;;) {
        Task* task = nullptr;
        {
            std::lock_guard lock(queueLock_);
            if (queue_.empty())
                return;
            task = queue_.front();
            queue_.pop_front();
        }
        const int result = (*task->run)();
        {
            std::lock_guard lock(queueLock_);
            task->result = result;
            task->done = true;
        }
        finished_.notify_all();
    }
}

void HostThread::pump(std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    Clock::time_point until = now + timeout;
    for (const Timer& timer : timers_)
        until = std::min(until, timer.due);
    const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();

    std::vector<pollfd> fds;
    fds.push_back({wakeFd_, POLLIN, 0});
    std::vector<int> ids;
    for (const Watch& watch : watches_) {
        fds.push_back({watch.fd, watch.events, 0});
        ids.push_back(watch.id);
    }
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(waitMs, 0)));
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
    }
    // The queue is drained on every turn, woken or not: a wake-up eaten elsewhere never strands a task.
    drainQueue();
    for (std::size_t i = 1; ready > 0 && i < fds.size(); ++i) {
        if (fds[i].revents == 0)
            continue;
        // A callback may have removed this or other registrations.
        const auto it =
            std::find_if(watches_.begin(), watches_.end(), [&](const Watch& w) { return w.id == ids[i - 1]; });
        if (it != watches_.end()) {
            auto callback = it->callback;
            callback(fds[i].revents);
        }
    }
    const Clock::time_point after = Clock::now();
    for (std::size_t i = 0; i < timers_.size(); ++i) {
        if (timers_[i].due > after)
            continue;
        timers_[i].due = after + timers_[i].interval;
        auto callback = timers_[i].callback;
        callback();
    }
}

void HostThread::hostThreadMain()
{
    for (;;) {
        {
            std::lock_guard lock(queueLock_);
            if (stopping_ && queue_.empty())
                break;
        }
        pump(std::chrono::milliseconds(1000));
    }
    drainQueue();
}

int HostThread::addDescriptor(int fd, short events, std::function<void(short)> callback)
{
    const int id = nextId_++;
    watches_.push_back({id, fd, events, std::move(callback)});
    return id;
}

int HostThread::addTimer(std::chrono::milliseconds interval, std::function<void()> callback)
{
    const int id = nextId_++;
    timers_.push_back({id, interval, std::chrono::steady_clock::now() + interval, std::move(callback)});
    return id;
}

void HostThread::remove(int id)
{
    std::erase_if(watches_, [id](const Watch& w) { return w.id == id; });
    std::erase_if(timers_, [id](const Timer& t) { return t.id == id; });
}

} // namespace brovane::engine
