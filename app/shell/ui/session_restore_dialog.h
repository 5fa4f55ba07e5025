#pragma once

#include <optional>

class QWidget;

namespace brovane::shell {

// Asks whether to replay the edits of a run that ended without saving: true for "Rikthe", false for
// "Jo, fillo nga e para", nullopt when the dialog is dismissed.
std::optional<bool> showSessionRestoreDialog(QWidget* parent, int changeCount);

}  // namespace brovane::shell
