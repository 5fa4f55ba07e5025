// The plain-text report of a set that a merge writes beside every saved set and shows on request: its banks, styles
// (what each decodes to) and files.
#pragma once

#include "app/formats/set_document.h"
#include "app/merge/style_marks.h"

#include <filesystem>
#include <optional>
#include <string>

namespace brovane::merge {

// The set report, every line ending in a line feed. `savedAs`: the folder the set was saved to; the report then names
// that set (savedSetName and the folder's path), not the folder the work was read from.
// Its file counts by folder are those of the saved folder as it is on disk, style banks apart (their own line).
std::string setReportText(const formats::SetDocument& document, StyleMarks& marks,
                          const std::optional<std::filesystem::path>& savedAs = std::nullopt);

// The name a set saved to the folder has when it is opened again: the folder's own name.
std::string savedSetName(const std::filesystem::path& savedFolder);

// The saved folder's path with ".brovane-raport.txt" appended: X.SET -> X.SET.brovane-raport.txt beside it.
std::filesystem::path mergeReportPath(const std::filesystem::path& savedFolder);

} // namespace brovane::merge
