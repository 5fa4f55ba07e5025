// Paths and names that come from outside (the edit journal above all) before any operation uses them: a path must
// stay inside its set folder, a name must be one file name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brovane::merge {

// The path with '/' separators and no empty or "." segments when it is relative and stays inside the folder it is
// joined to: no root, no drive or stream colon, no ".." segment, no control character. None otherwise.
std::optional<std::string> confinedSetPath(std::string_view path);

// True for one plain file name: not empty or blank, not "." or "..", no separator, colon or control character.
bool isSafeFileName(std::string_view name);

} // namespace brovane::merge
