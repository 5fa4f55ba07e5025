#pragma once
// The sampler's sampling dialogs: a hosted VST 3 instrument rendered offline, and a hardware keyboard played over
// MIDI and recorded from an audio input.
#include "app/sampler/note_recorder.h"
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
class QProgressBar;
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
    const std::optional<PluginSamplingSettings>& result() const { return m_result; }
    // Brings every control that follows the state up to date.
    void refresh();

  private:
    void loadPlugin();
    void placeSteppers();
    QString tr(const std::string& source, const shell::TextParams& params = {}) const;

    shell::PageContext& context_;
    PluginHost m_host;
    PluginSamplingState state_;
    std::optional<PluginSamplingSettings> m_result;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QWidget* m_body = nullptr;
    QVBoxLayout* m_steppers = nullptr;
    QComboBox* m_slots = nullptr;
    QLineEdit* m_name = nullptr;
    QCheckBox* m_c3 = nullptr;
    QPushButton* m_load = nullptr;
    QPushButton* m_editor = nullptr;
    QPushButton* m_start = nullptr;
    QLabel* m_read = nullptr;
    QLabel* m_bad = nullptr;
    QLabel* m_estimate = nullptr;
    QLabel* m_status = nullptr;
};

class OrganSamplingDialog : public QDialog {
  public:
    OrganSamplingDialog(shell::PageContext& context, KeyboardRig rig, QWidget* parent = nullptr);
    ~OrganSamplingDialog() override;

    OrganSamplingState& state() { return state_; }
    const std::optional<OrganSamplingSettings>& result() const { return m_result; }
    void refresh();
    // Closes the input the meter reads and opens the chosen one, with a new 60 ms meter clock.
    void restartInputMeter();
    // Middle C for a second on the chosen output, then the verdict on the level it brought.
    void playTestNote();
    void done(int result) override;

  private:
    QString tr(const std::string& source, const shell::TextParams& params = {}) const;
    void stopMeter();

    shell::PageContext& context_;
    KeyboardRig m_rig;
    OrganSamplingState state_;
    std::vector<devices::CaptureDevice> m_captureDevices;
    std::unique_ptr<devices::CaptureStream> m_capture;
    shell::UiThread::TimerId m_meterTimer = 0;
    std::optional<OrganSamplingSettings> m_result;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QProgressBar* m_level = nullptr;
    QPushButton* m_try = nullptr;
    QLabel* m_note = nullptr;
    QLabel* m_plan = nullptr;
    QPushButton* m_start = nullptr;
};

std::optional<OrganSamplingSettings> showOrganSamplingDialog(shell::PageContext& context, QWidget* parent,
                                                             const KeyboardRig& rig);

// Runs the dialog modally; the settings it closed with, or none.
std::optional<PluginSamplingSettings> showPluginSamplingDialog(shell::PageContext& context, QWidget* parent,
                                                               const PluginHost& host);

} // namespace brovane::sampler
