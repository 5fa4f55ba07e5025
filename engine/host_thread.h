#pragma once
// The host thread: one thread that runs every task which configures the device (and, with plug-in hosting, every
// plug-in call), one task at a time in the order queued. Callers block until their task has run.
//
// The thread sleeps in poll() on a wake descriptor and on the descriptors and timers registered with it. Every
// wake drains the whole queue, so a nested loop that consumes a wake-up (a plug-in's modal dialog pumping the
// loop) cannot strand a task: whichever loop wakes runs everything queued.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brovane::engine {

class HostThread {
  public:
    HostThread() = default;
    // Runs what is still queued, stops the thread and joins it, so that nothing of the library's code runs after
    // the library is unloaded.
    ~HostThread();
    HostThread(const HostThread&) = delete;
    HostThread& operator=(const HostThread&) = delete;

    // Runs the task on the host thread and returns its result; starts the thread on first use. Called on the host
    // thread itself (from inside a task), the task runs at once.
    int runOnHostThread(const std::function<int()>& task);

    // True once the thread has been started.
    bool started() const { return m_thread.joinable(); }

    // True on the host thread.
    bool isHostThread() const;

    // Registrations, made on the host thread (inside a task or a callback). The callbacks run on the host thread.
    int addDescriptor(int fd, short events, std::function<void(short revents)> callback);
    int addTimer(std::chrono::milliseconds interval, std::function<void()> callback);
    void remove(int id);

    // One turn of the loop for a nested loop on the host thread: waits up to `timeout` for a wake, a descriptor or
    // a timer, and serves them.
    void pump(std::chrono::milliseconds timeout);

  private:
    struct Task {
        const std::function<int()>* run = nullptr;
        int result = 0;
        bool done = false;
    };
    struct Watch {
        int id = 0;
        int fd = -1;
        short events = 0;
        std::function<void(short)> callback;
    };
    struct Timer {
        int id = 0;
        std::chrono::milliseconds interval{0};
        std::chrono::steady_clock::time_point due;
        std::function<void()> callback;
    };

    void startHostThread();
    void hostThreadMain();
    void drainQueue();
    void wake();

    std::once_flag m_started;
    std::thread m_thread;
    std::thread::id m_threadId;
    int m_wakeFd = -1;
    bool m_stopping = false; // guarded by m_queueLock

    std::mutex m_queueLock;
    std::deque<Task*> m_queue;
    std::condition_variable m_finished;

    // Touched on the host thread only.
    std::vector<Watch> m_watches;
    std::vector<Timer> m_timers;
    int m_nextId = 1;
};

} // namespace brovane::engine
