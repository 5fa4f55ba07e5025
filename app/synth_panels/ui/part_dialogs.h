#pragma once
// The part strip's dialogs: voices and glide on a working copy, the tune dialog and the ADSR dialog, which change
// the part as they go and always show its stored values.
#include "app/synth_screen/synth_screen_state.h"

#include <optional>

class QWidget;

namespace brovane::synth_panels {

// Modal; the settings to use when closed with "Përdor", none otherwise.
std::optional<synth_engine::VoiceGlideSettings>
showVoiceGlideDialog(shell::PageContext& context, const synth_screen::VoiceGlideRequest& request, QWidget* parent);
void showTuneDialog(synth_screen::SynthScreenState& state, int part, QWidget* parent);
void showAdsrDialog(synth_screen::SynthScreenState& state, int part, QWidget* parent);

} // namespace brovane::synth_panels
