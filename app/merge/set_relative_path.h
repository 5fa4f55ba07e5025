// Names that come from outside (the edit journal above all) before any operation uses them as a bank or file name.
// Paths inside a set pass formats::confinedRelativePath.
#pragma once

#include "app/shell/user_error.h"

#include <optional>
#include <string>
#include <string_view>

namespace brovane::merge {

// True for one plain file name: not empty or blank, not "." or "..", no separator, colon or control character.
bool isSafeFileName(std::string_view name);

// "Shteg jashtë dosjes së setit: {p}" (formats::kStagedPathOutsideText and the path): a path of the set that would
// leave its folder.
shell::UserError stagedPathOutsideError(std::string_view path);

} // namespace brovane::merge
