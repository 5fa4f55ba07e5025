/*
 * Does the arithmetic of the stems timeline: time labels, the mapping between frames and pixels,
 * the scrolling that follows playback, the grid spacing and the stacked stem heights of one pixel
 * column. TimelineWindow's frame count, zoom and start decide which frames are visible, and
 * followedStart and laneColumn build on that. Nothing here changes the player or the window;
 * callers get values back.
 */
#include "app/stems/stems_timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brovane::stems {

std::string formatMinSecTenths(double seconds)
{
    // Written as a negation so that NaN becomes 0 as well as negative times.
    if (!(seconds > 0.0))
        seconds = 0.0;
    const auto minutes = static_cast<long long>(seconds / 60.0);
    const double rest = seconds - static_cast<double>(minutes) * 60.0;
    // 65.25 s is 1 minute with 5.25 left, so 5 whole seconds and 2 tenths: "1:05.2". The caps of
    // 59 and 9 stop rounding from printing a 60 or a second digit of tenths.
    const auto whole = std::min(static_cast<int>(rest), 59);
    // A small tolerance keeps 5.0 from showing as 0:04.9 after the float arithmetic.
    const auto tenths = std::min(static_cast<int>((rest - whole) * 10.0 + 1e-9), 9);
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02d.%d", minutes, whole, tenths);
    return text;
}

std::string formatGridLabel(double seconds)
{
    std::string text = formatMinSecTenths(seconds);
    // Tenths are a single digit, so the last two characters are the point and that digit.
    return text.substr(0, text.size() - 2);
}

double TimelineWindow::visibleFrames() const
{
    return static_cast<double>(std::max<std::int64_t>(frameCount, 0)) / std::clamp(zoom, 1.0, 40.0);
}

double TimelineWindow::maxStart() const
{
    return std::max(static_cast<double>(frameCount) - visibleFrames(), 0.0);
}

double TimelineWindow::x(double frame, double width) const
{
    const double visible = visibleFrames();
    return visible > 0.0 ? (frame - start) / visible * width : 0.0;
}

std::int64_t TimelineWindow::frameAtX(double xPixel, double width) const
{
    if (!(width > 0.0))
        return 0;
    const double frame = std::round(start + xPixel / width * visibleFrames());
    return static_cast<std::int64_t>(
        std::clamp(frame, 0.0, static_cast<double>(std::max<std::int64_t>(frameCount, 0))));
}

double followedStart(const TimelineWindow& window, bool playing, std::int64_t position)
{
    double start = window.start;
    const double visible = window.visibleFrames();
    const auto p = static_cast<double>(position);
    // With 1000 frames visible from 0, position 921 passes the 920 mark and the start moves to
    // 821, putting the position a tenth of the way in.
    if (playing && window.zoom > 1.0 && (p < start || p > start + 0.92 * visible))
        start = p - 0.1 * visible;
    return std::clamp(start, 0.0, window.maxStart());
}

int chordLaneHeight(bool scanned, bool diagrams)
{
    if (!scanned)
        return 0;
    return diagrams ? 64 : 28;
}

double gridStep(double visibleSeconds, double width)
{
    // Takes the smallest step whose lines lie more than 70 pixels apart. For 60 s over 700 pixels
    // the limit is 10 lines: 5 s gives 12, 10 s gives 6, so 10 s is chosen.
    for (double step : {0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0})
        if (visibleSeconds / step < width / 70.0)
            return step;
    return 120.0;
}

std::vector<LaneSlice> laneColumn(const StemsPlayer& player, const TimelineWindow& window, double width, int column,
                                  double radius)
{
    std::vector<LaneSlice> slices;
    if (!(width > 0.0))
        return slices;
    const double visible = window.visibleFrames();
    // Peaks cover 256 frames each. Both ends are rounded down and included, so neighbouring
    // columns may share a bin but none between them is skipped.
    const auto firstBin = static_cast<std::int64_t>(std::floor((column / width * visible + window.start) / 256.0));
    const auto lastBin = static_cast<std::int64_t>(std::floor(((column + 1) / width * visible + window.start) / 256.0));
    std::vector<std::pair<std::size_t, double>> heights;
    double sum = 0.0;
    const auto& stems = player.stems();
    for (std::size_t i = 0; i < stems.size(); ++i) {
        const StemTrack& stem = stems[i];
        if (!player.isStemAudible(stem) || !(stem.level > 0.0))
            continue;
        float peak = 0.0f;
        const auto bins = static_cast<std::int64_t>(stem.peaks.size());
        for (std::int64_t b = std::max<std::int64_t>(firstBin, 0); b <= lastBin && b < bins; ++b)
            peak = std::max(peak, stem.peaks[static_cast<std::size_t>(b)]);
        const double a = peak * stem.level;
        if (a > 0.0) {
            heights.emplace_back(i, a);
            sum += a;
        }
    }
    if (!(sum > 0.0))
        return slices;
    // Scales the stack to at most the radius: peaks 0.9 and 0.6 sum to 1.5, so with radius 30 they
    // become 18 and 12. A sum up to 1 is not scaled.
    const double d = std::min(sum, 1.0);
    double y = 0.0;
    for (const auto& [track, a] : heights) {
        const double h = d / sum * a * radius;
        slices.push_back({track, y, h});
        y += h;
    }
    return slices;
}

} // namespace brovane::stems
