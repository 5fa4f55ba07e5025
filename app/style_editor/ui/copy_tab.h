// The "Copy" tabs: Pa4X music from a style into the edited one and track settings into element groups; Pa5X tracks
// from a style's element or from a pad.
#pragma once

#include "app/style_editor/style_editor_types.h"

#include <QWidget>

namespace brovane::style_editor {

class StyleEditorState;

QWidget* buildCopyTab(StyleEditorState& state, QWidget* parent);
QWidget* buildKstCopyTab(StyleEditorState& state, QWidget* parent);

} // namespace brovane::style_editor
