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
    QWidget* content() const { return content_; }

  protected:
    void done(int result) override;

  private:
    void render();
    void showReadouts();

    const shell::Translator& translator_;
    ControllerDialogState state_;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QLabel* atNow_ = nullptr;
    QProgressBar* atBar_ = nullptr;
    QLabel* velNow_ = nullptr;
    QProgressBar* velBar_ = nullptr;
    shell::Subscription changes_;
    shell::Subscription readouts_;
};

void showControllerDialog(SynthPlayState& play, const shell::Translator& translator, QWidget* parent);

} // namespace brovane::synth_model
