#include "app/viewers/sample_cleanup.h"

#include "app/shell/translate.h"

#include <charconv>

namespace brovane::viewers {

std::string formatMegabytesOneDecimal(std::int64_t bytes)
{
    // to_chars, not printf: the point stays a point whatever locale the screens set.
    char text[48];
    const auto end =
        std::to_chars(text, text + sizeof text, static_cast<double>(bytes) / 1048576.0, std::chars_format::fixed, 1);
    return std::string(text, end.ptr) + " MB";
}

bool isSampleMemoryNearFull(const formats::SampleMemoryUsage& usage)
{
    if (!usage.capacityBytes)
        return false;
    const std::int64_t capacity = *usage.capacityBytes;
    if (capacity < usage.usedBytes || capacity == 0)
        return false;
    return static_cast<double>(usage.usedBytes) / static_cast<double>(capacity) > 0.9;
}

void cleanUnusedSamplesAction(merge::MergeWorkspace& workspace, const ConfirmClean& confirm)
{
    const std::optional<merge::UnusedSampleCleanPlan> plan = workspace.unusedSampleCleanPlan();
    if (plan && plan->unreadFile) {
        workspace.log(shell::translate("Pastrimi s'bëhet: {f} nuk u lexua.", {{"f", *plan->unreadFile}}));
        return;
    }
    if (!plan || plan->isEmpty()) {
        workspace.log(shell::translate(merge::kNothingToCleanText));
        return;
    }
    const std::string size = formatMegabytesOneDecimal(plan->totalBytes());
    if (!confirm(shell::translate("{n} samples ({x}) nuk përdoren nga asnjë multisample apo Drum Kit dhe do të hiqen "
                                  "nga SET A. Origjinali s'preket: ndryshimi ruhet kur ruan SET A si SET i ri. Ka "
                                  "Zhbëj.",
                                  {{"n", std::to_string(plan->samples.size())}, {"x", size}})))
        return;
    const int removed = workspace.cleanUnusedSamples();
    // Only what left its banks is counted: samples of a missing bank stay.
    if (removed == 0) {
        workspace.log(shell::translate(merge::kNothingToCleanText));
        return;
    }
    workspace.log(
        shell::translate("U hoqën {n} samples të papërdorur ({x}). Ruaje SET A si SET i ri.",
                         {{"n", std::to_string(removed)}, {"x", formatMegabytesOneDecimal(plan->removedBytes())}}));
}

} // namespace brovane::viewers
