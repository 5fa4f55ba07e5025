// The plain-text report of a set that a merge writes beside every saved set and shows on request: its banks, styles
// (what each decodes to) and files.
#pragma once

#include "app/formats/set_document.h"
#include "app/merge/style_marks.h"

#include <filesystem>
#include <string>

namespace brovane::merge {

// The set report, every line ending in a line feed.
std::string setReportText(const formats::SetDocument& document, StyleMarks& marks);

// The saved folder's path with ".brovane-raport.txt" appended: X.SET -> X.SET.brovane-raport.txt beside it.
std::filesystem::path mergeReportPath(const std::filesystem::path& savedFolder);

} // namespace brovane::merge
