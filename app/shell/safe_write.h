#pragma once
// Writing the program's small files (settings, journal, reports) so that a crash or a full disk never leaves a
// half-written file in place: the bytes go to a ".tmp" sibling first, flushed to disk, then renamed over the target.

#include <filesystem>
#include <string>
#include <string_view>

namespace brovane::shell {

// Writes `bytes` to `target` through `target` + ".tmp". Creates the parent folder when it is missing.
// Throws std::filesystem::filesystem_error on failure; the old file, if any, is then untouched.
void writeFileSafely(const std::filesystem::path& target, std::string_view bytes);

// Reads a whole file; throws std::filesystem::filesystem_error when it cannot be read.
std::string readWholeFile(const std::filesystem::path& file);

} // namespace brovane::shell
