/*
 * Plans one style copy from SET B into SET A as a preview only, then checks the resulting document
 * by its style count, SET A by comparison with its earlier state, and the result once more by
 * simulation. The workspace is opened and both banks are chosen before the check itself runs,
 * because a missing bank makes it a skip and a failed opening a failure under the same name.
 * Inside the check a broken condition throws, with the text to report as its message.
 */
#include "app/merge_screens/preview_self_test.h"

#include "app/analysis/merge_simulation.h"
#include "app/merge/merge_self_test.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge_screens/copy_preview.h"
#include "app/shell/text_helpers.h"

#include <stdexcept>

namespace brovane::merge_screens {

void addPreviewSelfTest(const shell::SelfTestSets& sets, shell::SelfTestRun& run)
{
    const char* name = "preview and simulate a style copy";
    std::unique_ptr<merge::MergeWorkspace> workspace;
    try {
        workspace = merge::openSelfTestPair(sets);
    }
    catch (const std::exception& e) {
        run.fail(name, e.what());
        return;
    }
    const formats::SetDocument& a = *workspace->setA().document;
    const formats::SetDocument& b = *workspace->setB().document;
    const formats::StyleBank* source = nullptr;
    for (const formats::StyleBank& bank : b.banks)
        if (!bank.file.items.empty()) {
            source = &bank;
            break;
        }
    if (!source)
        return run.skip(name, "SET B has no style to copy");
    const formats::StyleBank* target = nullptr;
    // Room is the bank's capacity less its items, so a source bank of 12 styles needs a target
    // with at least 12 free slots.
    for (const formats::StyleBank& bank : a.banks)
        if (merge::kStyleSlotsPerBank - static_cast<int>(bank.file.items.size()) >=
            static_cast<int>(source->file.items.size())) {
            target = &bank;
            break;
        }
    if (!target)
        return run.skip(name, "SET A has no style bank with room for " + source->key);

    run.check(name, [&] {
        merge::StyleCopyRequest request{source->key, {}, target->key, std::nullopt, std::nullopt, true};
        for (const formats::KorfItem& item : source->file.items)
            request.slots.push_back(item.slot());
        const int stylesBefore = a.styleCount();
        // This has to be a copy: a refers into the workspace, and comparing through it later would
        // only compare SET A with itself.
        const auto filesBefore = a.fileBytes;
        const CopyPreview preview = computeCopyPreview(*workspace, {request}, {});
        const merge::StyleCopyPlan& plan = preview.entries.at(0).plan;
        if (!plan.problems.empty())
            throw std::runtime_error(shell::joined(plan.problems, "; "));
        // Plan items with another action are left out of the expected growth: 30 styles before and
        // 8 copy items must give 38.
        const int copies = static_cast<int>(std::count_if(plan.items.begin(), plan.items.end(), [](const auto& item) {
            return item.action == merge::StyleCopyAction::copy;
        }));
        if (preview.result.styleCount() != stylesBefore + copies)
            throw std::runtime_error("the preview holds " + std::to_string(preview.result.styleCount()) +
                                     " styles, not " + std::to_string(stylesBefore + copies));
        if (a.styleCount() != stylesBefore || a.fileBytes != filesBefore)
            throw std::runtime_error("the preview changed SET A");
        const std::string text = analysis::simulateMergedSet(preview.result, {sets.workFolder, {}});
        // The sentence has to match the simulation's wording exactly; without it the whole
        // simulation text becomes the error.
        if (text.find("Çdo stil u verifikua bajt për bajt pas rihapjes.") == std::string::npos)
            throw std::runtime_error(text);
    });
}

} // namespace brovane::merge_screens
