// Helpers of the writing panel: how meters and accent groups read as text.
#pragma once

#include "app/chord_pads/chord_pattern.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::chord_pads {

// The pattern's own meter as "7/8", "" when it has none.
std::string meterText(const ChordPattern& pattern);
std::string joinWithPlus(const std::vector<int>& numbers);
// Groups typed as "2+2+3", "2 2 3" or "2,2,3": each a whole number of at least 1, together the beats of a bar.
std::optional<std::vector<int>> parseAccentGroups(std::string_view text, int beatsPerBar);
// "+2", "0", "-1".
std::string signedText(int value);

} // namespace brovane::chord_pads
