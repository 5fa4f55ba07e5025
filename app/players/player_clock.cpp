#include "app/players/player_clock.h"

namespace brovane::players {

void Stopwatch::start()
{
    m_started = m_clock->now();
    held_ = {};
    m_running = true;
}

void Stopwatch::stop()
{
    if (m_running)
        held_ = m_clock->now() - m_started;
    m_running = false;
}

std::int64_t Stopwatch::elapsedMs() const
{
    const auto elapsed = m_running ? m_clock->now() - m_started : held_;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

void PlayerClock::start(std::function<void()> step)
{
    stop();
    m_stopwatch.start();
    m_timer = ui_->startRepeating(kInterval, std::move(step));
}

void PlayerClock::stop()
{
    if (m_timer != 0)
        ui_->cancel(m_timer);
    m_timer = 0;
    m_stopwatch.stop();
}

} // namespace brovane::players
