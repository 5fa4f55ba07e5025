// The question both the Merge pages and the style editor ask before the right-hand set's unsaved changes are dropped,
// and its two answers.
#pragma once

#include "app/shell/interaction.h"

#include <string_view>

namespace brovane::merge_screens {

inline constexpr std::string_view kDiscardChoice = "discardRight";
inline constexpr std::string_view kKeepChoice = "keepRight";

// "Seti në të djathtë ka ndryshime të paruajtura. ..." with "Anulo" (kKeepChoice) and "Hidhi" (kDiscardChoice).
shell::Question unsavedRightSetQuestion();

} // namespace brovane::merge_screens
