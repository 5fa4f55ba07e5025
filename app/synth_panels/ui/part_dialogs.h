#pragma once
// The part strip's dialogs: voices and glide on a working copy, the tune dialog and the ADSR dialog, which change
// the part as they go and always show its stored values.
#include "app/synth_panels/part_strips.h"
#include "app/synth_window/synth_window.h"

#include <QDialog>

#include <optional>

namespace brovane::synth_panels {

// Modal; the settings to use when closed with "Përdor", none otherwise.
std::optional<synth_engine::VoiceGlideSettings>
showVoiceGlideDialog(shell::PageContext& context, const synth_window::VoiceGlideRequest& request, QWidget* parent);
// Its slider, steps and reset change the part's fine tune at once; it shows the stored value after every change.
class TuneDialog final : public QDialog {
  public:
    TuneDialog(PartStrips& state, int part, QWidget* parent = nullptr);

  private:
    shell::Subscription changes_;
};
void showTuneDialog(PartStrips& state, int part, QWidget* parent);
void showAdsrDialog(PartStrips& state, int part, QWidget* parent);

} // namespace brovane::synth_panels
