// What the page's move action asks its move dialog, and what the dialog answers. The dialog itself is the screen's;
// tests answer it from a script.
#pragma once

#include <optional>
#include <string>
#include <variant>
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

// What "Zhvendos" in the dialog gives for what the user chose and typed: the answer (the new folder's name, trimmed,
// when one was typed where new folders are offered, else the chosen bank; the slot 0-based, 0 where no slot is asked),
// or the error text to show while the dialog stays open ("Vendi duhet nga 1 deri {n}.", as source text and value).
struct MoveDialogError {
    std::string text;
    std::string count;
};
std::variant<MoveDialogAnswer, MoveDialogError> moveDialogAnswer(const MoveDialogRequest& request,
                                                                 const std::string& bank, const std::string& newFolder,
                                                                 const std::string& slotText);

class MoveDialog {
  public:
    virtual ~MoveDialog() = default;
    // The target and slot chosen, or none when the user cancelled.
    virtual std::optional<MoveDialogAnswer> askMoveTarget(const MoveDialogRequest& request) = 0;
};

} // namespace brovane::merge_screens
