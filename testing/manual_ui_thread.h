#pragma once
// A UI thread on a hand clock for tests: posted work and due timers run only when the test calls runPending() or
// advance(), so rules such as "close 45 s after the last release" are checked without sleeping.
#include "app/shell/ui_thread.h"

#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace brovane::testing {

class ManualUiThread final : public shell::UiThread {
  public:
    ManualUiThread();

    void post(Task task) override;
    TimerId startOneShot(std::chrono::milliseconds delay, Task task) override;
    TimerId startRepeating(std::chrono::milliseconds interval, Task task) override;
    void cancel(TimerId id) override;
    std::chrono::steady_clock::time_point now() const override;

    // Runs posted work (also work posted while running) on the calling thread; returns how many tasks ran.
    int runPending();
    // Moves the clock forward, firing every timer that falls due on the way in time order, with posted work run
    // before and after each.
    void advance(std::chrono::milliseconds by);
    // Timers started and not yet fired or cancelled.
    std::size_t activeTimers() const;
    // True when the caller is the thread the UI thread was made on (the test's own).
    bool onUiThread() const { return std::this_thread::get_id() == m_owner; }

  private:
    struct Timer {
        std::chrono::steady_clock::time_point due;
        std::chrono::milliseconds interval{0}; // 0: one-shot
        Task task;
    };
    std::thread::id m_owner;
    std::chrono::steady_clock::time_point m_now;
    mutable std::mutex m_mutex;
    std::vector<Task> m_posted;
    std::map<TimerId, Timer> m_timers;
    TimerId m_nextId = 1;
};

} // namespace brovane::testing
