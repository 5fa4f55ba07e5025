#pragma once
// The sound designer's small dialogs (the OSC preset's name, the multisample picker), the Qt side of its dialog
// interface, and the preset menu button every oscillator editor carries.
#include "app/shell/page_context.h"
#include "app/tone_generator/multisample_picker_state.h"
#include "app/tone_generator/tone_generator_dialogs.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace brovane::tone_generator {

// "Emri i preset-it të OSC-së": one field ("oscPresetName", focused, holding the initial name); Enter or "Ruaj"
// ("oscPresetOk") close it with the text as typed, "Anulo" with none.
class OscPresetNameDialog final : public QDialog {
    Q_OBJECT
  public:
    OscPresetNameDialog(const std::string& initialName, const shell::PageContext& context, QWidget* parent = nullptr);
    const std::optional<std::string>& result() const { return m_result; }

  private:
    QLineEdit* m_name;
    std::optional<std::string> m_result;
};

// "Zgjidh multisample-in": the search field ("pickSearch") over the sounds, one row a sound ("pick_" + i) that closes
// the dialog with it, the empty text where no sound is shown, and "Mbyll", which closes it with none.
class MultisamplePicker final : public QDialog {
    Q_OBJECT
  public:
    MultisamplePicker(std::vector<synth_engine::SynthSound> sounds, const shell::PageContext& context,
                      QWidget* parent = nullptr);
    const std::optional<synth_engine::SynthSound>& result() const { return m_result; }
    const MultisamplePickerState& state() const { return state_; }

  private:
    void rebuildList();

    const shell::PageContext& context_;
    MultisamplePickerState state_;
    QVBoxLayout* m_list = nullptr;
    std::optional<synth_engine::SynthSound> m_result;
};

// The dialogs as real Qt dialogs over `parent`; the sampler is the opener's (it lives above the sound designer).
class QtToneGeneratorDialogs final : public ToneGeneratorDialogs {
  public:
    using SamplerOpener = std::function<void(std::function<void(std::optional<synth_engine::SynthSound>)>)>;

    QtToneGeneratorDialogs(shell::PageContext& context, QWidget* parent, SamplerOpener sampler = {})
        : context_(context), m_parent(parent), m_sampler(std::move(sampler))
    {
    }

    std::optional<std::string> showOscPresetNameDialog(const std::string& initialName) override;
    std::optional<synth_engine::SynthSound>
    showMultisamplePicker(const std::vector<synth_engine::SynthSound>& sounds) override;
    void openSampler(std::function<void(std::optional<synth_engine::SynthSound>)> done) override;

  private:
    shell::PageContext& context_;
    QWidget* m_parent;
    SamplerOpener m_sampler;
};

// The preset menu button of an oscillator editor: key `keyPrefix` + "Preset", tooltip "Presetet e OSC-së"; its menu
// is built from the settings' "oscPresets" each time it opens, and `chosen` hears the entry's value.
QToolButton* oscPresetMenuButton(const shell::PageContext& context, QWidget* parent, const std::string& keyPrefix,
                                 std::function<void(const std::string& value)> chosen);

} // namespace brovane::tone_generator
