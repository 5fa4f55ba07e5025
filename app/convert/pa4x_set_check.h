// What a written Pa4X set holds that the keyboard would refuse, misread or silently ignore: banks that mix or share
// bank numbers, names longer than the display, slots past a bank's capacity, style headers that do not mark elements
// holding music, patterns out of their order of use or without a start command, tracks out of order, styles that call
// USER Sounds or Drum Kits the set's SOUND banks do not hold, sample banks named outside 1..99, and the Pa4X sample
// limits. Reads only; each problem is one line of text.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/set_style.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::convert {

inline constexpr int kPa4xBankSlots = 48;
inline constexpr int kPa4xSoundBankSlots = 128;
inline constexpr int kPa4xSampleSlots = 152;
inline constexpr int kPa4xMaxSamples = 15048;
inline constexpr std::int64_t kPa4xMaxSampleBytes = 1610611911;
inline constexpr std::size_t kPa4xShownNameLength = 16;

// Some reference after the first has a lower track than the one before it.
bool refsOutOfTrackOrder(const formats::StyleChordVariation& cv);
// Some reference j has no start command (meta 0x7E whose data begin 3, j) in the variation's meta track.
bool patternWithoutStartMarker(const formats::StyleChordVariation& cv);
// Some reference's pattern holds an event that is not a meta event.
bool variationHasNotes(const formats::StyleChordVariation& cv, const std::vector<formats::StylePattern>& patterns);

// The style problems of one decoded style, each line beginning with `label`.
void checkWrittenStyle(const std::string& label, const formats::SetStyle& style, std::vector<std::string>& problems);

// The bank problems of the set's folder (found in any letter case) among the files with the extension (any case).
// A bank that does not read is a line; file-system errors propagate. Nothing when the folder is missing.
void checkBankFolder(const std::filesystem::path& setFolder, std::string_view folder, std::string_view extension,
                     int slotLimit, std::vector<std::string>& problems);

// Every problem of the set folder, in the order found; empty when nothing is wrong.
std::vector<std::string> checkWrittenPa4xSet(const std::filesystem::path& setFolder);

} // namespace brovane::convert
