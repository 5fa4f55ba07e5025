#pragma once
// Names of styles, banks and sets as short plain-ASCII names: the file and bank names the merge and conversion
// screens write, and the key by which the ear comparison matches styles of two sets.
#include <string>
#include <string_view>

namespace brovane::players {

// At most 16 printable ASCII characters, never empty ("STYLE" then): %XX escapes of printable characters decoded,
// Russian letters transliterated, ë and ç without their marks, every other character outside printable ASCII
// (counted in UTF-16 units, like bytes that are not UTF-8) as "_", runs of blanks made one and the ends trimmed.
// Printable characters that file systems forbid stay; callers that make file names deal with them.
std::string safeStyleFileName(std::string_view name);

} // namespace brovane::players
