// The USER Sounds, multisamples and samples of a Pa4X set carried into the Pa5X set being written: Sound banks as
// they are, the multisample file and the sample banks rewritten in the Pa5X forms on entries of a template Pa5X set,
// and a summary of what the new set's folder then holds.
#pragma once

#include "app/convert/set_conversion_report.h"
#include "app/formats/bytes.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brovane::formats {
class SetDocument;
}

namespace brovane::convert {

// Sound chunk ids seen in Pa5X sets: 0x0700 and 0x1000..0x1008. Others still travel, with a warning.
bool isKnownPa5xSoundChunkId(std::uint16_t chunkId);

inline constexpr std::string_view kNoResourceTemplateText =
    "Sounds dhe samples s'u konvertuan: KST-ja shabllon s'ka MULTISMP dhe PCM.";
inline constexpr std::string_view kKmpNotPa4xText = "KMP-ja nuk është Pa4X";
inline constexpr std::string_view kKmpEntryCountText = "Banka KMP duhet të ketë vetëm një hyrje, ka ";

// Writes bytes as a new file at the set-relative path below the target (pathUnderTarget), creating its folders,
// flushed to disk; a path that exists is refused. The relative path joins `written`.
void writeKstFile(const std::filesystem::path& target, const std::string& relativePath, formats::ByteView bytes,
                  std::vector<std::string>& written);

// The set's .PCG banks copied, its .KMP banks and .PCM banks rewritten in the Pa5X forms at the same relative paths,
// then the new folder indexed into `resources` (and unresolved zones and reader warnings into `errors`). Samples in
// the 8-bit predictive code are decoded to 16-bit linear first with the coefficient pair of their multisample row,
// which the Pa5X row has no place for, and their rows marked linear. A bank that fails becomes one `errors` line with
// its relative path; a template without "MULTISMP" or "PCM" entries the one notice. A set without folder carries
// nothing. File-system errors of the template search and of the index propagate.
void writeSoundsAndSamplesToKst(const formats::SetDocument& set, const std::filesystem::path& templateSetFolder,
                                const std::filesystem::path& targetFolder, SetConversionReport& report);

} // namespace brovane::convert
