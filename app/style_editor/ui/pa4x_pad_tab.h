// The Pa4X "Pad Edit" tab: the style's pads with their volume and pan, and a pad of the set's banks transposed,
// quantized, edited note by note or copied into the selected track.
#pragma once

#include "app/style_editor/style_editor_types.h"

#include <QWidget>

namespace brovane::style_editor {

class StyleEditorState;

QWidget* buildPa4xPadTab(StyleEditorState& state, const formats::KorfItem& style, QWidget* parent);

} // namespace brovane::style_editor
