// A picked Pa4X set read on a worker with its resource index: what both Merge Pa4X screens install into the workspace
// back on the UI thread. The reader's error and the index's error are kept apart: a set whose index fails still opens.
#pragma once

#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/resource_index.h"
#include "app/shell/failure_text.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace brovane::merge_screens {

struct SetFolderRead {
    std::optional<formats::SetDocument> document;
    merge::ResourceIndexPtr index;
    std::optional<shell::FailureText> readError; // a source text, read in the language of the screen that shows it
    std::optional<std::string> indexError;
};

using SetFolderReader = std::function<formats::SetDocument(const std::filesystem::path&)>;

// Never throws: errors are in the result. Runs on a worker.
SetFolderRead readSetFolderWithIndex(const std::filesystem::path& folder, const SetFolderReader& reader);

// Back on the UI thread: the document becomes SET A or SET B of the workspace with its index, and the status lines
// say what was read and indexed (or why the index failed).
void installSetFolderRead(merge::MergeWorkspace& workspace, bool asSetA, formats::SetDocument document,
                          merge::ResourceIndexPtr index, const std::optional<std::string>& indexError);

} // namespace brovane::merge_screens
