// What the page's move action asks its move dialog, and what the dialog answers. The dialog itself is the screen's;
// tests answer it from a script.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brovane::merge_screens {

struct MoveDialogRequest {
    std::vector<std::string> groups; // the labels of the right side's groups
    std::string target;              // the preset target: the selected group's label
    int slot = 0;                    // the preset slot, 0-based
    bool asksSlot = true;
    bool pa4x = true; // the page's model
    int slotCount = 48;
};

struct MoveDialogAnswer {
    std::string target;
    int slot = 0;
};

class MoveDialog {
  public:
    virtual ~MoveDialog() = default;
    // The target and slot chosen, or none when the user cancelled.
    virtual std::optional<MoveDialogAnswer> askMoveTarget(const MoveDialogRequest& request) = 0;
};

} // namespace brovane::merge_screens
