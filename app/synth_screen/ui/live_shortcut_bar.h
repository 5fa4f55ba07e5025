#pragma once
// The live page's bottom row of large buttons: ISO, TERCA with its scan and HOLD, the transposition with its two
// press buttons and the value box, SCALA with its scan and HOLD. Built once and kept in step with the state in
// place, so a held transposition button survives the change its press makes.
#include "app/synth_screen/live_controls.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace brovane::synth_screen {

// A transposition button: it answers raw pointer events (press, release, and a press that ends without a release:
// a lost grab, a hidden or deactivated window), never taps.
class TransposeButton final : public QWidget {
  public:
    TransposeButton(LiveControls& live, const char* key, int step, QWidget* parent = nullptr);
    bool held() const { return held_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void cancel();
    LiveControls& live_;
    int m_step;
    bool held_ = false;
};

class LiveShortcutBar final : public QWidget {
  public:
    explicit LiveShortcutBar(LiveControls& live, QWidget* parent = nullptr);
    void refresh();
    int refreshes() const { return m_refreshes; }

  private:
    LiveControls& live_;
    shell::Subscription changes_;
    QPushButton* m_iso = nullptr;
    QPushButton* m_terca = nullptr;
    QPushButton* m_tercaScan = nullptr;
    QPushButton* m_tercaHold = nullptr;
    QPushButton* m_transZero = nullptr;
    QLabel* m_transValue = nullptr;
    QPushButton* m_scala = nullptr;
    QPushButton* m_scalaScan = nullptr;
    QPushButton* m_scalaHold = nullptr;
    TransposeButton* m_down = nullptr;
    TransposeButton* m_up = nullptr;
    int m_refreshes = 0;
};

} // namespace brovane::synth_screen
