#pragma once
// The harmony panel of the synth window: the active harmony on a three-octave keyboard with a one-line
// description, the switches for harmony, drone, chord mode and building by touch, WRITE HARMONY, and the preset
// list. It lays out and draws HarmonyPanelState and re-renders whenever the play state changes.
#include "app/shell/listeners.h"
#include "app/shell/translate.h"
#include "app/synth_model/harmony_panel_state.h"

#include <QFrame>

#include <string>
#include <vector>

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace brovane::synth_model {

class MiniKeyboard;

class HarmonyPanel : public QFrame {
  public:
    HarmonyPanel(HarmonyPanelState& state, shell::Translator& translator, QWidget* parent = nullptr);

  private:
    void render();
    void renderPresets();
    QPushButton* addSwitch(const char* key, const QString& title);
    QToolButton* addIconButton(const char* key, const QIcon& icon);

    HarmonyPanelState& state_;
    shell::Translator& translator_;
    QPushButton* on_ = nullptr;
    QLabel* name_ = nullptr;
    QPushButton* iso_ = nullptr;
    QComboBox* isoNote_ = nullptr;
    QPushButton* chord_ = nullptr;
    QPushButton* write_ = nullptr;
    QPushButton* build_ = nullptr;
    QToolButton* save_ = nullptr;
    QToolButton* edit_ = nullptr;
    QToolButton* presetsToggle_ = nullptr;
    QToolButton* close_ = nullptr;
    QLabel* info_ = nullptr;
    std::vector<QLabel*> legend_;
    MiniKeyboard* keyboard_ = nullptr;
    QScrollArea* presets_ = nullptr;
    QGridLayout* tiles_ = nullptr;
    std::vector<std::string> tileNames_;
    QLabel* presetLine_ = nullptr;
    shell::Subscription playChanged_;
    shell::Subscription shownChanged_;
    shell::Subscription languageChanged_;
};

} // namespace brovane::synth_model
