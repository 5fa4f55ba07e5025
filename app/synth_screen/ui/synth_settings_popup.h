#pragma once
// The synth's "Cilësimet" popup: five entries that close it and open another dialog, and three switches that act
// at once and leave it open, redrawn.
#include "app/synth_panels/ui/synth_widgets.h"
#include "app/synth_screen/synth_screen_state.h"

#include <QDialog>
#include <QPixmap>

#include <functional>

class QVBoxLayout;

namespace brovane::synth_screen {

// The dialogs the entries open, each returning once it closed.
struct SynthSettingsDialogs {
    std::function<void()> audioMidi;
    std::function<void()> midiMap;
    std::function<void()> controllers;
    std::function<void()> soundMap;
    std::function<void()> midiAnalyzer;
};

using synth_panels::lockIcon;

class SynthSettingsPopup final : public QDialog {
  public:
    SynthSettingsPopup(SynthScreenState& state, SynthSettingsDialogs dialogs, QWidget* parent = nullptr);
    // The entry chosen, to run once the popup is gone; empty when it was just closed.
    std::function<void()> takeChosen() { return std::move(m_chosen); }

  private:
    void render();

    SynthScreenState& state_;
    SynthSettingsDialogs m_dialogs;
    QWidget* m_content = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::function<void()> m_chosen;
};

// Shows the popup over `parent`; an entry's dialog opens after the popup closed.
void showSynthSettings(SynthScreenState& state, const SynthSettingsDialogs& dialogs, QWidget* parent);

} // namespace brovane::synth_screen
