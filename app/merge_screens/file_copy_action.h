// The Merge page's copies of whole bank files of SET B into SET A (Keyboard Sets and every folder kind), and the USER
// Sounds of SET B that copied Pads and Keyboard Sets call.
#pragma once

#include "app/merge/element_listing.h"
#include "app/merge/merge_workspace.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brovane::merge_screens {

// (bank byte, slot) of every USER Sound of SET B's index, in index order, that the files of the rows call: for Pads
// only the pads at a chosen row's file and slot, for Keyboard Sets every entry of each file, for other kinds nothing.
// An entry that does not read is passed over. Empty without SET B or its index.
std::vector<std::array<int, 2>> userSoundsOfCopiedFiles(const merge::MergeWorkspace& workspace,
                                                        merge::SetElementKind kind,
                                                        const std::vector<merge::ElementListItem>& rows);

// Copies those Sounds into SET A as one step; none when there were none or the copy was made, else its text.
std::optional<std::string> copyUserSoundsOfCopiedFiles(merge::MergeWorkspace& workspace, merge::SetElementKind kind,
                                                       const std::vector<merge::ElementListItem>& rows);

// A Keyboard Set bank with every entry's four part calls found in the map changed to the mapped Sound and read back;
// none when no entry calls a moved Sound. KorgFormatException when the bank or one of its entries does not read (the
// file cannot be rewritten then), or when an entry does not read back with its new calls.
std::optional<formats::ByteVector>
remapKeyboardSetBank(const formats::SharedBytes& bank,
                     const std::map<formats::SoundAddress, formats::SoundAddress>& changes,
                     const std::string& fileName);

// The page's copy of whole files: the distinct files of the rows, in order, each into SET A at the same path. For
// Keyboard Sets the USER Sounds they call are planned first; when some land at other numbers in SET A, the copied
// Keyboard Sets are rewritten to call the new numbers (one step for the files, one for the Sounds), and a file that
// cannot be rewritten stops the copy before anything changes. Returns the outcome text, translated.
std::string copyFilesFromB(merge::MergeWorkspace& workspace, merge::SetElementKind kind,
                           const std::vector<merge::ElementListItem>& rows);

} // namespace brovane::merge_screens
