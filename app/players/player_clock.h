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
    explicit Stopwatch(const shell::UiThread& clock) : m_clock(&clock) {}

    // Runs from zero.
    void start();
    // Holds the time reached.
    void stop();
    bool running() const { return m_running; }
    // Whole milliseconds since the last start.
    std::int64_t elapsedMs() const;

  private:
    const shell::UiThread* m_clock;
    std::chrono::steady_clock::time_point m_started{};
    std::chrono::steady_clock::duration held_{};
    bool m_running = false;
};

class PlayerClock {
  public:
    static constexpr std::chrono::milliseconds kInterval{4};

    explicit PlayerClock(shell::UiThread& ui) : ui_(&ui), m_stopwatch(ui) {}
    ~PlayerClock() { stop(); }
    PlayerClock(const PlayerClock&) = delete;
    PlayerClock& operator=(const PlayerClock&) = delete;

    // Starts the stopwatch from zero and runs `step` on the UI thread every 4 ms until stop(); a running clock
    // starts over.
    void start(std::function<void()> step);
    // Cancels the timer and stops the stopwatch. Harmless when stopped.
    void stop();
    bool running() const { return m_timer != 0; }
    std::int64_t elapsedMs() const { return m_stopwatch.elapsedMs(); }

  private:
    shell::UiThread* ui_;
    Stopwatch m_stopwatch;
    shell::UiThread::TimerId m_timer = 0;
};

} // namespace brovane::players
