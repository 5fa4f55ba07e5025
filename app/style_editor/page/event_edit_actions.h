// The event lists of the page: the kinds hidden in every list, the selected track's clip (a Pa5X clip moved earlier
// by its set-up bar) written back as one page edit, and the notes of the Pa5X pads of the side's KST.
#pragma once

#include "app/style_editor/style_editor_state.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brovane::style_editor {

class EventEditActions {
  public:
    explicit EventEditActions(StyleEditorState& state) : m_state(state) {}

    // The kinds hidden in every event list of the page.
    std::set<std::string> hiddenEventKinds;
    std::optional<formats::NoteClip> eventEditClip() const;
    // The meter the event list counts positions in.
    std::pair<int, int> eventEditMeter();
    void commitEventEdit(const formats::NoteClip& clip);
    // "Pad Edit": the pad files of the side's KST, the one chosen (the first when none is), its notes, and an edit of
    // them as one page edit of that file.
    std::vector<formats::KstFileRef> padFiles() const;
    std::optional<std::string> selectedPadPath() const;
    formats::NoteClip selectedPadClip() const;
    void editPadNotes(const std::string& label, const std::function<formats::NoteClip(formats::NoteClip)>& change);

  private:
    StyleEditorState& m_state;
};

} // namespace brovane::style_editor
