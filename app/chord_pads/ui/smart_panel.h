// The smart-writing strip of the chord pads window: the key, the set moved between keys, suggested next chords,
// the selected melody's key and harmonisation, and ready progressions for the pads.
#pragma once

#include "app/chord_pads/pads_panel.h"
#include "app/shell/text_params.h"

class QWidget;

namespace brovane::chord_pads {

// Built afresh on every redraw; its controls act on the state, which asks for the next redraw.
QWidget* buildSmartPanel(ChordPadsPanelState& state, const shell::Translator& translator);

} // namespace brovane::chord_pads
