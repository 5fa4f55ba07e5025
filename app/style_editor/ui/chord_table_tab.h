// The Pa4X view's "Chord Table" and "Chord Variations" tabs, and the chord-variation controls under the strips of
// its "Mikser" tab: which chord variation each chord type plays, which chord variations hold data, deleting one's
// events and the Original Key/Chord of the selected track.
#pragma once

#include "app/formats/kst_style.h"
#include "app/formats/set_style.h"
#include "app/style_editor/style_editor_types.h"

#include <QWidget>

namespace brovane::style_editor {

class StyleEditorState;

QWidget* buildChordTableTab(StyleEditorState& state, const formats::SetStyle& style, QWidget* parent);
QWidget* buildChordVariationGrid(StyleEditorState& state, const formats::SetStyle& style, QWidget* parent);
QWidget* buildMixerCvControls(StyleEditorState& state, const formats::SetStyle& style, QWidget* parent);
// The Pa5X "Chord Table" tab: the chord table of the chosen clip (the first when none is), for it or every track.
QWidget* buildKstChordTableTab(StyleEditorState& state, const formats::KstElement& element,
                               const formats::SharedBytes& bytes, QWidget* parent);

} // namespace brovane::style_editor
