// The lines that name the USER Sounds a style calls, shown beside a style that is played.
#pragma once

#include "app/formats/korf_types.h"
#include "app/merge/merge_workspace.h"

#include <string>
#include <vector>

namespace brovane::merge_screens {

// One line per USER Sound the style calls that SET A or SET B holds (B first with preferB), each once, sorted as
// plain text; none for a style that does not decode.
std::vector<std::string> styleUserSoundLines(merge::MergeWorkspace& workspace, const formats::KorfItem& style,
                                             bool preferB = false);

} // namespace brovane::merge_screens
