#include "app/merge/unused_sample_clean.h"

#include "app/formats/korf_container.h"
#include "app/formats/set_folder.h"
#include "app/merge/edit_op.h"

#include "app/merge/merge_workspace.h"
#include "app/merge/resource_apply.h"
#include "app/merge/resource_delete.h"
#include "app/merge/undo_journal.h"
#include <nlohmann/json.hpp>

#include <algorithm>

namespace brovane::merge {

std::set<std::string> referencedSampleIds(const ResourceIndex& index)
{
    if (!index.kmpFile)
        return {};
    // Zones and drum samples name rows of the sample table by index, so its ids hold every sample they play.
    return index.kmpFile->sampleIdSet;
}

std::vector<const PcmSampleRef*> unusedSamples(const ResourceIndex& index)
{
    const std::set<std::string> referenced = referencedSampleIds(index);
    std::vector<const PcmSampleRef*> unused;
    for (const PcmSampleRef& sample : index.samples)
        if (!referenced.contains(sample.idHex()))
            unused.push_back(&sample);
    return unused;
}

std::vector<std::string> unreadSampleFiles(const ResourceIndex& index)
{
    std::vector<std::string> unread;
    for (const std::string& path : index.unreadPaths()) {
        std::string upper = path;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        if (upper.ends_with(".KMP") || upper.ends_with(".PCM"))
            unread.push_back(path);
    }
    return unread;
}

std::int64_t UnusedSampleCleanPlan::totalBytes() const
{
    std::int64_t total = 0;
    for (const PcmSampleRef& sample : samples)
        total += static_cast<std::int64_t>(sample.size);
    return total;
}

std::int64_t UnusedSampleCleanPlan::removedBytes() const
{
    std::int64_t total = 0;
    for (const PcmSampleRef& sample : samples)
        if (std::find(removedIds.begin(), removedIds.end(), sample.idHex()) != removedIds.end())
            total += static_cast<std::int64_t>(sample.size);
    return total;
}

UnusedSampleCleanPlan buildUnusedSampleCleanPlan(const ResourceIndex& index)
{
    UnusedSampleCleanPlan plan;
    if (const auto unread = unreadSampleFiles(index); !unread.empty()) {
        plan.unreadFile = unread.front();
        return plan;
    }
    std::set<std::string> ids;
    std::vector<std::string> paths;
    for (const PcmSampleRef* sample : unusedSamples(index)) {
        plan.samples.push_back(*sample);
        ids.insert(sample->idHex());
        if (std::find(paths.begin(), paths.end(), sample->path) == paths.end())
            paths.push_back(sample->path);
    }
    std::set<std::string> removed;
    for (const std::string& path : paths) {
        const std::optional<SharedBytes> bytes = index.readFile(path);
        if (!bytes)
            continue;
        formats::KorfContainer container = readKorfContainerVerified(*bytes);
        const auto before = container.items.size();
        std::erase_if(container.items, [&](const formats::KorfItem& item) {
            if (item.entries.empty())
                return false;
            const SharedBytes body = formats::storedChunkBody(item.entries.front());
            if (body.size() < 8)
                return false;
            const std::string id = sampleChunkId(body);
            if (!ids.contains(id))
                return false;
            removed.insert(id);
            return true;
        });
        if (container.items.size() != before)
            plan.rewrittenFiles[path] = SharedBytes(container.encode());
    }
    for (const PcmSampleRef& sample : plan.samples)
        if (removed.contains(sample.idHex()))
            plan.removedIds.push_back(sample.idHex());
    return plan;
}

std::optional<UnusedSampleCleanPlan> MergeWorkspace::unusedSampleCleanPlan() const
{
    if (!m_a.document || !m_a.index)
        return std::nullopt;
    return buildUnusedSampleCleanPlan(*m_a.index);
}

int MergeWorkspace::cleanUnusedSamples()
{
    const std::optional<UnusedSampleCleanPlan> plan = unusedSampleCleanPlan();
    if (!plan || plan->unreadFile || plan->rewrittenFiles.empty())
        return 0;
    const int count = static_cast<int>(plan->removedIds.size());
    change(
        [&](UndoJournal& journal) {
            journal.perform(StepLabel("Pastro {n} samples të papërdorur", {{"n", std::to_string(count)}}),
                            [&](formats::SetDocument& document) {
                                for (const auto& [path, bytes] : plan->rewrittenFiles)
                                    document.fileBytes[path] = bytes;
                            });
        },
        ops::clean(plan->removedIds));
    return count;
}

} // namespace brovane::merge
