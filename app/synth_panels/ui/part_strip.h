#pragma once
// One keyboard part's strip: its switch, label, sound and tag, the FX switch of its second block, volume, pan and
// octave; the expanded block holds Mono and the part's controller sliders.
#include "app/synth_panels/part_strips.h"

#include <functional>

class QWidget;

namespace brovane::synth_panels {

// `dragging` hears a slider's press and release, so the page waits with its rebuild until the slider is let go.
QWidget* buildPartStrip(PartStrips& state, int part, QWidget* parent, const std::function<void(bool)>& dragging);

} // namespace brovane::synth_panels
