// The Save menu. Every target flushes the embedded editor first and reports on the message line.
#pragma once

#include "app/style_editor/style_editor_state.h"

#include <filesystem>
#include <memory>

namespace brovane::style_editor {

class SaveActions {
  public:
    explicit SaveActions(StyleEditorState& state) : m_state(state) {}

    void save(SaveTarget target);
    void saveStyleAs();
    void saveKstStyleAs();
    void saveToMergeSet();
    void saveToPc();
    void saveStyleWithElements();
    // A path in or under the folder of a set or KST on screen, which only a save as a new set may write.
    bool insideOpenSet(const std::filesystem::path& target) const;

  private:
    // saveSetAAsNew on a workspace (this page's, or the bundle's own, kept alive until the flow ends).
    void runSetSave(std::shared_ptr<merge::MergeWorkspace> owned, merge::MergeWorkspace& workspace);

    StyleEditorState& m_state;
};

} // namespace brovane::style_editor
