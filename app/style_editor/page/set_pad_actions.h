// The Pa4X "Pad Edit" tab: the pads of SET A's or SET B's ".PAD" banks (read again after every pad write), the one
// chosen, and the edits of the style's pad assignments and of the chosen pad's pattern.
#pragma once

#include "app/formats/note_clip.h"
#include "app/style_editor/page/page_links.h"
#include "app/style_editor/style_editor_types.h"
#include "app/style_editor/style_pads.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brovane::midi_editor {
struct MidiEditorContext;
}

namespace brovane::style_editor {

// What the Pad Edit tab takes of the page.
struct SetPadLinks {
    merge::MergeWorkspace& workspace;
    // The embedded editor, whose edits go in before a pad is written.
    midi_editor::MidiEditorContext& link;
    StylePageEdits& page;
    PageSelection selection;
    // The set of the side on screen; null without one.
    std::function<const formats::SetDocument*()> currentSet;
};

class SetPadActions {
  public:
    explicit SetPadActions(SetPadLinks links) : m_links(std::move(links)) {}

    std::optional<std::string> selectedPadKey;
    const std::vector<SetPad>& setPads();
    std::optional<SetPad> selectedSetPad();
    // The chosen pad's first track as notes; the pad's reading errors reach the caller.
    formats::NoteClip setPadClip(const SetPad& pad) const;
    void assignStylePad(int pad, const std::string& choice);
    void setStylePadLevel(int pad, bool panValue, int value);
    void copyFromPad();
    void editSelectedPad(const std::string& label, const std::function<formats::NoteClip(formats::NoteClip)>& change);

  private:
    bool isReadOnly() const { return isReadOnlySource(m_links.selection.source); }

    SetPadLinks m_links;
    // The pad list and what it was read for.
    int m_padsRevision = 0;
    std::vector<SetPad> m_setPads;
    const formats::SetDocument* m_setPadsOf = nullptr;
    int m_setPadsRevision = -1;
    std::vector<const std::uint8_t*> m_setPadsStaged;
};

} // namespace brovane::style_editor
