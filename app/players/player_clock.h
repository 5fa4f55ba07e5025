#pragma once
// The one clock of the players: a stopwatch that reads the UI thread's clock (the steady clock in the program, a
// clock driven by hand in tests) and a repeating timer of 4 ms on the UI thread. The timer only says when to look;
// how far playback moves comes from the stopwatch, so late or skipped timer runs cost no time.
#include "app/shell/ui_thread.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace brovane::players {

class Stopwatch {
  public:
    explicit Stopwatch(const shell::UiThread& clock) : clock_(&clock) {}

    // Runs from zero.
    void start();
    // Holds the time reached.
    void stop();
    bool running() const { return running_; }
    // Whole milliseconds since the last start.
    std::int64_t elapsedMs() const;

  private:
    const shell::UiThread* clock_;
    std::chrono::steady_clock::time_point started_{};
    std::chrono::steady_clock::duration held_{};
    bool running_ = false;
};

class PlayerClock {
  public:
    static constexpr std::chrono::milliseconds kInterval{4};

    explicit PlayerClock(shell::UiThread& ui) : ui_(&ui), stopwatch_(ui) {}
    ~PlayerClock() { stop(); }
    PlayerClock(const PlayerClock&) = delete;
    PlayerClock& operator=(const PlayerClock&) = delete;

    // Starts the stopwatch from zero and runs `step` on the UI thread every 4 ms until stop(); a running clock
    // starts over.
    void start(std::function<void()> step);
    // Cancels the timer and stops the stopwatch. Harmless when stopped.
    void stop();
    bool running() const { return timer_ != 0; }
    std::int64_t elapsedMs() const { return stopwatch_.elapsedMs(); }

  private:
    shell::UiThread* ui_;
    Stopwatch stopwatch_;
    shell::UiThread::TimerId timer_ = 0;
};

} // namespace brovane::players
