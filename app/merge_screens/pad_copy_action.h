// The Merge page's copies from SET B into SET A: Pads (with the USER Sounds they call) and Sounds / Drum Kits.
#pragma once

#include "app/merge/merge_workspace.h"
#include "app/merge/pad_copy.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace brovane::merge_screens {

// Plans the copy on the Pad banks of both sets (SET A's unreadable .PAD files are never rewritten), refuses a plan
// with problems (std::logic_error with the problems joined by "; "), else applies it as one undo step and journals
// "pads" with the picks. Nothing changes when it throws. `banksB` replaces SET B's own Pad banks when given.
void copyPads(merge::MergeWorkspace& workspace, const std::vector<merge::PadPick>& picks,
              const merge::PadBanks* banksB = nullptr);

// The page's Pad copy: the picked pads, then the USER Sounds of SET B they call. When those Sounds land at other
// numbers in SET A, the copied pads call the new numbers. Returns the outcome text, translated.
std::string copyPadsFromB(merge::MergeWorkspace& workspace, const std::vector<merge::PadPick>& picks);

// The page's Sound / Drum Kit copy of the chosen (bank, slot)s of SET B, in slot order: dropped on a USER .PCG bank
// of SET A they go to that bank from the start slot on (or keep their slot numbers without one); items of the other
// kind keep their own bank and are counted. Returns the outcome text, translated.
std::string copySoundsIntoBank(merge::MergeWorkspace& workspace, std::vector<std::array<int, 2>> chosen,
                               const std::optional<std::string>& targetFile = std::nullopt,
                               std::optional<int> startSlot = std::nullopt);

} // namespace brovane::merge_screens
