#include "app/players/player_clock.h"

namespace brovane::players {

void Stopwatch::start()
{
    started_ = clock_->now();
    held_ = {};
    running_ = true;
}

void Stopwatch::stop()
{
    if (running_)
        held_ = clock_->now() - started_;
    running_ = false;
}

std::int64_t Stopwatch::elapsedMs() const
{
    const auto elapsed = running_ ? clock_->now() - started_ : held_;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

void PlayerClock::start(std::function<void()> step)
{
    stop();
    stopwatch_.start();
    timer_ = ui_->startRepeating(kInterval, std::move(step));
}

void PlayerClock::stop()
{
    if (timer_ != 0)
        ui_->cancel(timer_);
    timer_ = 0;
    stopwatch_.stop();
}

} // namespace brovane::players
