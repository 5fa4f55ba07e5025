/*
 * Works out what can go when styles, Keyboard Sets, Sounds, multisamples or samples are deleted,
 * and collects the result in a plan. The SET planner and the KST planner first take the chosen
 * elements out of a copy or a reduced document and gather the USER Sound addresses those elements
 * call. They then build a usage graph over what remains and hand both to the shared dependency
 * closure. The closure walks down from Sounds to multisamples and drum samples, then to samples,
 * dropping what nothing left behind needs. It finishes by computing new bytes for the affected
 * files. The planners write nothing to the set; a separate call applies a plan to the workspace.
 */
#include "app/merge_screens/resource_delete_planning.h"

#include "app/convert/keyboard_set_sounds.h"
#include "app/convert/kst_sound_addresses.h"
#include "app/convert/multisample_prune.h"
#include "app/formats/hashing.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/pcg_sounds.h"
#include "app/merge/resource_apply.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge_screens/sound_usage_builders.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace brovane::merge_screens {

using merge::DeleteTarget;
using merge::ResourceDeletePlan;
using merge::SoundEntry;

namespace {

// Appends the id once.
void addOnce(std::vector<std::string>& list, std::set<std::string>& seen, const std::string& id)
{
    // The set answers whether the id was seen, while the vector keeps the order of first
    // appearance.
    if (seen.insert(id).second)
        list.push_back(id);
}

// Throws when the bytes cannot be had, which abandons the whole plan rather than leaving one with
// a file change missing.
formats::SharedBytes requireFile(const merge::ResourceIndex& index, const std::string& path)
{
    const auto bytes = index.readFile(path);
    if (!bytes)
        throw std::runtime_error("Skedari nuk u lexua: " + path);
    return *bytes;
}

// Records the outcome of a removal. No bytes means that nothing is left in the file, so an earlier
// rewrite of the same path is dropped and the path is not listed as both rewritten and emptied.
void putFileChange(ResourceDeletePlan& plan, const std::string& path, const std::optional<formats::SharedBytes>& bytes)
{
    if (bytes) {
        plan.rewrittenFiles[path] = *bytes;
    }
    else {
        plan.rewrittenFiles.erase(path);
        plan.emptiedFiles.insert(path);
    }
}

std::vector<formats::SoundAddress> keyboardSetAddresses(formats::ByteView payload)
{
    const auto sounds = convert::keyboardSetSounds(payload);
    return {sounds.begin(), sounds.end()};
}

// Gives the name of the folder directly above the file, for labels. For "A/Pop/x" the last slash
// is at 5 and the one before at 1, so three characters from position 2 give "Pop"; "Pop/x" also
// gives "Pop", and a bare "x" gives an empty string.
std::string parentFolderName(const std::string& relativePath)
{
    const auto slash = relativePath.rfind('/');
    if (slash == std::string::npos)
        return {};
    const auto before = relativePath.rfind('/', slash - 1);
    return relativePath.substr(before == std::string::npos ? 0 : before + 1,
                               slash - (before == std::string::npos ? 0 : before + 1));
}

// Sorts a directly chosen resource into the set for its kind. Multisamples and samples are known
// by id and are ignored without one; a Sound is found by file and slot and needs the index. Other
// kinds fall through without effect.
void addChosenResource(const DeleteTarget& target, const merge::ResourceIndexPtr& index,
                       std::set<const SoundEntry*>& sounds, std::set<std::string>& multisamples,
                       std::set<std::string>& samples)
{
    if (target.kind == merge::SetElementKind::multisample) {
        if (target.id)
            multisamples.insert(*target.id);
    }
    else if (target.kind == merge::SetElementKind::pcm) {
        if (target.id)
            samples.insert(*target.id);
    }
    else if (target.kind == merge::SetElementKind::sound && index) {
        // Paths are compared by their key, so differing spellings that share a key name the same
        // bank.
        const std::string file = formats::pathKey(target.bank);
        for (const SoundEntry& sound : index->sounds)
            if (formats::pathKey(sound.path) == file && sound.slot() == target.slot) {
                // The pointer leads into the index's own list. The closure later compares these
                // pointers by identity, so it must be given this same index.
                sounds.insert(&sound);
                break;
            }
    }
}

} // namespace

// Extends the plan from elements to the resources below them. The graph must already leave out the
// deleted elements, or they would still count as users and keep their own Sounds alive. Example:
// deleted Sound A uses multisamples M1 and M2, and kept Sound B uses M2, so only M1 goes. If M1
// plays samples S1 and S2 and M2 plays S2, only S1 goes.
void deleteDependencyClosure(ResourceDeletePlan& plan, const merge::ResourceIndex& index,
                             const std::set<formats::SoundAddress>& calledAddresses,
                             const merge::SoundUsageGraph& graph, const std::set<const SoundEntry*>& chosenSounds,
                             const std::set<std::string>& chosenMultisamples,
                             const std::set<std::string>& chosenSamples)
{
    plan.unreadable.insert(plan.unreadable.end(), graph.unreadableStyles.begin(), graph.unreadableStyles.end());
    plan.unreadable.insert(plan.unreadable.end(), graph.unreadableEntries.begin(), graph.unreadableEntries.end());
    // Also true for elements the planners could not read before calling this, because they put
    // those names into the plan first.
    const bool someUnread = !plan.unreadable.empty();

    // Candidates: the Sounds at the called addresses, then the Sounds chosen directly, in index order.
    std::vector<const SoundEntry*> candidates;
    const auto& byAddress = index.userSoundsByAddress();
    // An address with no USER Sound in the index adds no candidate, and two addresses that lead to
    // the same Sound add it once.
    for (const formats::SoundAddress& address : calledAddresses)
        if (const auto found = byAddress.find(address); found != byAddress.end())
            if (std::find(candidates.begin(), candidates.end(), found->second) == candidates.end())
                candidates.push_back(found->second);
    for (const SoundEntry& sound : index.sounds)
        if (chosenSounds.contains(&sound) &&
            std::find(candidates.begin(), candidates.end(), &sound) == candidates.end())
            candidates.push_back(&sound);

    std::vector<const SoundEntry*> deleted;
    for (const SoundEntry* sound : candidates) {
        // The users that remain decide first: a Sound still in use is kept even when it was chosen
        // directly.
        const std::vector<std::string> users = graph.usesOf(*sound);
        const bool chosen = chosenSounds.contains(sound);
        if (!users.empty()) {
            plan.keptSounds.emplace_back(*sound, users);
            // Only a direct choice gets a note, since the user asked for that Sound by name. The
            // note gives the first user, even when there are several.
            if (chosen)
                plan.keptNotes.push_back("Sound " + shell::inQuotes(sound->name()) + ": " + users.front());
        }
        else if (someUnread && !chosen) {
            // Something could not be read, so it might call this Sound. One that was merely
            // reached through a deleted element is kept, with an empty user list marking that no
            // actual user was found. A directly chosen Sound skips this branch and is deleted.
            plan.keptSounds.emplace_back(*sound, std::vector<std::string>{});
        }
        else {
            deleted.push_back(sound);
        }
    }
    const std::set<const SoundEntry*> deletedSet(deleted.begin(), deleted.end());

    const bool hasDrumSamples = index.kmpFile && !index.kmpFile->drumSamples.empty();
    // From here on, what stays is collected first and what goes is derived from it. Sounds that
    // were never candidates count as kept too, so they protect what they use.
    std::set<std::string> keptMultisampleIds;
    std::set<std::string> keptDrumSampleIds;
    std::map<std::string, const SoundEntry*> soundOfMultisample;
    for (const SoundEntry& sound : index.sounds) {
        if (deletedSet.contains(&sound))
            continue;
        // Despite the name, these ids belong to multisamples: they are looked up with
        // multisampleById below. The call multisamplesOfSound in turn yields drum samples.
        for (const std::string& id : index.samplesOfSound(sound)) {
            keptMultisampleIds.insert(id);
            // Later Sounds overwrite earlier ones, so a note names the last kept Sound in index
            // order that uses the multisample.
            soundOfMultisample[id] = &sound;
        }
        if (hasDrumSamples)
            for (const formats::KmpDrumSample* drumSample : index.multisamplesOfSound(sound))
                keptDrumSampleIds.insert(drumSample->idHex());
    }

    // A chosen multisample that a kept Sound uses stays and is explained in a note. The lookup
    // with at() finds its entry because both containers were filled in the same loop.
    for (const std::string& id : chosenMultisamples)
        if (keptMultisampleIds.contains(id)) {
            const formats::Multisample* multisample = index.multisampleById(id);
            plan.keptNotes.push_back("Multisample " + shell::inQuotes(multisample ? multisample->name() : id) +
                                     ": Sound " + shell::inQuotes(soundOfMultisample.at(id)->name()));
        }

    std::vector<std::string> multisamplesGone;
    std::set<std::string> multisamplesGoneSet;
    // Multisamples of the deleted Sounds come first, then those chosen directly. Ids the index
    // cannot resolve are left out, which lets later loops dereference the lookup without a check.
    for (const SoundEntry* sound : deleted)
        for (const std::string& id : index.samplesOfSound(*sound))
            if (index.multisampleById(id) && !keptMultisampleIds.contains(id))
                addOnce(multisamplesGone, multisamplesGoneSet, id);
    for (const std::string& id : chosenMultisamples)
        if (index.multisampleById(id) && !keptMultisampleIds.contains(id))
            addOnce(multisamplesGone, multisamplesGoneSet, id);

    std::vector<std::string> drumSamplesGone;
    std::set<std::string> drumSamplesGoneSet;
    // Drum samples cannot be chosen directly; they go only when a deleted Sound used them and no
    // kept Sound does.
    if (hasDrumSamples)
        for (const SoundEntry* sound : deleted)
            for (const formats::KmpDrumSample* drumSample : index.multisamplesOfSound(*sound))
                if (!keptDrumSampleIds.contains(drumSample->idHex()))
                    addOnce(drumSamplesGone, drumSamplesGoneSet, drumSample->idHex());

    std::set<std::string> keptMultisamples;
    std::set<std::string> keptDrumSamples;
    std::set<std::string> samplesPlayed;
    if (index.kmpFile) {
        // Each multisample that stays protects its samples, even if no Sound uses it. Going by the
        // kept Sounds alone would remove samples from multisamples that remain in the file.
        for (const formats::Multisample& multisample : index.kmpFile->multisamples)
            if (!multisamplesGoneSet.contains(multisample.idHex())) {
                keptMultisamples.insert(multisample.idHex());
                const std::set<std::string> ids = multisample.sampleIds();
                samplesPlayed.insert(ids.begin(), ids.end());
            }
        for (const formats::KmpDrumSample& drumSample : index.kmpFile->drumSamples)
            if (!drumSamplesGoneSet.contains(drumSample.idHex())) {
                keptDrumSamples.insert(drumSample.idHex());
                for (const std::string& id : drumSample.sampleIds())
                    samplesPlayed.insert(id);
            }
    }

    // A chosen sample still played by something that stays is kept, and the note falls back to the
    // id when the index has no entry for it.
    for (const std::string& id : chosenSamples)
        if (samplesPlayed.contains(id)) {
            const formats::PcmSampleRef* sample = index.sampleById(id);
            plan.keptNotes.push_back("Sample " + shell::inQuotes(sample ? formats::korfEntryName(sample->entry) : id));
        }

    std::vector<std::string> samplesGone;
    std::set<std::string> samplesGoneSet;
    // The one test for samples: known to the index and not played by a remaining multisample or
    // drum sample. It is applied only to samples of deleted parents and to chosen ones, so other
    // unused samples in the set are left alone.
    const auto considerSample = [&](const std::string& id) {
        if (index.sampleById(id) && !samplesPlayed.contains(id))
            addOnce(samplesGone, samplesGoneSet, id);
    };
    for (const std::string& id : multisamplesGone)
        for (const std::string& sample : index.multisampleById(id)->sampleIds())
            considerSample(sample);
    for (const std::string& id : drumSamplesGone)
        if (const formats::KmpDrumSample* drumSample = index.drumSampleById(id))
            for (const std::string& sample : drumSample->sampleIds())
                considerSample(sample);
    for (const std::string& id : chosenSamples)
        considerSample(id);

    for (const SoundEntry* sound : deleted)
        plan.sounds.push_back(*sound);
    for (const std::string& id : multisamplesGone)
        plan.multisamples.push_back(*index.multisampleById(id));
    for (const std::string& id : drumSamplesGone)
        if (const formats::KmpDrumSample* drumSample = index.drumSampleById(id))
            plan.drumSamples.push_back(*drumSample);
    for (const std::string& id : samplesGone)
        plan.samples.push_back(*index.sampleById(id));

    // Sound banks.
    std::vector<std::string> soundFiles;
    // Banks are grouped by path key, so each file is read and rewritten once with its deleted
    // Sounds removed together. Three deleted Sounds in two banks give two file changes.
    std::set<std::string> soundFileKeys;
    for (const SoundEntry* sound : deleted)
        if (soundFileKeys.insert(formats::pathKey(sound->path)).second)
            soundFiles.push_back(sound->path);
    for (const std::string& path : soundFiles) {
        const std::string key = formats::pathKey(path);
        std::set<std::pair<int, int>> places;
        for (const SoundEntry* sound : deleted)
            if (formats::pathKey(sound->path) == key)
                places.insert({sound->bank(), sound->slot()});
        putFileChange(
            plan, path,
            merge::removeKorfEntries(requireFile(index, path), [&](formats::ByteView record, formats::ByteView) {
                // The kind is checked along with bank and slot, so an entry of another kind at the
                // same place stays in the file.
                return formats::korfRecordKind(record) == formats::kSoundRecordKind &&
                       places.contains({formats::korfRecordBank(record), formats::korfRecordSlot(record)});
            }));
    }

    // The multisample file: its rows must not be left calling samples that go.
    if ((!multisamplesGone.empty() || !drumSamplesGone.empty() || !samplesGone.empty()) && index.kmpFile) {
        // The rows must change together with the samples, so without a path to write to the plan
        // fails instead of removing samples that rows still name.
        if (!index.kmpPath)
            throw std::runtime_error("Skedari i multisamples nuk u gjet në set");
        const formats::SharedBytes present = requireFile(index, *index.kmpPath);
        std::set<std::string> keptSampleRows;
        // Rows are kept unless their sample is going. This also keeps rows whose sample the index
        // does not know.
        for (const formats::ByteVector& row : index.kmpFile->sampleRows) {
            const std::string id = formats::kmpSampleRowIdHex(*index.kmpFile->layout, row);
            if (!samplesGoneSet.contains(id))
                keptSampleRows.insert(id);
        }
        // The three sets name what to keep, not what to drop. They come from the same parsed file,
        // so entries unrelated to the deletion are carried over.
        const formats::ByteVector content =
            convert::pruneMultisampleFile(index.kmpFile->toBytes(), keptMultisamples, keptDrumSamples, keptSampleRows);
        plan.rewrittenFiles[*index.kmpPath] = formats::SharedBytes(merge::rewriteSingleEntryFile(present, content));
    }

    // Sample banks.
    std::vector<std::string> sampleFiles;
    std::set<std::string> sampleFileKeys;
    for (const formats::PcmSampleRef& sample : plan.samples)
        if (sampleFileKeys.insert(formats::pathKey(sample.path)).second)
            sampleFiles.push_back(sample.path);
    for (const std::string& path : sampleFiles)
        putFileChange(
            plan, path,
            merge::removeKorfEntries(requireFile(index, path), [&](formats::ByteView, formats::ByteView chunk) {
                // The id is read after the first 8 bytes, and at least 8 more must follow. A
                // 15-byte chunk would leave only 7, so it is treated as no match and its entry
                // stays.
                if (chunk.size() < 8 + 8)
                    return false;
                return samplesGoneSet.contains(merge::sampleChunkId(chunk.subspan(8)));
            }));
}

// Plans for a SET held as a document. Targets are handled in turn against the copy, so each sees
// the effect of those before it, and the usage graph is built only after the last one. Targets
// that cannot be found are skipped without an error.
ResourceDeletePlan planSetResourceDelete(const formats::SetDocument& set, const merge::ResourceIndexPtr& index,
                                         const std::vector<DeleteTarget>& targets)
{
    ResourceDeletePlan plan;
    // The deletion is simulated on a working copy; the set itself is not touched.
    formats::SetDocument copy = set.workingCopy();
    std::set<formats::SoundAddress> addresses;
    std::set<const SoundEntry*> chosenSounds;
    std::set<std::string> chosenMultisamples;
    std::set<std::string> chosenSamples;
    for (const DeleteTarget& target : targets) {
        switch (target.kind) {
        case merge::SetElementKind::multisample:
        case merge::SetElementKind::pcm:
        case merge::SetElementKind::sound:
            addChosenResource(target, index, chosenSounds, chosenMultisamples, chosenSamples);
            break;
        case merge::SetElementKind::style: {
            formats::StyleBank* bank = merge::findBank(copy, target.bank);
            if (!bank)
                break;
            const formats::KorfItem* style = bank->file.itemAtSlot(target.slot);
            if (!style)
                break;
            try {
                // Only USER addresses are gathered, since the closure looks its candidates up
                // among the USER Sounds.
                const auto called = merge::userSoundAddresses(decodeStyleItem(*style).soundAddresses());
                addresses.insert(called.begin(), called.end());
            }
            catch (const std::exception&) {
                // The style is still deleted, but the Sounds it calls are unknown. Its name in
                // this list makes the closure keep Sounds that were not chosen directly and have
                // no known user.
                plan.unreadable.push_back(
                    style->entries.empty() ? std::string() : formats::korfRecordName(style->entries.front().record));
            }
            // Label and size are taken before the slot is removed, because the style pointer leads
            // into the bank that removal changes.
            plan.elements.push_back(pa4xStyleLabel(bank->key, *style));
            // Styles are recorded by bank and slot, not as rewritten file bytes as Keyboard Sets
            // are.
            plan.styleSlots.emplace_back(bank->key, target.slot);
            for (const formats::KorfEntry& entry : style->entries)
                plan.elementBytes += static_cast<std::int64_t>(entry.chunk.size());
            merge::removeSlot(bank->file, target.slot);
            break;
        }
        case merge::SetElementKind::keyboardSet: {
            // Read from the copy, not from the original set. When slots 2 and 5 of one bank are
            // both deleted, the second pass starts from bytes that already lack slot 2; otherwise
            // its rewrite would bring slot 2 back.
            const auto bytes = formats::documentFileBytes(copy, target.bank);
            if (!bytes)
                break;
            const formats::KorfListing listing = formats::readKorfListing(*bytes);
            const auto entry = std::find_if(listing.entries.begin(), listing.entries.end(), [&](const auto& e) {
                return formats::korfRecordSlot(e.record) == target.slot;
            });
            if (entry == listing.entries.end())
                break;
            try {
                const auto called = merge::userSoundAddresses(keyboardSetAddresses(formats::chunkPayload(*entry)));
                addresses.insert(called.begin(), called.end());
            }
            catch (const std::exception&) {
                plan.unreadable.push_back(formats::korfEntryName(*entry));
            }
            plan.elements.push_back(pa4xEntryLabel("Keyboard Set ", target.bank, *entry));
            plan.elementBytes += static_cast<std::int64_t>(entry->chunk.size());
            const auto rest = merge::removeKorfEntries(*bytes, [&](formats::ByteView record, formats::ByteView) {
                return formats::korfRecordSlot(record) == target.slot;
            });
            const std::string key = formats::pathKey(target.bank);
            if (rest) {
                std::string stagedKey = target.bank;
                // An entry already staged under another spelling of the path is reused, so the
                // copy does not hold two versions of one file.
                for (const auto& staged : copy.fileBytes)
                    if (formats::pathKey(staged.first) == key)
                        stagedKey = staged.first;
                copy.fileBytes[stagedKey] = *rest;
                plan.rewrittenFiles[target.bank] = *rest;
            }
            else {
                // The last entry is gone, so both the staged bytes and the file listing leave the
                // copy, and a rewrite recorded by an earlier target is replaced by the emptied
                // mark.
                std::erase_if(copy.fileBytes,
                              [&](const auto& staged) { return formats::pathKey(staged.first) == key; });
                std::erase_if(copy.files, [&](const auto& file) { return formats::pathKey(file.relativePath) == key; });
                plan.rewrittenFiles.erase(target.bank);
                plan.emptiedFiles.insert(target.bank);
            }
            break;
        }
        default:
            break; // Pads, chord sequences and the other kinds are never deleted here
        }
    }
    // Without an index there is nothing to trace, so the plan covers the elements alone.
    if (!index)
        return plan;
    // Built from the copy after the removals, so the deleted styles and Keyboard Sets no longer
    // count as users.
    const merge::SoundUsageGraph graph = setSoundUsage(index, copy);
    deleteDependencyClosure(plan, *index, addresses, graph, chosenSounds, chosenMultisamples, chosenSamples);
    return plan;
}

// Plans on SET A. It throws when no set is open there; the check on read resources comes first
// because the plan depends on the index.
ResourceDeletePlan planResourceDelete(const merge::MergeWorkspace& workspace, const std::vector<DeleteTarget>& targets)
{
    workspace.requireResourcesRead();
    const auto& a = workspace.setA();
    if (!a.document)
        throw std::logic_error("SET A nuk është hapur");
    return planSetResourceDelete(*a.document, a.index, targets);
}

// Applies a plan and returns the one used. A plan passed in is taken as it is, without planning
// again, so it should match the targets and the present state of the workspace; without one, a
// fresh plan is made.
ResourceDeletePlan deleteWithResources(merge::MergeWorkspace& workspace, const std::vector<DeleteTarget>& targets,
                                       const std::optional<ResourceDeletePlan>& plan)
{
    workspace.requireResourcesRead();
    const ResourceDeletePlan used = plan ? *plan : planResourceDelete(workspace, targets);
    merge::deleteWithResources(workspace, targets, used);
    return used;
}

// The KST counterpart, where a style or Keyboard Set is a file of its own and is removed whole
// instead of being cut out of a bank. The caller supplies current bytes, the latest form of a
// style and the paths already removed, so pending edits shape the plan.
ResourceDeletePlan planKstResourceDelete(const formats::KstDocument& kst, const merge::ResourceIndexPtr& index,
                                         const std::vector<DeleteTarget>& targets, const KstFileReader& readBytes,
                                         const std::set<std::string>& removed, const KstStyleLookup& latestStyle)
{
    ResourceDeletePlan plan;
    std::set<formats::SoundAddress> addresses;
    std::set<const SoundEntry*> chosenSounds;
    std::set<std::string> chosenMultisamples;
    std::set<std::string> chosenSamples;
    // Both sides are turned into keys, so a removed path matches even when it is spelled
    // differently.
    const auto isRemoved = [&](const std::string& path) {
        const std::string key = formats::pathKey(path);
        return std::any_of(removed.begin(), removed.end(), [&](const auto& r) { return formats::pathKey(r) == key; });
    };
    for (const DeleteTarget& target : targets) {
        if (target.kind == merge::SetElementKind::keyboardSet) {
            const auto ref = std::find_if(kst.keyboardSetFiles.begin(), kst.keyboardSetFiles.end(),
                                          [&](const auto& r) { return r.relativePath == target.bank; });
            // A file that is not listed or is already removed is skipped, so it is neither counted
            // nor labelled again.
            if (ref == kst.keyboardSetFiles.end() || isRemoved(ref->relativePath))
                continue;
            const auto bytes = readBytes(ref->relativePath);
            try {
                // Missing bytes take the same route as a parse failure: the name is listed as
                // unreadable, the file is still planned for removal, and its size counts as 0.
                if (!bytes)
                    throw std::runtime_error("Skedari nuk u lexua: " + ref->relativePath);
                // Entries without a Sound and Sounds outside the USER banks are passed over, as
                // neither can lead to a resource in the index.
                for (const auto& sound : convert::kstKeyboardSetSoundsOfBytes(*bytes))
                    if (sound && merge::isUserSoundBank(sound->msb, sound->lsb))
                        addresses.insert(*sound);
            }
            catch (const std::exception&) {
                plan.unreadable.push_back(ref->name);
            }
            plan.elements.push_back("Keyboard Set " + parentFolderName(ref->relativePath) + "/" +
                                    shell::inQuotes(ref->name));
            plan.removedFiles.insert(ref->relativePath);
            plan.elementBytes += bytes ? static_cast<std::int64_t>(bytes->size()) : 0;
        }
        else if (target.kind == merge::SetElementKind::style) {
            const auto found = std::find_if(kst.styles.begin(), kst.styles.end(),
                                            [&](const auto& s) { return s.fileName == target.bank; });
            if (found == kst.styles.end() || isRemoved(found->fileName))
                continue;
            // The latest form is used because pending edits may have changed which Sounds the
            // style calls.
            const formats::KstStyle style = latestStyle(*found);
            // An error does not stop the target: whatever addresses the style still yields are
            // collected, and the unreadable mark makes the closure cautious about them.
            if (style.error)
                plan.unreadable.push_back(style.name);
            const auto called = merge::userSoundAddresses(convert::kstStyleSoundAddresses(style));
            addresses.insert(called.begin(), called.end());
            plan.elements.push_back("Style " + parentFolderName(found->fileName) + "/" + shell::inQuotes(style.name));
            plan.removedFiles.insert(found->fileName);
            const auto bytes = readBytes(found->fileName);
            plan.elementBytes += bytes ? static_cast<std::int64_t>(bytes->size()) : 0;
        }
        else {
            addChosenResource(target, index, chosenSounds, chosenMultisamples, chosenSamples);
        }
    }
    if (!index)
        return plan;
    // Files removed earlier and files removed by this plan are joined, since neither may count as
    // a user of a Sound.
    std::set<std::string> gone;
    for (const std::string& path : removed)
        gone.insert(formats::pathKey(path));
    for (const std::string& path : plan.removedFiles)
        gone.insert(formats::pathKey(path));
    // A reduced document holding only what would be left afterwards. It plays the part of the SET
    // planner's working copy and leaves the given KST unchanged.
    formats::KstDocument remaining;
    remaining.path = kst.path;
    remaining.countsByExtension = kst.countsByExtension;
    // Remaining styles also go in with their latest form. With the stored form, a Sound that a
    // pending edit has just brought into use could look unused and be deleted.
    for (const formats::KstStyle& style : kst.styles)
        if (!gone.contains(formats::pathKey(style.fileName)))
            remaining.styles.push_back(latestStyle(style));
    for (const formats::KstFileRef& ref : kst.keyboardSetFiles)
        if (!gone.contains(formats::pathKey(ref.relativePath)))
            remaining.keyboardSetFiles.push_back(ref);
    for (const formats::KstFileRef& ref : kst.padFiles)
        if (!gone.contains(formats::pathKey(ref.relativePath)))
            remaining.padFiles.push_back(ref);
    merge::SoundUsageGraph graph = kstSoundUsage(index, remaining);
    // A remaining style with an error may call Sounds that cannot be seen, so it is reported as
    // unreadable and the closure keeps unchosen Sounds instead of guessing.
    for (const formats::KstStyle& style : remaining.styles)
        if (style.error)
            graph.unreadableStyles.push_back(style.name);
    deleteDependencyClosure(plan, *index, addresses, graph, chosenSounds, chosenMultisamples, chosenSamples);
    // Must follow the closure, which fills the emptied list. A bank left without entries is
    // removed as a file here, just like the deleted styles and Keyboard Sets.
    plan.removedFiles.insert(plan.emptiedFiles.begin(), plan.emptiedFiles.end());
    return plan;
}

} // namespace brovane::merge_screens
