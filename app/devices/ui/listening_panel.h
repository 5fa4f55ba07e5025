#pragma once
// "DËGJIMI NË PC": how loud the program itself plays on this computer (the master output and the metronome's
// click) and which click it plays. These are the program's settings, never the keyboard set's: the panel sits
// beside a style's track strips only because that is where the player listens.
#include "app/shell/page_context.h"

#include <QFrame>

#include <chrono>

class QComboBox;
class QLabel;
class QSlider;

namespace brovane::devices {

inline constexpr std::chrono::milliseconds clickTestGap{350};

class ListeningPanel : public QFrame {
  public:
    ListeningPanel(shell::PageContext& context, QWidget* parent = nullptr);

  private:
    void showFigures();
    void store(const char* key, shell::Json value);
    void playTestClicks();

    shell::PageContext& context_;
    QSlider* m_output = nullptr;
    QSlider* m_metronome = nullptr;
    QLabel* m_outputValue = nullptr;
    QLabel* m_metronomeValue = nullptr;
    QComboBox* m_sound = nullptr;
};

} // namespace brovane::devices
