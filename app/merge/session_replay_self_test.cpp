#include "app/merge/session_replay_self_test.h"

#include "app/merge/merge_workspace.h"
#include "app/merge/session_replay.h"
#include "app/merge/session_store.h"
#include "app/merge/style_copy_plan.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace brovane::merge {

namespace {

constexpr const char* kCheckName = "journal replay to an equal digest";

void openPair(MergeWorkspace& workspace, const shell::SelfTestSets& sets)
{
    const auto b = workspace.openSetB(formats::readSetDocument(sets.setB));
    workspace.finishIndexB(b, workspace.loadResourceIndex(*workspace.setB().document));
    const auto a = workspace.openSetA(formats::readSetDocument(sets.setA));
    workspace.finishIndexA(a, workspace.loadResourceIndex(*workspace.setA().document));
}

// The edits a merge makes: a style bank of SET B copied in, a style renamed, one change undone and redone. False when
// the sets give nothing to edit.
bool edit(MergeWorkspace& workspace)
{
    bool edited = false;
    const formats::SetDocument& b = *workspace.setB().document;
    const auto source = std::find_if(b.banks.begin(), b.banks.end(),
                                     [](const formats::StyleBank& bank) { return !bank.file.items.empty(); });
    if (source != b.banks.end()) {
        StyleCopyRequest request;
        request.sourceBank = source->key;
        request.targetBank = source->key;
        for (const formats::KorfItem& style : source->file.items)
            request.slots.push_back(style.slot());
        const StyleCopyPlan plan = request.plan(*workspace.setA().document, b, workspace.styleMarks(),
                                                workspace.setA().index, workspace.setB().index);
        if (plan.problems.empty()) {
            workspace.executeStyleCopy(plan, request);
            edited = true;
        }
    }
    for (const formats::StyleBank& bank : workspace.setA().document->banks)
        if (!bank.file.items.empty()) {
            const std::string key = bank.key;
            workspace.renameStyle(key, bank.file.items.front().slot(), "Replay check");
            edited = true;
            break;
        }
    if (edited && workspace.undo())
        workspace.redo();
    return edited;
}

} // namespace

void addJournalReplayCheck(const shell::SelfTestSets& sets, shell::SelfTestRun& run)
{
    const std::filesystem::path journal = sets.workFolder / "replay" / "sesioni.json";
    std::vector<EditOp> ops;
    try {
        MergeWorkspace recorded(journal, true);
        openPair(recorded, sets);
        if (!edit(recorded)) {
            run.skip(kCheckName, "the sets give no style to copy or rename");
            return;
        }
        ops = readSessionFile(journal).value_or(SessionFile{}).ops;
    }
    catch (const std::exception& e) {
        run.fail(kCheckName, e.what());
        return;
    }
    run.check(kCheckName, [&] {
        if (ops.empty() || !editOpDigest(ops.back()))
            throw std::runtime_error("the journal holds no edit");
        MergeWorkspace replayed(sets.workFolder / "replay" / "replayed.json", true);
        const std::string result = replayed.replaySession(ops, {});
        if (!result.starts_with("U rikthyen "))
            throw std::runtime_error(result);
        if (replayed.digestOfA() != *editOpDigest(ops.back()))
            throw std::runtime_error("SET A after the replay differs from the journalled digest");
    });
}

} // namespace brovane::merge
