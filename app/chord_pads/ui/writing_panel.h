// The writing panel of the chord pads window: player, pattern, lengths, placement, overlap, filter, velocity,
// octave, the bass line and the playing feel, and the buttons that write the selected pad or take the write back.
#pragma once

#include "app/chord_pads/pads_panel.h"
#include "app/shell/text_params.h"

#include <functional>

class QWidget;

namespace brovane::chord_pads {

// What the panel keeps across redraws that the state does not hold.
struct WritingPanelView {
    bool feelOpen = false;
    int scroll = 0;
};

// The panel over the state; `redraw` draws the whole window again after a change.
QWidget* buildWritingPanel(ChordPadsPanelState& state, const shell::Translator& translator, WritingPanelView& view,
                           const std::function<void()>& redraw);

} // namespace brovane::chord_pads
