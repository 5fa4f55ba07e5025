/*
 * Draws the zones' key map, one zone's waveform and the clickable preview keys. The two zone views
 * keep their own copy of what they are given, ask Qt for a repaint and hand the drawing to
 * painters shared with the MIDI editor. The preview keys paint themselves and turn mouse events
 * into calls of the `play` callback, with held_ linking a press to its release and to the
 * highlighted key.
 */
#include "app/sampler/ui/sampler_views.h"

#include "app/midi_editor/ui/screen_painters.h"
#include "app/tone_generator/tone_preview_keyboard.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace brovane::sampler {

namespace {

constexpr int firstPreviewKey = 36;
constexpr int lastPreviewKey = 84;

} // namespace

SamplerKeyMapView::SamplerKeyMapView(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(46);
    setMinimumWidth(256);
}

void SamplerKeyMapView::setZones(std::vector<SamplerZone> zones, std::optional<std::size_t> selected)
{
    m_zones = std::move(zones);
    m_selected = selected;
    update();
}

void SamplerKeyMapView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(24, 28, 36));
    midi_editor::ZoneMapPainter map;
    map.selected = m_selected;
    // A zone's bounds may arrive in either order, so each pair is sorted here: keys 72 and 60
    // become 60 to 72.
    for (const SamplerZone& z : m_zones)
        map.zones.push_back({std::min(z.lowKey, z.highKey), std::max(z.lowKey, z.highKey), z.rootKey,
                             std::min(z.lowVelocity, z.highVelocity), std::max(z.lowVelocity, z.highVelocity)});
    map.paint(p, QSizeF(size()));
}

SamplerWaveView::SamplerWaveView(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(90);
}

void SamplerWaveView::setZone(const SamplerZone& zone)
{
    m_zone = zone;
    update();
}

void SamplerWaveView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(24, 28, 36));
    midi_editor::SampleWavePainter{m_zone.frames(), m_zone.loop, m_zone.loopStart, m_zone.loopEnd}.paint(
        p, QSizeF(size()));
}

SamplerPreviewKeys::SamplerPreviewKeys(std::function<void(int, int, bool)> play, QWidget* parent)
    : QWidget(parent), m_play(std::move(play))
{
    setFixedHeight(56);
    setMinimumWidth(400);
}

std::optional<int> SamplerPreviewKeys::noteAt(QPointF point) const
{
    // All 49 keys share the width equally, black ones included, exactly as paintEvent draws them;
    // the two must change together. At 490 pixels a key is 10 wide, so x = 245 gives 36 + 24 = 60,
    // while x = 490 gives 85 and so no note.
    const double keyWidth = width() / static_cast<double>(lastPreviewKey - firstPreviewKey + 1);
    const int note = firstPreviewKey + static_cast<int>(point.x() / keyWidth);
    if (note < firstPreviewKey || note > lastPreviewKey) {
        return std::nullopt;
    }
    return note;
}

void SamplerPreviewKeys::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const double keyWidth = width() / static_cast<double>(lastPreviewKey - firstPreviewKey + 1);
    for (int n = firstPreviewKey; n <= lastPreviewKey; ++n) {
        const QRectF key((n - firstPreviewKey) * keyWidth, 0, keyWidth, height() - 1);
        const bool black = tone_generator::isBlackNote(n);
        QColor colour = black ? QColor(40, 40, 40) : QColor(252, 252, 252);
        if (held_ == n) {
            colour = QColor(255, 190, 90);
        }
        p.fillRect(key, colour);
        p.setPen(QColor(160, 160, 160));
        p.drawRect(key);
    }
}

void SamplerPreviewKeys::mousePressEvent(QMouseEvent* event)
{
    held_ = noteAt(event->position());
    if (held_ && m_play) {
        m_play(*held_, 100, true);
    }
    update();
}

void SamplerPreviewKeys::mouseReleaseEvent(QMouseEvent*)
{
    // The note off goes to the key stored by the press, not the one under the pointer, so dragging
    // away before letting go leaves no note sounding.
    if (held_ && m_play) {
        m_play(*held_, 0, false);
    }
    held_.reset();
    update();
}

} // namespace brovane::sampler
