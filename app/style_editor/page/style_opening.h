// Opening and choosing: a set or KST folder read on a worker and opened for editing, and the style picker of SET B
// and KST B and what its choice opens.
#pragma once

#include "app/style_editor/style_editor_state.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace brovane::style_editor {

class StyleOpening {
  public:
    explicit StyleOpening(StyleEditorState& state) : m_state(state) {}

    // Runs `then` once the folder is open (or when nothing was opened).
    void openSetForEditing(std::function<void()> then = {});
    void chooseStyle(bool kstSide);
    void openSourceForEditing();
    StylePickerModel pickerModel(bool kstSide, bool useB) const;

  private:
    // Reads the folder on a worker as the workspace would; a Pa5X KST opens as KST A here and `done` gets nothing,
    // a Pa4X set goes to `done` with its resources. With askBeforeReplacing, unsaved work of the side the folder
    // replaces is dropped only when the user says so. `done` runs in every case, on the UI thread.
    using FolderOpened = std::function<void(std::optional<formats::SetDocument>, merge::ResourceIndexPtr)>;
    void loadFolder(const std::filesystem::path& folder, bool askBeforeReplacing, FolderOpened done);
    // The picker of chooseStyle and what the choice opens.
    void pickAndOpen(bool kstSide);

    StyleEditorState& m_state;
};

} // namespace brovane::style_editor
