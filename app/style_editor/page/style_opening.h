// Opening and choosing: a set or KST folder read on a worker and opened for editing, and the style picker of SET B
// and KST B and what its choice opens.
#pragma once

#include "app/merge/resource_index.h"
#include "app/style_editor/page/page_links.h"
#include "app/style_editor/style_editor_types.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace brovane::midi_editor {
struct MidiEditorContext;
}

namespace brovane::style_editor {

// What opening and choosing take of the page.
struct OpeningLinks {
    merge::MergeWorkspace& workspace;
    // Its task runner, file dialogs, questions and translator.
    shell::PageContext& context;
    // The embedded editor, whose edits go in before a folder opens.
    midi_editor::MidiEditorContext& link;
    const StyleEditorDialogs& dialogs;
    StylePageEdits& page;
    // What opens becomes the selection.
    PageChoice choice;
    // Makes the opened side's resource index the built-in synth's Sound source of its family.
    std::function<void()> publishSoundSource;
    // A change of the selection: the editor's edits in first, the message cleared, then a build.
    std::function<void(const std::function<void()>&)> closeAndRefresh;
    // False from the moment the page goes.
    std::shared_ptr<bool> alive;
};

class StyleOpening {
  public:
    explicit StyleOpening(OpeningLinks links) : m_links(std::move(links)) {}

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

    OpeningLinks m_links;
};

} // namespace brovane::style_editor
