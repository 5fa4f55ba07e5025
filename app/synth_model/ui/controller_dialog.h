#pragma once
// The "Breath Controller dhe Aftertouch" dialog: the breath source, its curve and targets, the aftertouch targets
// and curve, and the keyboard's velocity curve, with live readouts of the last note and pressure.
#include "app/synth_model/controller_dialog_state.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QScrollArea;

namespace brovane::synth_model {

class ControllerDialog : public QDialog {
  public:
    ControllerDialog(SynthPlayState& play, const shell::Translator& translator, QWidget* parent = nullptr);

    ControllerDialogState& state() { return state_; }
    QWidget* content() const { return m_content; }

  protected:
    void done(int result) override;

  private:
    void render();
    void showReadouts();

    const shell::Translator& translator_;
    ControllerDialogState state_;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QLabel* m_atNow = nullptr;
    QProgressBar* m_atBar = nullptr;
    QLabel* m_velNow = nullptr;
    QProgressBar* m_velBar = nullptr;
    shell::Subscription changes_;
    shell::Subscription m_readouts;
};

void showControllerDialog(SynthPlayState& play, const shell::Translator& translator, QWidget* parent);

} // namespace brovane::synth_model
