// Writing the pending edits of the Merge Pa5X page into the new KST folder of a save: the staged writes of KST A, new
// element names, staged files, moves, folder renames and new folders, in that order, so that each step finds a file
// under the name the steps before it gave it. Nothing here touches the KST A folder itself.
#pragma once

#include "app/formats/bytes.h"
#include "app/merge_screens/merge_screen_state.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace brovane::merge_screens {

// Applies the records to the folder T. Steps 1 to 4 (KST A's staged writes, renames, staged files, moves) run only
// when KST A is open; folder renames and new folders always. Returns the notes for the user: a rename, move or folder
// rename whose destination is taken is skipped with its note. A relative path or folder name that would leave its
// folder is an error (std::invalid_argument), as is any file-system failure; the caller removes T then.
std::vector<std::string> applyPendingKstEdits(const std::filesystem::path& target, const Pa5xPending& pending,
                                              const std::map<std::string, formats::SharedBytes>& kstEdits,
                                              bool kstAOpen);

inline constexpr std::string_view kNotRenamedNote = " ekziston dhe s'u riemërtua.";
inline constexpr std::string_view kNotMovedNote = " ekziston dhe s'u zhvendos.";

} // namespace brovane::merge_screens
