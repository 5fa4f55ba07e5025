#pragma once
// The harmony panel of the synth window: the active harmony on a three-octave keyboard with a one-line
// description, the switches for harmony, drone, chord mode and building by touch, WRITE HARMONY, and the preset
// list. It lays out and draws HarmonyPanelState and re-renders whenever the play state changes.
#include "app/shell/listeners.h"
#include "app/shell/text_params.h"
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
    QPushButton* m_on = nullptr;
    QLabel* m_name = nullptr;
    QPushButton* m_iso = nullptr;
    QComboBox* m_isoNote = nullptr;
    QPushButton* chord_ = nullptr;
    QPushButton* m_write = nullptr;
    QPushButton* m_build = nullptr;
    QToolButton* m_save = nullptr;
    QToolButton* m_edit = nullptr;
    QToolButton* m_presetsToggle = nullptr;
    QToolButton* m_close = nullptr;
    QLabel* m_info = nullptr;
    std::vector<QLabel*> m_legend;
    MiniKeyboard* m_keyboard = nullptr;
    QScrollArea* m_presets = nullptr;
    QGridLayout* m_tiles = nullptr;
    std::vector<std::string> m_tileNames;
    QLabel* m_presetLine = nullptr;
    shell::Subscription m_playChanged;
    shell::Subscription m_shownChanged;
    shell::Subscription m_languageChanged;
};

} // namespace brovane::synth_model
