// The Merge page's copies from SET B into SET A: Pads (with the USER Sounds they call) and Sounds / Drum Kits.
#pragma once

#include "app/merge/merge_workspace.h"
#include "app/merge/pad_copy.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace brovane::merge_screens {

// The page's Pad copy: the picked pads, then the USER Sounds of SET B they call. When those Sounds land at other
// numbers in SET A, the copied pads call the new numbers. Returns the outcome text, translated.
std::string copyPadsFromB(merge::MergeWorkspace& workspace, const std::vector<merge::PadPick>& picks);

// A chosen Sound or Drum Kit row of SET B: its record's bank byte and slot, and the .PCG file it is listed under.
struct ChosenSound {
    int bank = 0;
    int slot = 0;
    std::string label;
};

// The page's Sound / Drum Kit copy of the chosen rows of SET B, sorted by slot: dropped on a USER .PCG bank of SET A,
// row j of them goes to that bank at the start slot + j (or where the planner puts it without a start slot; a row
// dropped on its own bank without one stays where the planner puts it); rows of the other kind keep their own bank and
// are counted. Returns the outcome text, translated.
std::string copySoundsIntoBank(merge::MergeWorkspace& workspace, std::vector<ChosenSound> chosen,
                               const std::optional<std::string>& targetFile = std::nullopt,
                               std::optional<int> startSlot = std::nullopt);

} // namespace brovane::merge_screens
