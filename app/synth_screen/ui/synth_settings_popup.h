#pragma once
// The synth's "Cilësimet" popup: five entries that close it and open another dialog, and three switches that act
// at once and leave it open, redrawn.
#include "app/shell/page_context.h"
#include "app/synth_panels/ui/synth_widgets.h"
#include "app/synth_window/mixer_actions.h"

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

// What the three switches show and change: the pilot's volume slider on the master volume, and the mixer's locks.
struct SynthSettingsSwitches {
    std::function<bool()> masterOnCc7;
    std::function<void(bool)> setMasterOnCc7;
};

using synth_panels::lockIcon;

class SynthSettingsPopup final : public QDialog {
  public:
    // `dialogs` run as they are: the caller wraps the steps its window takes around a dialog.
    SynthSettingsPopup(shell::PageContext& context, synth_window::MixerActions& mixer, SynthSettingsDialogs dialogs,
                       SynthSettingsSwitches switches, QWidget* parent = nullptr);
    // The entry chosen, to run once the popup is gone; empty when it was just closed.
    std::function<void()> takeChosen() { return std::move(m_chosen); }

  private:
    void render();

    shell::PageContext& m_context;
    synth_window::MixerActions& m_mixer;
    SynthSettingsDialogs m_dialogs;
    SynthSettingsSwitches m_switches;
    QWidget* m_content = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::function<void()> m_chosen;
};

// Shows the popup over `parent`; an entry's dialog opens after the popup closed.
void showSynthSettings(shell::PageContext& context, synth_window::MixerActions& mixer,
                       const SynthSettingsDialogs& dialogs, const SynthSettingsSwitches& switches, QWidget* parent);

} // namespace brovane::synth_screen
