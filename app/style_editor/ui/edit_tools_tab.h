// The "Edit" tab of both views: the MIDI tools (Quantize with its OFF/ON switch, Transpose, Velocity, Delete, Cut
// Measure, Insert Measure), what they work on, their settings and the range, and "Execute".
#pragma once

#include "app/style_editor/style_editor_types.h"

#include <QWidget>

namespace brovane::style_editor {

class StyleEditorState;

// "C-1" .. "G9": the name of value mod 12 and (value div 12) − 1.
QString noteName(int value);

QWidget* buildEditToolsTab(StyleEditorState& state, QWidget* parent);

} // namespace brovane::style_editor
