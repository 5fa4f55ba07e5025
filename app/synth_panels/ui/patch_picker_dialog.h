#pragma once
// The patch picker: a grid of sound cards under three tabs, category chips and a search field; the part's current
// sound is marked, and a tapped card closes the dialog with its sound.
#include "app/shell/page_context.h"
#include "app/synth_panels/patch_picker_state.h"

#include <optional>

class QWidget;

namespace brovane::synth_panels {

std::optional<synth_engine::SynthSound> showPatchPicker(shell::PageContext& context, const PatchPickerDialog& dialog,
                                                        QWidget* parent);

} // namespace brovane::synth_panels
