// The event lists of the page: the kinds hidden in every list, the selected track's clip (a Pa5X clip moved earlier
// by its set-up bar) written back as one page edit, and the notes of the Pa5X pads of the side's KST.
#pragma once

#include "app/formats/note_clip.h"
#include "app/style_editor/page/page_links.h"
#include "app/style_editor/style_editor_types.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brovane::style_editor {

// What the event lists take of the page.
struct EventEditLinks {
    merge::MergeWorkspace& workspace;
    StylePageEdits& page;
    PageSelection selection;
    // The chosen Pa5X pad is kept with the section settings.
    SectionSettings& settings;
    // The Pa4X style on screen (null without one), the meter of the Pa4X view, the Pa5X view and the KST of the side.
    std::function<const formats::KorfItem*()> currentStyle;
    std::function<std::pair<int, int>()> pa4xMeter;
    std::function<Pa5xView()> pa5xView;
    std::function<const formats::KstDocument*()> kstDocument;
    // The Pa5X roads: the style file on screen, and a file of KST A, each as one page edit.
    std::function<void(const std::string& label, const KstPageEdits::BytesTransform&)> editCurrentKstStyle;
    std::function<void(const std::string& label, const KstPageEdits::BytesTransform&)> applyKstFileEdit;
};

class EventEditActions {
  public:
    explicit EventEditActions(EventEditLinks links) : m_links(std::move(links)) {}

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
    EventEditLinks m_links;
};

} // namespace brovane::style_editor
