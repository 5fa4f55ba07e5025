/*
 * Turns envelope, wave, glide, zone and sample values into QPainter shapes scaled to the canvas
 * size given with the call. A paint call reads the painter's own fields and keeps nothing between
 * calls, so the same fields and size give the same picture. The drawing code saves the QPainter
 * before it touches pen, brush or hints and restores it at the end, so these settings do not leak
 * into what is drawn next. Screen y grows downward, so a larger value is drawn by taking more from
 * the height.
 */
#include "app/midi_editor/ui/screen_painters.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace brovane::midi_editor {

namespace {

// Takes a pitch class 0..11, not a pitch: 61 would give false although it is a black key, so the
// caller reduces with % 12 first.
bool isBlackPitchClass(int pc)
{
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

QPen amberPen(double width)
{
    QPen pen(screen_colours::amber, width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

} // namespace

// --- envelope ---

std::vector<double> EnvelopePainter::segmentWidths(double width) const
{
    // Logarithmic, so that a long release does not squeeze a short attack out of sight.
    const std::vector<double> weights{std::log(20 * std::max(0.0, attack) + 1), std::log(20 * std::max(0.0, decay) + 1),
                                      std::log(13.0), std::log(20 * std::max(0.0, release) + 1)};
    // The hold's fixed weight, ln 13 or about 2.56, keeps the total above zero, so the division
    // below is defined even when the three times are 0; the hold then takes the whole width.
    double total = 0;
    for (double w : weights)
        total += w;
    // Each part gets its share of the width: attack 1 with decay and release 0 weighs 3.04 against
    // the hold's 2.56, so on 100 pixels the attack takes about 54 and the hold 46.
    std::vector<double> widths;
    for (double w : weights)
        widths.push_back(w / total * width);
    return widths;
}

void EnvelopePainter::paint(QPainter& painter, QSizeF size) const
{
    const double w = size.width();
    const double h = size.height();
    const std::vector<double> widths = segmentWidths(w);
    // Full level lies 2 pixels below the top edge, which leaves room for the stroke: at height 102
    // a sustain of 0.5 is drawn at y 52.
    const double level = h - std::clamp(sustain, 0.0, 1.0) * (h - 2);
    QPainterPath path(QPointF(0, h));
    path.lineTo(widths[0], 2);
    path.lineTo(widths[0] + widths[1], level);
    path.lineTo(widths[0] + widths[1] + widths[2], level);
    // Ends at w itself instead of the sum of the widths, so rounding cannot leave the release
    // short of the right edge.
    path.lineTo(w, h);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(amberPen(2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

bool EnvelopePainter::shouldRepaint(const EnvelopePainter& old) const
{
    return attack != old.attack || decay != old.decay || sustain != old.sustain || release != old.release;
}

// --- oscillator wave ---

void WaveThumbnailPainter::paint(QPainter& painter, QSizeF size) const
{
    const double w = size.width();
    const double h = size.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor grey(Qt::gray);
    grey.setAlphaF(0.4f);
    painter.setPen(QPen(grey, 1));
    painter.drawLine(QPointF(0, h / 2), QPointF(w, h / 2));
    const std::vector<double> none;
    // A missing wave is handled as an empty one, which leaves just the zero line; both arms are
    // const lvalues, so no samples are copied.
    const std::vector<double>& s = samples ? *samples : none;
    if (!s.empty()) {
        // The wave is scaled to its own peak, which reaches 90% of the half height; the floor of
        // 0.001 keeps a silent wave from dividing by zero.
        double peak = 0.001;
        for (double v : s)
            peak = std::max(peak, std::abs(v));
        QPolygonF line;
        // At least 1, so that a single sample is drawn at x 0 instead of dividing by zero.
        const double last = static_cast<double>(std::max<std::size_t>(1, s.size() - 1));
        for (std::size_t i = 0; i < s.size(); ++i)
            line << QPointF(static_cast<double>(i) / last * w, h / 2 - s[i] / peak * (h / 2) * 0.9);
        painter.setPen(amberPen(2));
        painter.drawPolyline(line);
    }
    painter.restore();
}

// --- glide curve ---

void GlideCurvePainter::paint(QPainter& painter, QSizeF size) const
{
    const double w = size.width();
    const double h = size.height();
    const double t = topMargin(h);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!thumbnail) {
        QColor guide(Qt::white);
        guide.setAlphaF(0.24f);
        painter.setPen(QPen(guide, 1));
        painter.drawLine(QPointF(0, t), QPointF(w, t));
        painter.drawLine(QPointF(0, h), QPointF(w, h));
        if (scoop > 0) {
            painter.setPen(QPen(screen_colours::scoop, 2));
            // The scoop mark starts lower the larger the setting: at height 100 the margin is 18,
            // so 300 or more starts at y 50.8, and 30 or less at about 21.3, which keeps a small
            // scoop visible.
            painter.drawLine(QPointF(0.86 * w, std::clamp(scoop / 300, 0.1, 1.0) * (h - t) * 0.4 + t), QPointF(w, t));
        }
    }
    if (points.size() >= 2) {
        QPainterPath path(QPointF(0, h));
        const double last = static_cast<double>(points.size() - 1);
        // The path starts at the bottom left whatever points[0] holds. Value 1 lands on the upper
        // guide and the clamp leaves room for overshoot: at height 100 with margin 18, 1.2 is
        // drawn at y 1.6.
        for (std::size_t i = 1; i < points.size(); ++i)
            path.lineTo(static_cast<double>(i) / last * w, h - std::clamp(points[i], -0.2, 1.4) * (h - t));
        painter.setPen(amberPen(thumbnail ? 1.5 : 2.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.restore();
}

// --- sampler ---

QRectF ZoneMapPainter::zoneRect(const ZoneBox& zone, QSizeF size)
{
    const double key = size.width() / 128;
    // The lowest 14 pixels stay free for the 12-pixel key strip and a gap of 2.
    const double span = size.height() - 14;
    const double top = (1 - zone.highVelocity / 127.0) * span;
    // Velocity 127 is at the top, so the high velocity gives the upper edge: at height 141,
    // 64..127 covers y 0 to 63. A range of one velocity still gets 2 pixels.
    const double bottom = std::max(top + 2, (1 - zone.lowVelocity / 127.0) * span);
    // The key range is inclusive, so a zone with lowKey equal to highKey is one key wide.
    return QRectF(QPointF(zone.lowKey * key, top), QPointF((zone.highKey + 1) * key, bottom));
}

QColor ZoneMapPainter::zoneColour(std::size_t index, bool selected)
{
    // 47 and 360 share no factor, so hues repeat only after 360 zones and neighbours differ
    // clearly: indices 0, 1 and 8 give 0, 47 and 16 degrees.
    QColor colour = QColor::fromHsvF(static_cast<float>((47 * index) % 360) / 360.0f, 0.55f, 0.85f);
    colour.setAlphaF(selected ? 0.95f : 0.55f);
    return colour;
}

void ZoneMapPainter::paint(QPainter& painter, QSizeF size) const
{
    const double w = size.width();
    const double h = size.height();
    const double key = w / 128;
    painter.save();
    QColor black(Qt::black);
    black.setAlphaF(0.867f);
    // Filled before antialiasing is switched on, so keys of fractional width do not blend at their
    // shared edges.
    for (int k = 0; k < 128; ++k)
        painter.fillRect(QRectF(k * key, h - 12, key, 12), isBlackPitchClass(k % 12) ? black : QColor(Qt::white));
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t j = 0; j < zones.size(); ++j) {
        const bool chosen = selected == j;
        const QRectF box = zoneRect(zones[j], size);
        painter.fillRect(box, zoneColour(j, chosen));
        if (chosen) {
            painter.setPen(QPen(Qt::white, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(box);
        }
        // Clears the outline pen a chosen zone leaves behind, or its root dot would get a white
        // rim.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xFF, 0x52, 0x52));
        painter.drawEllipse(QPointF((zones[j].rootKey + 0.5) * key, h - 6), 2.5, 2.5);
    }
    painter.restore();
}

void SampleWavePainter::paint(QPainter& painter, QSizeF size) const
{
    const std::size_t n = samples.size();
    const auto columns = static_cast<std::size_t>(std::max(0.0, std::floor(size.width())));
    if (n <= 1 || columns == 0)
        return;
    const double w = size.width();
    const double h = size.height();
    painter.save();
    painter.setPen(QPen(screen_colours::amber, 1));
    for (std::size_t j = 0; j < columns; ++j) {
        // The start rounds down and the end rounds up, so a column is not left empty when there
        // are more columns than samples. With 10 samples in 4 columns, column 1 covers samples 2
        // to 4.
        const std::size_t from = n * j / columns;
        const std::size_t to = std::min((n * (j + 1) + columns - 1) / columns, n);
        // Starting from 0 makes the line reach the centre even where the column's samples lie on
        // one side of it.
        int hi = 0;
        int lo = 0;
        for (std::size_t i = from; i < to; ++i) {
            hi = std::max<int>(hi, samples[i]);
            lo = std::min<int>(lo, samples[i]);
        }
        const auto x = static_cast<double>(j);
        painter.drawLine(QPointF(x, h / 2 - hi / 32768.0 * h / 2), QPointF(x, h / 2 - lo / 32768.0 * h / 2));
    }
    if (loopOn) {
        const double x0 = static_cast<double>(loopStart) / static_cast<double>(n) * w;
        const double x1 = static_cast<double>(loopEnd) / static_cast<double>(n) * w;
        const QColor green(0xB2, 0xFF, 0x59);
        QColor shade = green;
        shade.setAlphaF(0.12f);
        painter.fillRect(QRectF(QPointF(x0, 0), QPointF(x1, h)), shade);
        painter.setPen(QPen(green, 1.5));
        painter.drawLine(QPointF(x0, 0), QPointF(x0, h));
        painter.drawLine(QPointF(x1, 0), QPointF(x1, h));
    }
    painter.restore();
}

// --- stems ---

void paintOctaveKeys(QPainter& painter, const QRectF& area, const std::set<int>& lit, std::optional<int> root)
{
    static constexpr int whites[] = {0, 2, 4, 5, 7, 9, 11};
    static constexpr int blacks[] = {1, 3, 6, 8, 10};
    static constexpr double blackAt[] = {0.65, 1.75, 3.6, 4.7, 5.75};
    const double k = area.width() / 7;
    painter.save();
    for (int j = 0; j < 7; ++j) {
        const int pc = whites[j];
        const QColor colour = root == pc         ? screen_colours::amber
                              : lit.contains(pc) ? QColor(0xF6, 0xC3, 0x5A)
                                                 : QColor(0xF2, 0xEE, 0xE6);
        painter.fillRect(QRectF(area.left() + j * k, area.top(), k - 1, area.height()), colour);
    }
    // Drawn after the white keys because the black ones overlap them; blackAt gives left edges in
    // white-key widths.
    for (int j = 0; j < 5; ++j) {
        const int pc = blacks[j];
        const QColor colour = root == pc         ? QColor(0xB8, 0x74, 0x1A)
                              : lit.contains(pc) ? screen_colours::amber
                                                 : QColor(0x15, 0x17, 0x1A);
        painter.fillRect(QRectF(area.left() + blackAt[j] * k, area.top(), 0.65 * k, 0.6 * area.height()), colour);
    }
    painter.restore();
}

void layoutCanvasText(QPainter& painter, const QString& text, QPointF at, const QColor& colour, double size, bool bold)
{
    QFont font = painter.font();
    // Rounded and held at 1 or more, since QFont does not accept a pixel size of 0.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    QTextLayout layout(text, font);
    layout.setTextOption(QTextOption(Qt::AlignLeft));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setPosition(QPointF(0, 0));
    layout.endLayout();
    painter.save();
    painter.setPen(colour);
    layout.draw(&painter, at);
    painter.restore();
}

} // namespace brovane::midi_editor
