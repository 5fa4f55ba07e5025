// The piano roll's canvases and its scroll strip.
#include "app/midi_editor/ui/roll_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace brovane::midi_editor {

// The strip keeps a bare pointer to the scroll bar and does not own it, so the bar must outlive
// the strip: painting and both mouse handlers read it.
RollScrollStrip::RollScrollStrip(QScrollBar* target, QWidget* parent) : QWidget(parent), m_target(target)
{
    setObjectName("rollHBar");
    setFixedHeight(14);
    connect(target, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    // A range change can alter the thumb while the value stays the same, so it needs its own
    // repaint.
    connect(target, &QScrollBar::rangeChanged, this, qOverload<>(&QWidget::update));
}

std::optional<ScrollThumb> RollScrollStrip::thumb() const
{
    return scrollThumb(width(), m_target->pageStep(), m_target->maximum(), m_target->value());
}

void RollScrollStrip::paintEvent(QPaintEvent*)
{
    const std::optional<ScrollThumb> t = thumb();
    if (!t)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 24));
    painter.drawRoundedRect(QRectF(0, 3, width(), 8), 4, 4);
    painter.setBrush(QColor(0x8A, 0x90, 0x9B));
    painter.drawRoundedRect(QRectF(t->start, 1, t->length, 12), 5, 5);
}

void RollScrollStrip::mousePressEvent(QMouseEvent* event)
{
    // Stored even when there is no thumb, so the first move of a drag is measured from the press.
    m_lastX = event->position().x();
    if (const std::optional<ScrollThumb> t = thumb())
        m_target->setValue(static_cast<int>(std::lround(scrollOffsetAfterPress(*t, m_target->maximum(), m_lastX))));
}

void RollScrollStrip::mouseMoveEvent(QMouseEvent* event)
{
    const double x = event->position().x();
    // Each move applies only the distance since the last event to the bar's current value, which
    // is why m_lastX advances below on every move.
    if (const std::optional<ScrollThumb> t = thumb())
        m_target->setValue(static_cast<int>(
            std::lround(scrollOffsetAfterDrag(*t, m_target->maximum(), m_target->value(), x - m_lastX))));
    m_lastX = x;
}

} // namespace brovane::midi_editor
