// The piano roll's canvases: one painter value drawn and repainted when a new value asks for it, and the strip
// under the grid that scrolls it sideways.
#pragma once

#include "app/midi_editor/roll_viewport.h"

#include <QPainter>
#include <QWidget>

#include <optional>
#include <utility>

class QMouseEvent;
class QPaintEvent;
class QScrollBar;

namespace brovane::midi_editor {

// A canvas that draws one painter value and repaints when a new value asks for it.
template <typename Painter> class PainterCanvas : public QWidget {
  public:
    explicit PainterCanvas(QWidget* parent = nullptr) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    void setPainter(Painter painter)
    {
        const bool repaint = !m_painter || painter.shouldRepaint(*m_painter);
        m_painter = std::move(painter);
        if (repaint)
            update();
    }
    const std::optional<Painter>& painter() const { return m_painter; }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (m_painter)
            m_painter->paint(painter, QSizeF(size()));
    }

  private:
    std::optional<Painter> m_painter;
};

// The strip under the grid that scrolls it sideways: a thumb over a faint track.
class RollScrollStrip : public QWidget {
  public:
    RollScrollStrip(QScrollBar* target, QWidget* parent = nullptr);
    std::optional<ScrollThumb> thumb() const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    QScrollBar* m_target;
    double m_lastX = 0;
};

} // namespace brovane::midi_editor
