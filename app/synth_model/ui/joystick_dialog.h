#pragma once
// The joystick and aftertouch dialog: the bend directions of X, the effect and depth of the lever forwards, the
// lever backwards and aftertouch, and the vibrato rate, vibrato delay and bend smoothing. It edits its own copy;
// "Përdor" hands that back, "Anulo" nothing.
#include "app/synth_model/joystick_dialog_state.h"
#include "app/synth_model/ui/controller_target_picker.h"

#include <QDialog>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QSlider;

namespace brovane::synth_model {

class JoystickDialog final : public QDialog {
  public:
    JoystickDialog(const synth_engine::JoystickSettings& settings, const shell::Translator& translator,
                   QWidget* parent = nullptr);
    JoystickDialogState& state() { return state_; }

  private:
    struct Card {
        std::string prefix;
        synth_engine::ParsedText<synth_engine::LeverMode, synth_engine::leverModeOf> synth_engine::JoystickSettings::*
            mode;
        int synth_engine::JoystickSettings::*depth;
        QLabel* icon = nullptr;
        QComboBox* choice = nullptr;
        QWidget* depthRow = nullptr;
        QSlider* slider = nullptr;
        QLabel* value = nullptr;
    };
    QWidget* buildDirectionCard(Card& card, const char* title, QWidget* parent);
    void show();

    const shell::Translator& translator_;
    JoystickDialogState state_;
    shell::Subscription changes_;
    ControllerTargetPicker* m_picker = nullptr;
    std::vector<Card> m_cards;
    QSlider* m_rate = nullptr;
    QSlider* m_delay = nullptr;
    QSlider* m_smooth = nullptr;
    QLabel* m_rateValue = nullptr;
    QLabel* m_delayValue = nullptr;
    QLabel* m_smoothValue = nullptr;
};

// Runs the dialog modally over `parent`: the edited settings, or none when it was cancelled.
std::optional<synth_engine::JoystickSettings> showJoystickDialog(const synth_engine::JoystickSettings& settings,
                                                                 const shell::Translator& translator, QWidget* parent);
// The bend editor's opener of the dialog, over `parent`.
ControllerTargetPicker::OpenJoystick joystickDialogOpener(const shell::Translator& translator, QWidget* parent);

} // namespace brovane::synth_model
