// What the Merge pages list and copy from a set: the groups of a Pa4X set by element kind, the groups of a folder
// kind of a KST folder on disk, and the Pad banks of a Pa4X set.
#pragma once

#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/formats/unread_files.h"
#include "app/merge/element_listing.h"
#include "app/merge/pad_copy.h"
#include "app/merge/resource_index.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::merge_screens {

using merge::ElementListItem;
using merge::SetElementKind;
using merge::SoundListItem;

// The groups of a folder kind of a KST folder: the extra files inside that folder, then every regular file found
// below the folder on disk (links not followed; a listing error leaves no rows from disk), then the pending rows in
// a group named like the folder. No folder: the extra files and the pending rows only.
std::vector<SoundListItem> listFolderElements(const std::optional<std::filesystem::path>& kstFolder,
                                              const std::string& folderName,
                                              const std::vector<ElementListItem>& pending = {},
                                              const std::vector<std::string>& extraFiles = {});
// listFolderElements as the KST lister takes it.
merge::FolderElementLister kstFolderLister();

// The groups of one kind of a Pa4X set: style banks (48 slots; a USERnn.STY bank takes no new name), the Pad banks
// of PAD and the Keyboard Set banks of KEYBOARDSET and PERFORM (at least 128 slots, more when an entry lies beyond;
// Keyboard Set banks take new names, Pad banks do not), Sounds, multisamples and samples of the index, and the files
// of the other kinds' folders. Staged files are listed as staged; a Pad or Keyboard Set bank that cannot be read or
// listed is left out. `extraBanks` are, for Sounds, bank files shown even when empty; for Keyboard Sets, the paths of
// bank files added on the page and not written yet, shown as empty banks that take no new name.
std::vector<SoundListItem> listPa4xElements(SetElementKind kind, const formats::SetDocument& document,
                                            const merge::ResourceIndexPtr& index,
                                            const std::vector<std::string>& extraBanks = {});

// The files of one kind that could not be read, in the set's order, each with the reader's message: the style banks
// of a Pa4X set, the Sound, multisample and sample banks its index could not read, the Pad and Keyboard Set banks of
// a Pa4X set that do not read as banks, and the Keyboard Set and Pad files of a KST whose archives did not read. The
// lists leave such files out, so the page names them beside the list. Any of the three may be null.
std::vector<formats::UnreadFile> unreadFilesOfKind(SetElementKind kind, const formats::SetDocument* document,
                                                   const formats::KstDocument* kst, const merge::ResourceIndex* index);

} // namespace brovane::merge_screens
