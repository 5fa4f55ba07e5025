// The stems timeline (the stems as stacked, mirrored waveform lanes under the time ruler and the chord lane, with
// the A-B loop and the playhead; a tap seeks, a horizontal drag marks the loop, the wheel scrolls) and the transport
// bar below it. Both read the page state at every paint or render and keep nothing of their own.
#pragma once

#include "app/stems/stems_page_state.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPainter;
class QPushButton;
class QSlider;

namespace brovane::stems {

class StemsTimelinePainter {
  public:
    StemsTimelinePainter(StemsPageState& state, bool dark) : m_state(state), m_dark(dark) {}
    void paint(QPainter& painter, QSizeF size);

  private:
    StemsPageState& m_state;
    bool m_dark;
};

class StemsTimeline : public QWidget {
  public:
    StemsTimeline(StemsPageState& state, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    StemsPageState& m_state;
    double m_pressX = 0.0;
    bool m_pressed = false;
    bool m_dragging = false;
};

// The timeline view (key "stemsWave"), taking the whole space it is given.
StemsTimeline* buildStemsTimeline(StemsPageState& state, QWidget* parent);

class StemsTransport : public QWidget {
  public:
    StemsTransport(StemsPageState& state, QWidget* parent);
    void render();

  private:
    StemsPageState& m_state;
    QPushButton* m_play = nullptr;
    QPushButton* m_stop = nullptr;
    QLabel* m_time = nullptr;
    QSlider* m_seek = nullptr;
    QPushButton* m_loop = nullptr;
    QPushButton* m_a = nullptr;
    QPushButton* m_b = nullptr;
    QLabel* m_speedText = nullptr;
    QSlider* m_speed = nullptr;
    QLabel* m_masterText = nullptr;
    QSlider* m_master = nullptr;
    QPushButton* m_withInput = nullptr;
    QComboBox* m_input = nullptr;
    QPushButton* m_record = nullptr;
};

// The transport bar: play, stop, time, seek, loop and its points, speed, master, the input choice and record.
StemsTransport* buildStemsTransport(StemsPageState& state, QWidget* parent);

} // namespace brovane::stems
