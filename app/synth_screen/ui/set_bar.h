#pragma once
// The row under the synth window's title that names the synth's own set ("SET: …", marked while unsaved) and runs
// its file actions: the set menu (New, Load, Save, Save As…), "Save Set", "Breath / AT", "DJ" and "MIDI Map".
#include "app/synth_screen/synth_set_session.h"
#include "app/synth_screen/ui/synth_settings_popup.h"

#include <functional>

class QWidget;

namespace brovane::synth_screen {

// What the bar shows of the rest of the window, and how its Breath / AT button runs the dialog.
struct SetBarView {
    bool busy = false;
    // Breath or aftertouch acts on the sound; the MIDI map is not the default one.
    bool controllersActive = false;
    bool midiMapChanged = false;
    std::function<void(const std::function<void()>& showDialog)> openControllerSettings;
};

// Built anew with the window; the menu's choice runs once the menu has closed.
QWidget* buildSynthSetBar(SynthSetSession& session, const SetBarView& view, const SynthSettingsDialogs& dialogs,
                          QWidget* parent);

} // namespace brovane::synth_screen
