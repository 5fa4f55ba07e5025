#pragma once
// The "MIDI Map" dialog: a drop-down of roles for each of the sixteen channels, one row per assigned controller
// with its control and a remove button, the learn button and the reset. Rebuilt after every change.
#include "app/synth_model/midi_map_dialog_state.h"

#include <QDialog>

class QVBoxLayout;
class QScrollArea;

namespace brovane::synth_model {

class MidiMapDialog : public QDialog {
  public:
    MidiMapDialog(SynthPlayState& play, const shell::Translator& translator, QWidget* parent = nullptr);

    MidiMapDialogState& state() { return state_; }
    QWidget* content() const { return m_content; }

  protected:
    void done(int result) override;

  private:
    void render();

    const shell::Translator& translator_;
    MidiMapDialogState state_;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    shell::Subscription changes_;
};

// Runs the dialog modally over `parent` as a light dialog.
void showMidiMapDialog(SynthPlayState& play, const shell::Translator& translator, QWidget* parent);

} // namespace brovane::synth_model
