// "Import/Export": the style as a marked Standard MIDI File, and such a file read into the style.
#pragma once

#include "app/style_editor/style_editor_state.h"

namespace brovane::style_editor {

class SmfTransfer {
  public:
    explicit SmfTransfer(StyleEditorState& state) : m_state(state) {}

    void exportSmf();
    void importSmf();

  private:
    StyleEditorState& m_state;
};

} // namespace brovane::style_editor
