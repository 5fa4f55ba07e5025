#pragma once
// The offer to replay the edits of a run that ended without saving.

#include "app/shell/interaction.h"

#include <optional>

namespace brovane::shell {

// "Rikthe punën e fundit?" with the number of unsaved changes: "restoreNo" ("Jo, fillo nga e para") or
// "restoreYes" ("Rikthe", the filled button). Escape and the close button answer neither.
Question sessionRestoreQuestion(int changeCount);

// true for "Rikthe", false for "Jo, fillo nga e para", nullopt when the dialog is dismissed.
std::optional<bool> askSessionRestore(Interaction& interaction, int changeCount);

} // namespace brovane::shell
