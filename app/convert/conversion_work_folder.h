// Where a conversion run keeps its new sets until the user saves them: one work folder in the system's temporary
// folder, owner-only and unique, and the move of a finished set from there to the folder the user chose.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace brovane::convert {

inline constexpr std::string_view kConversionWorkPrefix = "brovane_conv_";
// Work folders older than this were left by a run that ended abruptly.
inline constexpr std::chrono::hours kStaleConversionAge{24};

// A new work folder "brovane_conv_…" in `place` (the system's temporary folder by default).
std::filesystem::path makeConversionWorkFolder(const std::filesystem::path& place = {});

// Removes the work folders of earlier runs from `place` (not recursively): real folders of this user whose name
// starts with the prefix, last changed more than a day ago, other than `current`. Entries that cannot be read or
// removed are passed over. Returns what was removed.
std::vector<std::filesystem::path> deleteStaleConversionFolders(const std::filesystem::path& current,
                                                                const std::filesystem::path& place = {},
                                                                std::chrono::seconds maxAge = kStaleConversionAge);

// Renames a folder without ever replacing what is at the destination; throws std::filesystem::filesystem_error.
using FolderRename = std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;

// Moves a finished set from the work folder to its destination. An existing destination is refused ("Dosja ekziston
// tashmë"). When the rename fails (the two lie on different drives), the set is copied file by file into a fresh
// sibling of the destination, flushed and renamed into place; only then is the source removed. A failed copy leaves
// the source whole and nothing at the destination.
void moveOrCopyFolder(const std::filesystem::path& source, const std::filesystem::path& destination,
                      const FolderRename& rename = {});

} // namespace brovane::convert
