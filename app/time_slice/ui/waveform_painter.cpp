#include "app/time_slice/ui/waveform_painter.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace brovane::style_ops {

std::vector<int> waveformPeaks(std::span<const std::int16_t> mono, int columns)
{
    std::vector<int> peaks(static_cast<std::size_t>(std::max(columns, 0)), 0);
    const auto frames = static_cast<std::uint64_t>(mono.size());
    const auto count = static_cast<std::uint64_t>(peaks.size());
    for (std::uint64_t j = 0; j < count; ++j) {
        const std::uint64_t from = frames * j / count;
        const std::uint64_t to = std::min(frames, (frames * (j + 1) + count - 1) / count);
        int peak = 0;
        for (std::uint64_t i = from; i < to; ++i) {
            peak = std::max(peak, std::abs(static_cast<int>(mono[i])));
        }
        peaks[j] = peak;
    }
    return peaks;
}

void WaveformPainter::paint(QPainter& painter, double width, double height) const
{
    const int columns = static_cast<int>(std::floor(width));
    const double middle = height / 2.0;
    QColor wave = m_primary;
    wave.setAlphaF(0.7);
    painter.setPen(QPen(wave, 1.0));
    const std::vector<int> peaks = waveformPeaks(m_mono, columns);
    for (int j = 0; j < columns; ++j) {
        const double reach = peaks[static_cast<std::size_t>(j)] / 32768.0 * middle;
        painter.drawLine(QPointF(j + 0.5, middle - reach), QPointF(j + 0.5, middle + reach));
    }
    if (m_mono.empty()) {
        return;
    }
    painter.setPen(QPen(kSliceMarkerColour, 1.5));
    const auto frames = static_cast<double>(m_mono.size());
    for (const std::int64_t point : m_points) {
        const double x = static_cast<double>(point) / frames * width;
        painter.drawLine(QPointF(x, 0.0), QPointF(x, height));
    }
}

} // namespace brovane::style_ops
