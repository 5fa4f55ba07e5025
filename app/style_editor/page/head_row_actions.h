// The Pa4X head row: the style's new name, its Original Key/Chord, the shown chord variation's length in bars, the
// style's sounds and the virtual arranger.
#pragma once

#include "app/style_editor/page/page_links.h"
#include "app/style_editor/style_editor_types.h"

#include <exception>
#include <functional>

namespace brovane::midi_editor {
struct MidiEditorContext;
}

namespace brovane::style_editor {

class PlayerActions;

// What the head row takes of the page.
struct HeadRowLinks {
    merge::MergeWorkspace& workspace;
    const shell::PageContext& context;
    // The embedded editor, whose edits go in before the style's sounds open.
    midi_editor::MidiEditorContext& link;
    const StyleEditorDialogs& dialogs;
    StylePageEdits& page;
    PageSelection selection;
    PageStatus status;
    StyleOnScreen onScreen;
    // The Pa4X view as the page builds it (its meter's bar length).
    std::function<Pa4xView()> pa4xView;
    std::function<void(const std::exception&)> showError;
    // The players make the decoded style the virtual arranger plays.
    PlayerActions& players;
};

class HeadRowActions {
  public:
    explicit HeadRowActions(HeadRowLinks links) : m_links(std::move(links)) {}

    void renameStyleAction();
    // key 0..11, chord type 0 or 7.
    void setPa4xStyleKey(int key, int chordType);
    void setPa4xCvLength(int measures);
    void openStyleSounds();
    void openVirtualArrangerAction();

  private:
    HeadRowLinks m_links;
};

} // namespace brovane::style_editor
