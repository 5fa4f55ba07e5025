// The checks of the move dialog's answer; the dialog itself is the screen's.
#include "app/merge_screens/entry_move_dialog.h"

#include "app/shell/text_helpers.h"

#include <charconv>

namespace brovane::merge_screens {

std::variant<MoveDialogAnswer, MoveDialogError> moveDialogAnswer(const MoveDialogRequest& request,
                                                                 const std::string& bank, const std::string& newFolder,
                                                                 const std::string& slotText)
{
    int slot = 1;
    bool valid = true;
    if (request.asksSlot) {
        const std::string text = shell::trimmed(slotText);
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), slot);
        valid = !text.empty() && error == std::errc() && end == text.data() + text.size();
    }
    if (!valid || slot < 1 || slot > request.slotCount)
        return MoveDialogError{"Vendi duhet nga 1 deri {n}.", std::to_string(request.slotCount)};
    const std::string folder = request.pa4x ? std::string() : shell::trimmed(newFolder);
    return MoveDialogAnswer{folder.empty() ? bank : folder, slot - 1};
}

} // namespace brovane::merge_screens
