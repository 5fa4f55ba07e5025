// Copying whole files of SET B into SET A, each as one undoable, journalled step.
#pragma once

#include "app/formats/bytes.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/undo_journal.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brovane::merge {

// The answer when there is no set to take from or none to put into.
inline constexpr std::string_view kOpenSourceSetText = "Hap setin nga do të marrësh.";

// One undo step that puts every file into the document's changed files, replacing what is staged under the same key.
void performWithFiles(UndoJournal& journal, const StepLabel& label,
                      const std::map<std::string, formats::SharedBytes>& files);

// SET A's own spelling of a path (its staged files first, then its other files), else the path itself.
std::string setAFileKey(const formats::SetDocument& setA, const std::string& relativePath);

// Copies the file `rel` of SET B (relative to its folder) into SET A as one step "Kopjo <name>", journalled as
// "file". None when done, else kOpenSourceSetText (SET B, its folder or SET A missing). shell::UserError for a
// path that leaves the set; formats::SetFileError when SET B does not hold the file; read errors propagate. Nothing
// changes on any error.
std::optional<std::string> copyFileFromB(MergeWorkspace& workspace, const std::string& rel);

} // namespace brovane::merge
