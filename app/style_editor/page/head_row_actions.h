// The Pa4X head row: the style's new name, its Original Key/Chord, the shown chord variation's length in bars, the
// style's sounds and the virtual arranger.
#pragma once

#include "app/style_editor/style_editor_state.h"

namespace brovane::style_editor {

class HeadRowActions {
  public:
    explicit HeadRowActions(StyleEditorState& state) : m_state(state) {}

    void renameStyleAction();
    // key 0..11, chord type 0 or 7.
    void setPa4xStyleKey(int key, int chordType);
    void setPa4xCvLength(int measures);
    void openStyleSounds();
    void openVirtualArrangerAction();

  private:
    StyleEditorState& m_state;
};

} // namespace brovane::style_editor
