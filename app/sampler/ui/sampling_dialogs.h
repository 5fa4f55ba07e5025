#pragma once
// The sampler's sampling dialogs: a hosted VST 3 instrument rendered offline, and a hardware keyboard played over
// MIDI and recorded from an audio input.
#include "app/sampler/organ_sampling.h"
#include "app/sampler/plugin_sampling.h"
#include "app/shell/page_context.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QComboBox;
class QPushButton;
class QWidget;

namespace brovane::sampler {

// A label, a "Down" button, the value and an "Up" button; the buttons call `onChanged` with the value one step
// away, kept in min..max. Keys: key + "Down", "Value", "Up".
QWidget* stepperRow(const std::string& key, const QString& label, int value, int min, int max,
                    std::function<void(int)> onChanged, std::function<QString(int)> valueText = {},
                    QWidget* parent = nullptr);

class PluginSamplingDialog : public QDialog {
  public:
    PluginSamplingDialog(shell::PageContext& context, PluginHost host, QWidget* parent = nullptr);
    ~PluginSamplingDialog() override;

    PluginSamplingState& state() { return state_; }
    const std::optional<PluginSamplingSettings>& result() const { return result_; }
    // Brings every control that follows the state up to date.
    void refresh();

  private:
    void loadPlugin();
    void placeSteppers();
    QString tr(const std::string& source, const shell::TextParams& params = {}) const;

    shell::PageContext& context_;
    PluginHost host_;
    PluginSamplingState state_;
    std::optional<PluginSamplingSettings> result_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QWidget* body_ = nullptr;
    QVBoxLayout* steppers_ = nullptr;
    QComboBox* slots_ = nullptr;
    QLineEdit* name_ = nullptr;
    QCheckBox* c3_ = nullptr;
    QPushButton* load_ = nullptr;
    QPushButton* editor_ = nullptr;
    QPushButton* start_ = nullptr;
    QLabel* read_ = nullptr;
    QLabel* bad_ = nullptr;
    QLabel* estimate_ = nullptr;
    QLabel* status_ = nullptr;
};

// Runs the dialog modally; the settings it closed with, or none.
std::optional<PluginSamplingSettings> showPluginSamplingDialog(shell::PageContext& context, QWidget* parent,
                                                               const PluginHost& host);

} // namespace brovane::sampler
