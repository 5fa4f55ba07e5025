/*
 * Callers on other threads queue pointers to tasks on their own stacks and sleep until the one
 * loop thread marks them done. A write to an eventfd wakes that thread from poll(), and a turn of
 * pump() then drains the queue, serves ready descriptors and fires due timers. m_queueLock guards
 * the queue, the stop flag and the results, but it is not held while a task or callback runs, so
 * these may call pump() or runOnHostThread() themselves.
 */
#include "engine/host_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <future>

namespace brovane::engine {

HostThread::~HostThread()
{
    if (!m_thread.joinable())
        return;
    {
        // hostThreadMain tests the flag under the same lock. The wake-up that follows ends a
        // poll() that could otherwise last up to a second.
        std::lock_guard lock(m_queueLock);
        m_stopping = true;
    }
    wake();
    m_thread.join();
    ::close(m_wakeFd);
}

bool HostThread::isHostThread() const
{
    return m_thread.joinable() && std::this_thread::get_id() == m_threadId;
}

int HostThread::runOnHostThread(const std::function<int()>& task)
{
    std::call_once(m_started, [this] { startHostThread(); });
    if (isHostThread())
        return task();
    // The queue holds only the address of this stack object, which stays valid because the
    // function does not return before done is set.
    Task queued;
    queued.run = &task;
    {
        std::lock_guard lock(m_queueLock);
        m_queue.push_back(&queued);
    }
    wake();
    std::unique_lock lock(m_queueLock);
    m_finished.wait(lock, [&] { return queued.done; });
    return queued.result;
}

void HostThread::startHostThread()
{
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::promise<void> ready;
    std::future<void> readyFuture = ready.get_future();
    // The starter waits for ready, so m_threadId is written before runOnHostThread compares it.
    m_thread = std::thread([this, &ready] {
        m_threadId = std::this_thread::get_id();
        ready.set_value();
        hostThreadMain();
    });
    readyFuture.wait();
}

void HostThread::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

void HostThread::drainQueue()
{
    for (;;) {
        Task* task = nullptr;
        {
            std::lock_guard lock(m_queueLock);
            if (m_queue.empty())
                return;
            task = m_queue.front();
            m_queue.pop_front();
        }
        // Run without the lock, so other threads can queue meanwhile and a nested pump() can take
        // the later tasks.
        const int result = (*task->run)();
        {
            std::lock_guard lock(m_queueLock);
            // Once done is set and the lock released, the caller may return and its Task be gone,
            // so task is not touched after this block.
            task->result = result;
            task->done = true;
        }
        m_finished.notify_all();
    }
}

void HostThread::pump(std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    Clock::time_point until = now + timeout;
    for (const Timer& timer : m_timers)
        until = std::min(until, timer.due);
    // With a timeout of 1000 ms and a timer due in 250 ms this is 250. An overdue timer makes it
    // negative, which poll() would take as no time limit, so it is raised to 0 below.
    const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();

    std::vector<pollfd> fds;
    fds.push_back({m_wakeFd, POLLIN, 0});
    std::vector<int> ids;
    // The wake descriptor comes first, so fds[i] belongs to ids[i - 1]. Ids are kept rather than
    // positions because tasks and callbacks can change m_watches.
    for (const Watch& watch : m_watches) {
        fds.push_back({watch.fd, watch.events, 0});
        ids.push_back(watch.id);
    }
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(waitMs, 0)));
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(m_wakeFd, &count, sizeof count);
    }
    // The queue is drained on every turn, woken or not: a wake-up eaten elsewhere never strands a task.
    drainQueue();
    for (std::size_t i = 1; ready > 0 && i < fds.size(); ++i) {
        if (fds[i].revents == 0)
            continue;
        // A callback may have removed this or other registrations.
        const auto it =
            std::find_if(m_watches.begin(), m_watches.end(), [&](const Watch& w) { return w.id == ids[i - 1]; });
        if (it != m_watches.end()) {
            // Called through a copy, since the callback may remove its own registration and so
            // destroy the stored function.
            auto callback = it->callback;
            callback(fds[i].revents);
        }
    }
    const Clock::time_point after = Clock::now();
    for (std::size_t i = 0; i < m_timers.size(); ++i) {
        if (m_timers[i].due > after)
            continue;
        // Moved on before the call, so a nested pump() inside the callback does not find this
        // timer still due.
        m_timers[i].due = after + m_timers[i].interval;
        auto callback = m_timers[i].callback;
        callback();
    }
}

void HostThread::hostThreadMain()
{
    for (;;) {
        {
            std::lock_guard lock(m_queueLock);
            if (m_stopping && m_queue.empty())
                break;
        }
        pump(std::chrono::milliseconds(1000));
    }
    drainQueue();
}

int HostThread::addDescriptor(int fd, short events, std::function<void(short)> callback)
{
    // Descriptors and timers share one counter, so remove() can search both lists by id alone.
    const int id = m_nextId++;
    m_watches.push_back({id, fd, events, std::move(callback)});
    return id;
}

int HostThread::addTimer(std::chrono::milliseconds interval, std::function<void()> callback)
{
    const int id = m_nextId++;
    m_timers.push_back({id, interval, std::chrono::steady_clock::now() + interval, std::move(callback)});
    return id;
}

void HostThread::remove(int id)
{
    std::erase_if(m_watches, [id](const Watch& w) { return w.id == id; });
    std::erase_if(m_timers, [id](const Timer& t) { return t.id == id; });
}

} // namespace brovane::engine
