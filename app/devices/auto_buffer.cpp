#include "app/devices/auto_buffer.h"

#include "app/shell/heavy_screen.h"

#include <algorithm>
#include <cmath>

namespace brovane::devices {
namespace {

std::function<void()>& saveCallback()
{
    static std::function<void()> callback;
    return callback;
}

constexpr std::int64_t longestGapUs = 250'000;
constexpr std::int64_t windowUs = 10'000'000;
constexpr std::int64_t leaveDelayUs = 500'000;
constexpr std::int64_t lowerEveryUs = 1'000'000;

int roundUpToStep(int frames)
{
    return (frames + AutoBufferController::step - 1) / AutoBufferController::step * AutoBufferController::step;
}

} // namespace

std::array<double, 2>& measuredStallsMs()
{
    static std::array<double, 2> stalls{0.0, 0.0};
    return stalls;
}

void setMeasuredStallsSaveCallback(std::function<void()> callback)
{
    saveCallback() = std::move(callback);
}

AutoBufferController::AutoBufferController(int cap, int floorSource, bool ignoreHeavyScreens, int heavyCap,
                                           int lightCap, int rate)
    : rate_(rate), ignoreHeavyScreens_(ignoreHeavyScreens)
{
    floor_ = roundUpToStep(std::max(floorSource, 128));
    cap_ = std::max(floor_, std::min(cap, static_cast<int>(std::lround(rate * 250.0 / 1000.0))));
    lightCap_ = std::max(floor_, lightCap);
    heavyCap_ = std::max(floor_, heavyCap);
    for (int c = 0; c < 2; ++c) {
        const auto seeded =
            static_cast<std::int64_t>(std::llround(measuredStallsMs()[static_cast<std::size_t>(c)] * 1000.0));
        history_[static_cast<std::size_t>(c)][0] = seeded;
        history_[static_cast<std::size_t>(c)][1] = seeded;
    }
    category_ = shell::heavyScreenOpen() && !ignoreHeavyScreens_ ? 1 : 0;
    target_ = targetFor();
}

int AutoBufferController::framesForStall(std::int64_t us) const
{
    if (us <= 0)
        return floor_;
    const double frames = std::ceil(static_cast<double>(us) * rate_ / 1'000'000.0 * 1.2);
    return static_cast<int>((static_cast<std::int64_t>(frames) + 127) / step * step);
}

std::int64_t AutoBufferController::secondLongest(int category) const
{
    auto values = history_[static_cast<std::size_t>(category)];
    std::partial_sort(values.begin(), values.begin() + 2, values.end(), std::greater<>());
    return values[1];
}

int AutoBufferController::targetFor() const
{
    const int upper = std::max(floor_, std::min(cap_, categoryCap(category_)));
    return std::clamp(framesForStall(secondLongest(category_)), floor_, upper);
}

void AutoBufferController::recordStall(int category, std::int64_t us)
{
    auto& pair = history_[static_cast<std::size_t>(category)];
    const std::size_t first = static_cast<std::size_t>(window_[static_cast<std::size_t>(category)]) * 2;
    if (us > pair[first]) {
        pair[first + 1] = pair[first];
        pair[first] = us;
    }
    else if (us > pair[first + 1]) {
        pair[first + 1] = us;
    }
}

void AutoBufferController::persistLongest(int category)
{
    if (ignoreHeavyScreens_)
        return;
    const double ms = static_cast<double>(secondLongest(category)) / 1000.0;
    double& stored = measuredStallsMs()[static_cast<std::size_t>(category)];
    if (std::abs(ms - stored) >= 2.0) {
        stored = ms;
        if (saveCallback())
            saveCallback()();
    }
}

int AutoBufferController::bumpCeiling() const
{
    return std::min({cap_, categoryCap(category_), 2 * floor_});
}

int AutoBufferController::update(std::int64_t gapUs, bool underrunNow)
{
    if (gapUs > longestGapUs || gapUs < 0)
        gapUs = 0;
    bool heavyNow = shell::heavyScreenOpen() && !ignoreHeavyScreens_;
    if (!heavyNow && category_ == 1) {
        leaveTime_ += std::max<std::int64_t>(gapUs, 1000);
        heavyNow = leaveTime_ < leaveDelayUs;
    }
    else {
        leaveTime_ = 0;
    }
    if (heavyNow != (category_ == 1)) {
        category_ = heavyNow ? 1 : 0;
        leaveTime_ = 0;
        sinceChange_ = 0;
        target_ = targetFor();
        if (!heavyNow) {
            gapUs = 0;
            underrunNow = false;
        }
    }
    const auto c = static_cast<std::size_t>(category_);
    recordStall(category_, gapUs);
    windowTime_[c] += gapUs;
    sinceChange_ += gapUs;
    if (windowTime_[c] > windowUs - 1) {
        windowTime_[c] = 0;
        window_[c] = (window_[c] + 1) % windows;
        const std::size_t first = static_cast<std::size_t>(window_[c]) * 2;
        history_[c][first] = 0;
        history_[c][first + 1] = 0;
        persistLongest(category_);
    }
    int wanted = targetFor();
    if (underrunNow) {
        const int bump = std::min(target_ + step, bumpCeiling());
        if (wanted < bump) {
            const auto stall = static_cast<std::int64_t>(std::floor((bump - step) * 1'000'000.0 / rate_ / 1.2));
            recordStall(category_, stall);
            recordStall(category_, stall);
            wanted = bump;
        }
    }
    if (target_ < wanted) {
        target_ = wanted;
        sinceChange_ = 0;
        persistLongest(category_);
    }
    else if (wanted < target_ && sinceChange_ > lowerEveryUs) {
        const int drop = std::max((((target_ - wanted) / 4) + 63) / step * step, step);
        target_ = std::max(target_ - drop, wanted);
        sinceChange_ = 0;
    }
    return target_;
}

} // namespace brovane::devices
