#include "app/merge/resource_delete.h"

#include "app/formats/hashing.h"
#include "app/formats/korf_container.h"
#include "app/formats/pcm_bank.h"
#include "app/formats/set_folder.h"
#include "app/merge/element_copy.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/set_relative_path.h"
#include "app/merge/style_bank_ops.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace brovane::merge {

ops::PurgeTarget DeleteTarget::toPurgeTarget() const
{
    return {std::string(setElementKindName(kind)), bank, slot, id};
}

Json DeleteTarget::toJson() const
{
    return ops::purge({toPurgeTarget()})["targets"][0];
}

DeleteTarget DeleteTarget::fromJson(const Json& object)
{
    DeleteTarget target;
    const auto kind = setElementKindFromName(object.at("c").get<std::string>());
    if (!kind)
        throw shell::UserError("Lloj i panjohur: {c}", {{"c", object.at("c").get<std::string>()}});
    target.kind = *kind;
    target.bank = object.at("bank").get<std::string>();
    target.slot = object.at("slot").get<int>();
    const Json& id = object.at("id");
    if (!id.is_null())
        target.id = id.get<std::string>();
    return target;
}

bool ResourceDeletePlan::isEmpty() const
{
    return elements.empty() && sounds.empty() && multisamples.empty() && samples.empty();
}

std::int64_t ResourceDeletePlan::sampleBytes() const
{
    std::int64_t total = 0;
    for (const PcmSampleRef& sample : samples)
        total += static_cast<std::int64_t>(sample.size);
    return total;
}

std::int64_t ResourceDeletePlan::bytesFreed() const
{
    std::int64_t total = elementBytes + sampleBytes();
    for (const SoundEntry& sound : sounds)
        total += static_cast<std::int64_t>(sound.entry.chunk.size());
    return total;
}

std::optional<formats::SharedBytes> removeKorfEntries(const formats::SharedBytes& file, const KorfEntryTest& choose)
{
    const formats::KorfListing listing = formats::readKorfListing(file);
    std::vector<std::pair<formats::SharedBytes, formats::SharedBytes>> kept;
    for (const formats::KorfEntry& entry : listing.entries)
        if (!choose(entry.record, entry.chunk))
            kept.emplace_back(entry.record, entry.chunk);
    if (kept.size() == listing.entries.size())
        return file;
    if (kept.empty())
        return std::nullopt;
    if (listing.directoryKind == formats::kCompactDirectory)
        return formats::SharedBytes(formats::newKorfBank(kept));
    formats::KorfContainer container = formats::readKorfContainer(file);
    std::vector<formats::KorfItem> items;
    for (formats::KorfItem& item : container.items) {
        formats::KorfItem left;
        for (formats::KorfEntry& entry : item.entries)
            if (!choose(entry.record, entry.chunk))
                left.entries.push_back(std::move(entry));
        if (!left.entries.empty())
            items.push_back(std::move(left));
    }
    container.items = std::move(items);
    return formats::SharedBytes(container.encode());
}

std::string sampleChunkId(formats::ByteView body)
{
    const auto id = formats::pcmBodyIdBytes(body);
    return id ? formats::hexOfBytes(*id) : std::string();
}

std::string deleteStepLabel(const ResourceDeletePlan& plan)
{
    return "Fshi " + std::to_string(plan.elements.size()) + " elementë me burimet (" +
           std::to_string(plan.sounds.size()) + " Sounds, " + std::to_string(plan.samples.size()) + " samples)";
}

namespace {

void removeFile(formats::SetDocument& document, const std::string& path)
{
    const std::string key = formats::pathKey(path);
    std::erase_if(document.fileBytes, [&](const auto& staged) { return formats::pathKey(staged.first) == key; });
    std::erase_if(document.files,
                  [&](const formats::SetFileRef& file) { return formats::pathKey(file.relativePath) == key; });
}

} // namespace

const ResourceDeletePlan& deleteWithResources(MergeWorkspace& workspace, const std::vector<DeleteTarget>& targets,
                                              const ResourceDeletePlan& plan)
{
    workspace.requireResourcesRead();
    if (plan.isEmpty())
        return plan;
    // Paths come from bank listings and the index, but the plan is a value anyone may build: none may leave the set.
    for (const auto& file : plan.rewrittenFiles)
        if (!formats::confinedRelativePath(file.first))
            throw stagedPathOutsideError(file.first);
    for (const std::string& path : plan.emptiedFiles)
        if (!formats::confinedRelativePath(path))
            throw stagedPathOutsideError(path);
    std::vector<ops::PurgeTarget> journalled;
    for (const DeleteTarget& target : targets)
        journalled.push_back(target.toPurgeTarget());
    const std::string label = deleteStepLabel(plan);
    workspace.change(
        [&](UndoJournal& journal) {
            journal.perform(label, [&](formats::SetDocument& document) {
                for (const auto& [bankKey, slot] : plan.styleSlots)
                    if (formats::StyleBank* bank = findBank(document, bankKey)) {
                        removeSlot(bank->file, slot);
                        bank->changed = true;
                    }
                for (const auto& [path, bytes] : plan.rewrittenFiles)
                    document.fileBytes[setAFileKey(document, path)] = bytes;
                for (const std::string& path : plan.emptiedFiles)
                    removeFile(document, path);
            });
            for (const std::string& element : plan.elements)
                journal.addHistory("  " + shell::translate("fshirë {e}", {{"e", element}}));
            if (!plan.sounds.empty() || !plan.samples.empty())
                journal.addHistory(
                    "  " + shell::translate("burime: {s} Sounds, {m} multisamples, {d} drum samples, {p} samples",
                                            {{"s", std::to_string(plan.sounds.size())},
                                             {"m", std::to_string(plan.multisamples.size())},
                                             {"d", std::to_string(plan.drumSamples.size())},
                                             {"p", std::to_string(plan.samples.size())}}));
        },
        ops::purge(journalled));
    return plan;
}

} // namespace brovane::merge
