// The tracks around the piano roll: the PARTS panel beside it (note counts, mute, solo, Sound, a tap selects), the
// track chips above the other tabs, and the controls the page hands the editor's header in full screen.
#pragma once

#include "app/style_editor/style_editor_types.h"

#include <QWidget>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brovane::style_editor {

class StyleEditorState;

// The change-sound action takes a row index; empty: the Sound line only shows.
QWidget* buildPartsPanel(StyleEditorState& state, const std::vector<TrackRow>& parts,
                         std::function<void(int)> changeSound, QWidget* parent);
QWidget* buildTrackChips(StyleEditorState& state, const std::vector<std::string>& names, const std::set<int>& withNotes,
                         QWidget* parent);
// Empty outside full screen.
std::vector<QWidget*> buildFullScreenHeaderControls(StyleEditorState& state, const std::string& styleName,
                                                    const std::vector<std::pair<int, std::string>>& elements,
                                                    const std::string& currentElement,
                                                    std::function<void(int)> chooseElement,
                                                    const std::vector<TrackRow>& parts, QWidget* parent);

} // namespace brovane::style_editor
