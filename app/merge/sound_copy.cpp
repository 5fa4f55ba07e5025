/*
 * Plans, builds and commits a copy of Sounds from SET B into SET A. The planning step turns
 * addresses into a resource plan or a text for the user, the building step turns the plan into
 * finished files and checks them against a trial index, and the committing step puts those files
 * into the workspace as one change. Planning and building take the workspace as const, so a
 * refusal in either leaves it untouched. The addresses and the placement travel along to the end
 * because the journalled operation is made from them and not from the plan.
 */
#include "app/merge/sound_copy.h"

#include "app/formats/bank_tables.h"
#include "app/formats/set_folder.h"
#include "app/merge/element_copy.h"
#include "app/merge/resource_apply.h"
#include "app/merge/set_relative_path.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace brovane::merge {

// Addresses without a Sound in SET B are dropped silently as long as at least one other matches.
// The order of the addresses becomes the order in which the Sounds are handed to the planner.
std::variant<SoundCopyPlan, std::string> planSoundCopyFromB(const MergeWorkspace& workspace,
                                                            const std::vector<std::array<int, 2>>& addresses,
                                                            const SoundPlacementMap& placement)
{
    const SetSlot& a = workspace.setA();
    const SetSlot& b = workspace.setB();
    if (!b.index || !b.document || !b.document->path || !a.document)
        return std::string(kOpenSourceSetText);
    // Without this stop SET A would be planned as if it held no Sounds, although its folder has
    // resource files that were not read. A set without a path, or one without resource files, may
    // go on without an index.
    if (a.document->path && !a.index && setHasResourceFiles(*a.document))
        return std::string(kSetAResourcesUnreadText);

    // The list points into SET B's index instead of copying entries, and the pointer itself serves
    // as the mark for a Sound already taken.
    std::vector<const SoundEntry*> sounds;
    std::set<const SoundEntry*> taken;
    for (const auto& [bank, slot] : addresses)
        for (const SoundEntry& sound : b.index->sounds)
            if (sound.bank() == bank && sound.slot() == slot && taken.insert(&sound).second)
                sounds.push_back(&sound);
    if (sounds.empty())
        return std::string(kNoSoundChosenText);

    ResourcePlanOptions options;
    options.placement = placement;
    // The count is that of Sounds found, not of addresses given: three addresses, of which one is
    // a repeat and one is empty, give 1. The step's label shows this number.
    SoundCopyPlan plan{planResourceCopy(a.index, b.index, sounds, options), static_cast<int>(sounds.size())};
    if (!plan.resources.problems.empty()) {
        std::string text;
        for (const std::string& problem : plan.resources.problems)
            text += (text.empty() ? "" : "; ") + problem;
        return text;
    }
    return plan;
}

// A missing set is a logic_error here, since planning has already turned that case into a text;
// what can still go wrong with a valid plan is thrown as SoundCopyRefused.
std::map<std::string, formats::SharedBytes> buildSoundCopyFiles(const MergeWorkspace& workspace,
                                                                const SoundCopyPlan& plan)
{
    const SetSlot& a = workspace.setA();
    const SetSlot& b = workspace.setB();
    if (!a.document || !b.index || !b.document || !b.document->path)
        throw std::logic_error(std::string(kOpenSourceSetText));
    const ResourceFiles built =
        applyResourcePlan(a.index, *b.index, plan.resources, readerOfIndex(a.index), readerOfFolder(*b.document->path));
    // A bank of SET A that its index had to pass over (a Sound whose data does not decode) would take the copy where
    // nothing can find it, and the plan never saw what that bank holds: the copy is refused, nothing changes.
    if (a.index)
        for (const auto& [path, bytes] : built)
            for (const PassedOverFile& passed : a.index->passedOverFiles())
                if (formats::pathKey(passed.path) == formats::pathKey(path)) {
                    shell::TextParams params = shell::nestedText("r", {passed.message, {}});
                    params.emplace_back("p", passed.path);
                    throw SoundCopyRefused(std::string(kSoundCopyUnreadBankText) + "{p}: {@r}; u anashkalua",
                                           std::move(params));
                }
    // The path in a warning is the text before the first ": ", so "X/A.PCG: reason" is compared as
    // "X/A.PCG". A line without that separator is compared whole. Files passed over were tested
    // first, because their message carries a reason that can be translated.
    if (a.index)
        for (const auto& [path, bytes] : built)
            for (const std::string& warning : a.index->warnings)
                if (formats::pathKey(warning.substr(0, warning.find(": "))) == formats::pathKey(path))
                    throw SoundCopyRefused(std::string(kSoundCopyUnreadBankText) + "{w}", {{"w", warning}});
    // Read back before it counts as done: every Sound of the plan must answer at its place in SET A.
    const ResourceIndexPtr after = (a.index ? a.index : std::make_shared<ResourceIndex>())->withReplacedFiles(built);
    for (const SoundCopyItem& item : plan.resources.sounds) {
        // An item without a Sound has no name and no place to verify.
        if (item.sound == nullptr)
            continue;
        // The check is by bank and slot in the trial index, which holds SET A's entries with the
        // built files put in their place. SET A's own index is not replaced here.
        const bool found = std::any_of(after->sounds.begin(), after->sounds.end(), [&](const formats::SoundEntry& s) {
            return s.bank() == item.bank && s.slot() == item.slot;
        });
        if (!found)
            throw SoundCopyRefused(std::string(kSoundCopyNotFoundText) + "{n}", {{"n", item.sound->name()}});
    }
    // The files land in SET A under its own spelling, and never outside its folder.
    std::map<std::string, formats::SharedBytes> files;
    for (const auto& [path, bytes] : built) {
        const auto confined = formats::confinedRelativePath(path);
        if (!confined)
            throw stagedPathOutsideError(path);
        files[setAFileKey(*a.document, *confined)] = bytes;
    }
    return files;
}

void commitSoundCopy(MergeWorkspace& workspace, const SoundCopyPlan& plan,
                     const std::map<std::string, formats::SharedBytes>& files,
                     const std::vector<std::array<int, 2>>& addresses, const SoundPlacementMap& placement)
{
    if (!workspace.setA().document)
        throw std::logic_error(std::string(kOpenSourceSetText));
    // An empty placement is journalled as absent, not as an empty list. Otherwise each pair is
    // flattened to source bank, source slot, target bank, target slot: (1, 5) to bank 2, slot 7
    // becomes 1, 5, 2, 7.
    std::optional<std::vector<ops::SoundPlacement>> place;
    if (!placement.empty()) {
        place.emplace();
        for (const auto& [source, target] : placement)
            place->push_back({source.first, source.second, target.bank, target.slot});
    }
    const StepLabel label("Kopjo {n} Sounds / Drum Kits", {{"n", std::to_string(plan.soundCount)}});
    workspace.change([&](UndoJournal& journal) { performWithFiles(journal, label, files); },
                     ops::sounds(addresses, place));
    // Logged after the change has returned, so a change that throws leaves no lines about
    // resources carried over.
    for (const std::string& line : plan.resources.carried)
        workspace.log(line);
}

// The files are built as an argument, hence completely before the commit is entered; an error
// there means no change was begun.
void applySoundCopy(MergeWorkspace& workspace, const SoundCopyPlan& plan,
                    const std::vector<std::array<int, 2>>& addresses, const SoundPlacementMap& placement)
{
    commitSoundCopy(workspace, plan, buildSoundCopyFiles(workspace, plan), addresses, placement);
}

std::optional<std::string> copySoundsFromB(MergeWorkspace& workspace, const std::vector<std::array<int, 2>>& addresses,
                                           const SoundPlacementMap& placement)
{
    if (!workspace.setA().document)
        return std::string(kOpenSourceSetText);
    auto planned = planSoundCopyFromB(workspace, addresses, placement);
    if (auto* text = std::get_if<std::string>(&planned))
        return *text;
    // Only a refusal becomes a text for the user. Other errors, such as a failed read or a path
    // outside the set, pass on to the caller.
    try {
        applySoundCopy(workspace, std::get<SoundCopyPlan>(planned), addresses, placement);
    }
    catch (const SoundCopyRefused& refused) {
        return std::string(refused.what());
    }
    return std::nullopt;
}

// Used to follow Sounds that moved. A Sound from bank 0, slot 3 that ends at slot 9 gives one
// pair; one that keeps its place gives none, so an address missing from the map means "unchanged"
// or "not in the plan".
std::map<formats::SoundAddress, formats::SoundAddress> soundAddressChanges(const ResourcePlan& plan)
{
    std::map<formats::SoundAddress, formats::SoundAddress> changes;
    for (const SoundCopyItem& item : plan.sounds) {
        if (item.sound == nullptr)
            continue;
        // A bank and slot that have no USER address give an empty result, and the item is left
        // out.
        const auto from = formats::userSoundAddress(item.sound->bank(), item.sound->slot());
        const auto to = formats::userSoundAddress(item.bank, item.slot);
        if (from && to && *from != *to)
            changes[*from] = *to;
    }
    return changes;
}

} // namespace brovane::merge
