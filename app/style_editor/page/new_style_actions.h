// "New Style" and "MIDI → Stil": an empty style or one made from a song in the first free place of SET A (a new SET A
// when none is open) or of KST A's style folder, then selected.
#pragma once

#include "app/style_editor/style_editor_state.h"

#include <optional>
#include <string>

namespace brovane::style_editor {

class NewStyleActions {
  public:
    explicit NewStyleActions(StyleEditorState& state) : m_state(state) {}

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

    StyleEditorState& m_state;
};

} // namespace brovane::style_editor
