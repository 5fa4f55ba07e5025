#pragma once
// The arithmetic of the stems timeline, apart from its painting: the time text, the mapping between pixels and
// frames, the window that follows the playhead, the time grid and the stacked lanes of one pixel column.

#include "app/stems/stems_player.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brovane::stems {

// m:ss.d with the tenths cut, not rounded: 75.36 is "1:15.3", 59.96 is "0:59.9". Negative or not-a-number input
// counts as 0.
std::string formatMinSecTenths(double seconds);
// formatMinSecTenths without its tenths: the grid's labels.
std::string formatGridLabel(double seconds);

struct TimelineWindow {
    std::int64_t frameCount = 0;
    double zoom = 1.0;
    double start = 0.0; // first frame shown

    double visibleFrames() const;
    double maxStart() const;
    // The pixel of `frame` in a view `width` wide.
    double x(double frame, double width) const;
    // round(start + x / width * visibleFrames), clamped to 0..frameCount; 0 in a view of no width.
    std::int64_t frameAtX(double xPixel, double width) const;
};

// The window's start after the playhead was followed (zoomed in and playing only) and clamped to 0..maxStart.
double followedStart(const TimelineWindow& window, bool playing, std::int64_t position);

// 0 without a scan, 28 with one, 64 with one and its keyboard diagrams.
int chordLaneHeight(bool scanned, bool diagrams);
inline constexpr int rulerHeight = 18;

// The first of 0.5, 1, 2, 5, 10, 15, 30 and 60 seconds that keeps 70 pixels between lines, else 120.
double gridStep(double visibleSeconds, double width);

// One stem's share of a pixel column: its height from the centre line outwards, stacked after those before it.
struct LaneSlice {
    std::size_t track;
    double offset; // from the centre line to the slice's inner edge
    double height;
};
// The lanes of pixel column `column` with half-height `radius`: the audible stems above level 0, in player order,
// sharing at most the full height in proportion to their peaks times their levels.
std::vector<LaneSlice> laneColumn(const StemsPlayer& player, const TimelineWindow& window, double width, int column,
                                  double radius);

} // namespace brovane::stems
