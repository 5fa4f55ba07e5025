// Copying elements of a source KST folder into a new or growing KST folder: styles get a free slot number in their
// target bank folder and bring every USER Sound they call, with its multisamples and samples; keyboard sets and Pads
// go to their target folders; queued Sounds come through the same resource plan. When Sounds land on other bank or
// program numbers, the Sound selects of the copied styles, keyboard sets and Pads follow them.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/kst_archive.h"
#include "app/formats/sound_address.h"
#include "app/merge/kst_style_copy.h"
#include "app/merge/resource_index.h"
#include "app/shell/task_runner.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::merge_screens {

// What one copy takes. Paths are relative to their KST folder, "/" between folders.
struct KstCopyRequest {
    std::optional<std::filesystem::path> kstA; // the folder the new target starts from; none for a new KST
    std::filesystem::path source;
    std::filesystem::path target;
    std::vector<std::string> stylePaths;              // in the source, in order
    std::vector<std::string> removedPaths;            // left out of the copy of KST A, and deleted from the target
    std::vector<std::pair<int, int>> soundSlots;      // (bank byte, slot byte) of source Sounds to bring
    std::vector<std::string> otherPaths;              // keyboard sets and Pads, in order
    bool append = false;                              // the target exists and grows
    std::map<std::string, int> preferredSlots;        // style path -> wanted slot
    std::map<std::string, std::string> targetFolders; // element path -> target bank folder name
    bool usedDrumSamplesOnly = false;
    bool playedOnly = false;
    merge::KstSoundRemap soundRemap;
    std::map<std::string, formats::SharedBytes> styleBytes; // style path -> bytes used instead of the file
};

// The copy. A target that exists when not appending: formats::SetFileError "Dosja ekziston tashmë" and nothing
// written. Planning problems come back in the report with nothing written (a first pass has not even made the target).
// File errors, and a relative path that leaves its folder, are thrown; what was written stays for the caller to
// remove. Nothing is written below the source or KST A; the copy of KST A follows no link.
merge::KstCopyReport copyElementsIntoKst(const KstCopyRequest& request);

// The same copy on a worker: `finished` receives, on the UI thread, the problems and notes, or the error.
using KstCopyOutcome = std::pair<std::vector<std::string>, std::vector<std::string>>;
void copyStylesToKstInBackground(shell::TaskRunner& runner, KstCopyRequest request,
                                 std::function<void(shell::TaskResult<KstCopyOutcome>)> finished);

// The tree with the bank selects and program changes of every "Main.mid" leaf passed through the map; a leaf that
// selects none of the map's Sounds, or whose MIDI does not read or write, stays as it was.
formats::KstNode remapKstSoundSelects(const formats::KstNode& node,
                                      const std::map<formats::SoundAddress, formats::SoundAddress>& map);

// (bank byte, slot byte) of the source's USER Sounds that the Pads call, in the index's order; a Pad that cannot be
// read or parsed is passed over.
std::vector<std::pair<int, int>> soundsCalledByPads(const std::filesystem::path& sourceFolder,
                                                    const std::vector<std::string>& padPaths,
                                                    const merge::ResourceIndex& sourceIndex);

inline constexpr std::string_view kFolderExistsText = "Dosja ekziston tashmë";
inline constexpr std::string_view kNotOverwrittenNote = " ekziston te A dhe s'u mbishkrua.";

} // namespace brovane::merge_screens
