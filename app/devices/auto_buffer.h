#pragma once
// The automatic output buffer: the audio pump on the UI thread reports each gap between its ticks, and the
// controller turns the longest recent stalls into a queue level (frames) that would have survived them. Light
// pages and heavy screens keep separate histories; targets rise at once and fall slowly. The second-longest stall
// of each kind is kept across runs through measuredStallsMs and its save callback. UI thread only.
#include <array>
#include <cstdint>
#include <functional>

namespace brovane::devices {

// [light pages, heavy screens], in milliseconds. The shell loads it from "autoBufferMs" at start.
std::array<double, 2>& measuredStallsMs();
// Called whenever a controller changed measuredStallsMs; the shell's callback writes "autoBufferMs".
void setMeasuredStallsSaveCallback(std::function<void()> callback);

class AutoBufferController {
  public:
    static constexpr int step = 64;
    static constexpr int windows = 6;

    AutoBufferController(int cap, int floorSource, bool ignoreHeavyScreens, int heavyCap, int lightCap, int rate);

    // One pump tick: the gap in microseconds since the previous tick and whether an underrun happened now.
    int update(std::int64_t gapUs, bool underrunNow);
    int targetFor() const;
    int framesForStall(std::int64_t us) const;
    std::int64_t secondLongest(int category) const;
    void recordStall(int category, std::int64_t us);
    void persistLongest(int category);

    int target() const { return m_target; }
    int rate() const { return m_rate; }
    int category() const { return m_category; }
    int floorFrames() const { return m_floor; }
    int cap() const { return m_cap; }

  private:
    int categoryCap(int category) const { return category == 1 ? m_heavyCap : m_lightCap; }
    int bumpCeiling() const;

    int m_rate;
    int m_floor;
    int m_cap;
    int m_lightCap;
    int m_heavyCap;
    bool m_ignoreHeavyScreens;
    int m_category = 0;
    std::array<std::array<std::int64_t, 2 * windows>, 2> m_history{};
    std::array<int, 2> m_window{};
    std::array<std::int64_t, 2> m_windowTime{};
    std::int64_t m_sinceChange = 0;
    std::int64_t m_leaveTime = 0;
    int m_target = 0;
};

} // namespace brovane::devices
