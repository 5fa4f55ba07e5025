// Choosing the template style of a Pa4X to Pa5X conversion: how complete a Pa5X style is as a template, what it
// lacks, and the best one below a template set's folder.
#pragma once

#include "app/formats/bytes.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brovane::convert {

// A style with all 15 elements, each with a clip with MIDI for all eight tracks.
inline constexpr int kFullTemplateScore = 135;

// For each element whose scene names an element not counted before: one, plus the number of distinct track clips
// ("Drum.pdc" .. "Acc5.pdc") that carry MIDI. 0 for bytes that do not read as a style.
int pa5xTemplateScore(const formats::SharedBytes& stg);

// For each element 0..14 the style lacks, its name (Var1 .. End3, CountIn, Fill3, Fill4); for one whose clips leave
// tracks without MIDI, its name and those tracks in brackets ("Fill4 (PERC ACC5)").
std::vector<std::string> missingTemplateParts(const formats::SharedBytes& stg);

// The ".stg" below the folder (any depth, any case of the extension, links not followed) with the highest score,
// the first in path order on ties, stopping at the first full one; a file that does not read scores 0. None when the
// folder holds no ".stg".
std::optional<std::filesystem::path> pickTemplateStg(const std::filesystem::path& folder);

} // namespace brovane::convert
