#pragma once
// The row under the synth window's title that names the synth's own set ("SET: …", marked while unsaved) and runs
// its file actions: the set menu (New, Load, Save, Save As…), "Save Set", "Breath / AT", "DJ" and "MIDI Map".
#include "app/synth_screen/synth_screen_state.h"
#include "app/synth_screen/ui/synth_settings_popup.h"

class QWidget;

namespace brovane::synth_screen {

// Built anew with the window; the menu's choice runs once the menu has closed.
QWidget* buildSynthSetBar(SynthScreenState& state, const SynthSettingsDialogs& dialogs, QWidget* parent);

} // namespace brovane::synth_screen
