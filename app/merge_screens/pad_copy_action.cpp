#include "app/merge_screens/pad_copy_action.h"

#include "app/merge_screens/set_element_lists.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace brovane::merge_screens {

void copyPads(merge::MergeWorkspace& workspace, const std::vector<merge::PadPick>& picks)
{
    if (!workspace.setA || !workspace.undoJournal())
        throw std::logic_error("SET A nuk është hapur");
    // Staged .PAD files that do not parse count as unreadable too: rebuilding such a file from SET B's heads would
    // drop every Pad it holds.
    const PadBankScan scanA = scanPadBanks(*workspace.setA);
    const merge::PadBanks banksB = workspace.setB ? padBanks(*workspace.setB) : merge::PadBanks{};
    const merge::PadCopyPlan plan = merge::planPadCopy(scanA.banks, banksB, picks, workspace.setB.get(),
                                                       scanA.unreadable);
    if (!plan.problems.empty()) {
        std::string text;
        for (const std::string& problem : plan.problems)
            text += (text.empty() ? "" : "; ") + problem;
        throw std::logic_error(text);
    }
    const auto files = plan.apply(scanA.banks, banksB);
    merge::copyPadsStep(*workspace.undoJournal(), plan, files);
    std::vector<std::pair<std::string, int>> journalled;
    for (const merge::PadPick& pick : picks)
        journalled.emplace_back(pick.file, pick.slot);
    workspace.recordOp(merge::ops::pads(journalled));
}

} // namespace brovane::merge_screens
