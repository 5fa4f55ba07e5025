// The Pa4X view's "Track Params" tab: per track the mode, portamento, pattern type, NTT, NTR, trigger, Wrap Around,
// Sound Range, key range, Tension and RX Noise, then the element's cue mode and scale tuning; every cell an edit
// through the page's Pa4X road.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/set_style.h"
#include "app/style_editor/style_editor_types.h"

#include <QWidget>

namespace brovane::style_editor {

class StyleEditorState;

QWidget* buildTrackParamsTab(StyleEditorState& state, const formats::KorfItem& style, const formats::SetStyle& decoded,
                             QWidget* parent);

} // namespace brovane::style_editor
