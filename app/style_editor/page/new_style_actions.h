// "New Style" and "MIDI → Stil": an empty style or one made from a song in the first free place of SET A (a new SET A
// when none is open) or of KST A's style folder, then selected.
#pragma once

#include "app/style_editor/page/page_links.h"
#include "app/style_editor/style_editor_types.h"

#include <optional>
#include <string>

namespace brovane::midi_editor {
struct MidiEditorContext;
}

namespace brovane::style_editor {

// What "New Style" and "MIDI → Stil" take of the page.
struct NewStyleLinks {
    merge::MergeWorkspace& workspace;
    // Its file dialogs and translator.
    shell::PageContext& context;
    // The embedded editor, whose edits go in before a style is added.
    midi_editor::MidiEditorContext& link;
    StylePageEdits& page;
    // The new style becomes the selection.
    PageChoice choice;
    StyleOnScreen onScreen;
};

class NewStyleActions {
  public:
    explicit NewStyleActions(NewStyleLinks links) : m_links(std::move(links)) {}

    bool onlyKstAOpen() const;
    void newStyle();
    void newKstStyle();
    void midiToStyle();
    void midiToKstStyle();

  private:
    // Where a new Pa4X style goes and what it is made from; none, with the message, when the bank is full.
    struct Pa4xPlace {
        std::string bankKey;
        std::string bankName;
        int slot = 0;
        bool newSet = false;
        formats::KorfItem templateStyle;
    };
    std::optional<Pa4xPlace> pa4xTargetPlace();
    void selectNewPa4xStyle(const Pa4xPlace& place);

    NewStyleLinks m_links;
};

} // namespace brovane::style_editor
