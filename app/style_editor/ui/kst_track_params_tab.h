// The Pa5X view's "Track Params" tab: per clip of the element the values its ClipDescription.xml and Main.mid keep,
// then the element's quarter-tone scale; every control an edit of the style file through the page's Pa5X road.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/kst_style.h"
#include "app/style_editor/style_editor_types.h"

#include <QWidget>

namespace brovane::style_editor {

class StyleEditorState;

QWidget* buildKstTrackParamsTab(StyleEditorState& state, const formats::KstElement& element,
                                const formats::SharedBytes& bytes, QWidget* parent);
QWidget* buildKstScaleTuningPanel(StyleEditorState& state, const formats::KstElement& element,
                                  const formats::SharedBytes& bytes, QWidget* parent);

} // namespace brovane::style_editor
