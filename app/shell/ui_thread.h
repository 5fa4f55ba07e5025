#pragma once
// The UI thread as the Qt-free core sees it: work posted from any thread runs later on the UI thread, and timers
// fire there. The program runs it on Qt's event loop (app/shell/ui/qt_ui_thread.h); tests drive a hand clock
// (testing/manual_ui_thread.h), so rules such as "close 45 s after the last release" need no sleep.
#include <chrono>
#include <cstdint>
#include <functional>

namespace brovane::shell {

class UiThread {
  public:
    using Task = std::function<void()>;
    using TimerId = std::uint64_t; // 0 is never a valid timer

    virtual ~UiThread() = default;

    // Thread-safe: runs `task` on the UI thread after the work already queued.
    virtual void post(Task task) = 0;
    // UI thread only: runs `task` once after `delay`; the returned id cancels it.
    virtual TimerId startOneShot(std::chrono::milliseconds delay, Task task) = 0;
    // UI thread only: runs `task` every `interval` until cancelled.
    virtual TimerId startRepeating(std::chrono::milliseconds interval, Task task) = 0;
    // UI thread only: an unknown or already fired one-shot id is ignored.
    virtual void cancel(TimerId id) = 0;
    // The clock the timers follow (steady time; a hand clock in tests).
    virtual std::chrono::steady_clock::time_point now() const = 0;
};

} // namespace brovane::shell
