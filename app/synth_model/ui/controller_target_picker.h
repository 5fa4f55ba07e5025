#pragma once
// The small editor of the two pitch-bend directions: for up and for down a mode and a range of 0..24 semitones,
// and, when asked for, the button that opens the full joystick and aftertouch dialog. It never edits the settings
// it shows: every change hands a new copy to `onChanged`, and the owner shows it again with setSettings.
#include "app/shell/text_params.h"
#include "app/synth_engine/joystick_settings.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace brovane::synth_model {

class ControllerTargetPicker : public QWidget {
  public:
    using OnChanged = std::function<void(const synth_engine::JoystickSettings&)>;
    // Opens the joystick dialog for the settings and answers, now or later, with the edited settings or none when
    // it was cancelled; an opener that stores the result itself may leave the answer uncalled. Without one the
    // button is shown disabled.
    using Answer = std::function<void(std::optional<synth_engine::JoystickSettings>)>;
    using OpenJoystick = std::function<void(const synth_engine::JoystickSettings&, Answer)>;

    ControllerTargetPicker(synth_engine::JoystickSettings settings, OnChanged onChanged, std::string keyPrefix,
                           bool showOpenButton, const shell::Translator& translator, OpenJoystick openJoystick = {},
                           QWidget* parent = nullptr);

    void setSettings(const synth_engine::JoystickSettings& settings);
    const synth_engine::JoystickSettings& settings() const { return m_settings; }
    // For a narrow column: each side's range goes on a row of its own under its mode, so that the slider keeps
    // room to move, and the button takes small type without its icon.
    void stackRanges();

  private:
    struct Direction {
        QLabel* arrow = nullptr;
        QComboBox* mode = nullptr;
        QLabel* caption = nullptr;
        QSlider* range = nullptr;
        QLabel* value = nullptr;
    };
    Direction addDirection(const std::string& name, const char* arrow, int row);
    void render();

    synth_engine::JoystickSettings m_settings;
    OnChanged m_onChanged;
    std::string m_keyPrefix;
    const shell::Translator& translator_;
    Direction m_up;
    Direction m_down;
    QPushButton* open_ = nullptr;
};

} // namespace brovane::synth_model
