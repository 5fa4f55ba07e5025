// The picture of a loop: per pixel column the loudest sample of the frames it covers, drawn as a line around the
// middle, and every cut point as a full-height marker.
#pragma once

#include <QColor>

#include <cstdint>
#include <span>
#include <vector>

class QPainter;

namespace brovane::style_ops {

// The slice markers' amber, also the colour of the dialog's note.
inline const QColor kSliceMarkerColour{0xFF, 0xB3, 0x00};

// Per column j of `columns`, the largest absolute value of the frames from floor(F*j/columns) up to
// ceil(F*(j+1)/columns) (at most F): 0..32768.
std::vector<int> waveformPeaks(std::span<const std::int16_t> mono, int columns);

class WaveformPainter {
  public:
    WaveformPainter(std::span<const std::int16_t> mono, std::span<const std::int64_t> points, QColor primary)
        : m_mono(mono), m_points(points), m_primary(primary)
    {
    }
    // Onto a canvas w wide and h high from the painter's origin.
    void paint(QPainter& painter, double width, double height) const;
    // Another loop or another list of cut points; the same ones again need no new picture.
    bool shouldRepaint(const WaveformPainter& old) const
    {
        return m_mono.data() != old.m_mono.data() || m_mono.size() != old.m_mono.size() ||
               m_points.data() != old.m_points.data() || m_points.size() != old.m_points.size();
    }

  private:
    std::span<const std::int16_t> m_mono;
    std::span<const std::int64_t> m_points;
    QColor m_primary;
};

} // namespace brovane::style_ops
