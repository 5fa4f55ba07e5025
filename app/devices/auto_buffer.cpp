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
    : m_rate(rate), m_ignoreHeavyScreens(ignoreHeavyScreens)
{
    m_floor = roundUpToStep(std::max(floorSource, 128));
    m_cap = std::max(m_floor, std::min(cap, static_cast<int>(std::lround(rate * 250.0 / 1000.0))));
    m_lightCap = std::max(m_floor, lightCap);
    m_heavyCap = std::max(m_floor, heavyCap);
    for (int c = 0; c < 2; ++c) {
        const auto seeded =
            static_cast<std::int64_t>(std::llround(measuredStallsMs()[static_cast<std::size_t>(c)] * 1000.0));
        m_history[static_cast<std::size_t>(c)][0] = seeded;
        m_history[static_cast<std::size_t>(c)][1] = seeded;
    }
    m_category = shell::heavyScreenOpen() && !m_ignoreHeavyScreens ? 1 : 0;
    m_target = targetFor();
}

int AutoBufferController::framesForStall(std::int64_t us) const
{
    if (us <= 0)
        return m_floor;
    const double frames = std::ceil(static_cast<double>(us) * m_rate / 1'000'000.0 * 1.2);
    return static_cast<int>((static_cast<std::int64_t>(frames) + 127) / step * step);
}

std::int64_t AutoBufferController::secondLongest(int category) const
{
    auto values = m_history[static_cast<std::size_t>(category)];
    std::partial_sort(values.begin(), values.begin() + 2, values.end(), std::greater<>());
    return values[1];
}

int AutoBufferController::targetFor() const
{
    const int upper = std::max(m_floor, std::min(m_cap, categoryCap(m_category)));
    return std::clamp(framesForStall(secondLongest(m_category)), m_floor, upper);
}

void AutoBufferController::recordStall(int category, std::int64_t us)
{
    auto& pair = m_history[static_cast<std::size_t>(category)];
    const std::size_t first = static_cast<std::size_t>(m_window[static_cast<std::size_t>(category)]) * 2;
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
    if (m_ignoreHeavyScreens)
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
    return std::min({m_cap, categoryCap(m_category), 2 * m_floor});
}

int AutoBufferController::update(std::int64_t gapUs, bool underrunNow)
{
    if (gapUs > longestGapUs || gapUs < 0)
        gapUs = 0;
    bool heavyNow = shell::heavyScreenOpen() && !m_ignoreHeavyScreens;
    if (!heavyNow && m_category == 1) {
        m_leaveTime += std::max<std::int64_t>(gapUs, 1000);
        heavyNow = m_leaveTime < leaveDelayUs;
    }
    else {
        m_leaveTime = 0;
    }
    if (heavyNow != (m_category == 1)) {
        m_category = heavyNow ? 1 : 0;
        m_leaveTime = 0;
        m_sinceChange = 0;
        m_target = targetFor();
        if (!heavyNow) {
            gapUs = 0;
            underrunNow = false;
        }
    }
    const auto c = static_cast<std::size_t>(m_category);
    recordStall(m_category, gapUs);
    m_windowTime[c] += gapUs;
    m_sinceChange += gapUs;
    if (m_windowTime[c] > windowUs - 1) {
        m_windowTime[c] = 0;
        m_window[c] = (m_window[c] + 1) % windows;
        const std::size_t first = static_cast<std::size_t>(m_window[c]) * 2;
        m_history[c][first] = 0;
        m_history[c][first + 1] = 0;
        persistLongest(m_category);
    }
    int wanted = targetFor();
    if (underrunNow) {
        const int bump = std::min(m_target + step, bumpCeiling());
        if (wanted < bump) {
            const auto stall = static_cast<std::int64_t>(std::floor((bump - step) * 1'000'000.0 / m_rate / 1.2));
            recordStall(m_category, stall);
            recordStall(m_category, stall);
            wanted = bump;
        }
    }
    if (m_target < wanted) {
        m_target = wanted;
        m_sinceChange = 0;
        persistLongest(m_category);
    }
    else if (wanted < m_target && m_sinceChange > lowerEveryUs) {
        const int drop = std::max((((m_target - wanted) / 4) + 63) / step * step, step);
        m_target = std::max(m_target - drop, wanted);
        m_sinceChange = 0;
    }
    return m_target;
}

} // namespace brovane::devices
