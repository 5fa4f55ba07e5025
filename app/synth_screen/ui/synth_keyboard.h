#pragma once
// The five-octave keyboard at the foot of the synth window (C2..C7): each key plays while the pointer holds it;
// it repaints alone when the window says the keys changed.
#include "app/synth_screen/keyboard_controls.h"

#include <QWidget>

#include <map>
#include <optional>

namespace brovane::synth_screen {

class SynthKeyboard final : public QWidget {
  public:
    SynthKeyboard(KeyboardControls& keys, QWidget* parent = nullptr);
    // The note under a point, black keys first; none outside the keys.
    std::optional<int> noteAt(QPointF point) const;
    QRectF keyRect(int note) const;
    int repaints() const { return m_repaints; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    double keyHeight() const;
    void press(int id, QPointF point);
    void release(int id);

    KeyboardControls& keys_;
    shell::Subscription m_keys;
    // Pointer (mouse 0, touch points by id) -> the note it pressed.
    std::map<int, int> held_;
    int m_repaints = 0;
};

} // namespace brovane::synth_screen
