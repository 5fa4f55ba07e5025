/*
 * Deletes elements of the right-hand set together with their resources, and replaces one Sound by
 * another wherever it is used. Each public entry runs its action through the links' busy guard and
 * shows the text the action returns; no text means that the status stays as it is. On the Pa4X
 * page the workspace carries out both operations. On the Pa5X page a deletion is planned over the
 * files already staged and becomes one page undo step, while the Sound replacement only lists the
 * places found in the KST folder.
 */
#include "app/merge_screens/resource_actions.h"

#include "app/convert/kst_sound_addresses.h"
#include "app/formats/factory_sounds.h"
#include "app/formats/hashing.h"
#include "app/formats/kst_document.h"
#include "app/formats/pcg_sounds.h"
#include "app/formats/set_folder.h"
#include "app/formats/unread_files.h"
#include "app/merge/kst_pad_content.h"
#include "app/merge/set_relative_path.h"
#include "app/merge_screens/resource_delete_planning.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace brovane::merge_screens {

namespace {

using merge::ElementListItem;
using merge::SetElementKind;

std::string errorText(shell::PageContext& context, const std::exception& e)
{
    return context.translate("Gabim: {e}", {{"e", clipLongText(shell::translatedUserError(context.translator, e))}});
}

// Has to agree with the switch in deleteTargets: a kind accepted here without a case there yields
// no targets, and the user is asked to choose elements although some are chosen.
bool isDeletableKind(SetElementKind kind)
{
    return kind == SetElementKind::style || kind == SetElementKind::keyboardSet || kind == SetElementKind::sound ||
           kind == SetElementKind::multisample || kind == SetElementKind::pcm;
}

} // namespace

ResourceActions::ResourceActions(bool pa4xPage, merge::MergeWorkspace& workspace, shell::PageContext& context,
                                 MergePanes& panes, PendingEdits& pending, const KstSides& ksts,
                                 const MergePageServices& services, Links links)
    : m_pa4xPage(pa4xPage), m_workspace(workspace), m_context(context), m_panes(panes), m_pending(pending),
      m_ksts(ksts), m_services(services), m_links(std::move(links))
{
}

// Takes the selected rows of the bank on display only; selected keys that belong to another bank
// are left out. With nothing selected the call still goes on, and the action answers with the
// request to choose elements.
void ResourceActions::deleteChosenWithResources()
{
    if (!m_services.resourceDialogs || m_links.busy())
        return;
    std::vector<ElementListItem> rows;
    const auto groupList = m_links.groups(m_panes.kind(), false);
    const auto& groups = *groupList;
    if (!groups.empty()) {
        // The stored bank index can lie beyond a list that has become shorter: index 5 with three
        // banks gives the last one, 2. The check for an empty list must come first, since the
        // upper bound would otherwise be -1, below the lower one.
        const auto& group =
            groups[static_cast<std::size_t>(std::clamp(m_panes.pane(false).bankIndex, 0, int(groups.size()) - 1))];
        for (const ElementListItem& row : group.items)
            if (m_panes.pane(false).selection.contains(merge::entryRefKey(row)))
                rows.push_back(row);
    }
    deleteWithResources(rows);
}

void ResourceActions::deleteWithResources(const std::vector<ElementListItem>& rows)
{
    if (!m_services.resourceDialogs || m_links.busy())
        return;
    // The lambda holds its own reference to the dialogs and its own copy of the rows, so neither
    // depends on the caller's objects while the action runs.
    const std::shared_ptr<ResourceDialogs> dialogs = m_services.resourceDialogs;
    m_links.runBusy([this, rows, dialogs](const auto& done) {
        if (auto text = deleteWithResourcesAction(rows, *dialogs))
            m_links.setStatus(std::move(text));
        done(nullptr);
    });
}

// Without a row, or with a row that has no Sound, the dialog opens with no Sound chosen
// beforehand.
void ResourceActions::replaceSoundEverywhere(const std::optional<ElementListItem>& row)
{
    if (!m_services.resourceDialogs || m_links.busy())
        return;
    const std::shared_ptr<ResourceDialogs> dialogs = m_services.resourceDialogs;
    m_links.runBusy([this, row, dialogs](const auto& done) {
        if (auto text = replaceSoundEverywhereAction(row, *dialogs))
            m_links.setStatus(std::move(text));
        done(nullptr);
    });
}

// Looks for the newest bytes first: the page's staged files, then the workspace's edits, then the
// folder on disk. If a Sound was renamed in a staged bank, a deletion that rewrites this bank
// starts from the renamed bytes; starting from the disk would lose the new name. Names already
// removed are not filtered here; planPageKstDelete hands them to the planner separately.
std::optional<formats::SharedBytes> ResourceActions::kstBytes(const std::string& path) const
{
    const auto& staged = m_pending.pending().stagedFiles;
    if (const auto found = staged.find(path); found != staged.end())
        return found->second;
    const auto& edits = m_workspace.kstEdits();
    if (const auto found = edits.find(path); found != edits.end())
        return found->second;
    const auto& kst = m_ksts.a();
    // A path that cannot be confined to the set's folder is treated like a missing file, so
    // nothing outside the folder is read.
    const auto confined = formats::confinedRelativePath(path);
    if (!kst || kst->path.empty() || !confined)
        return std::nullopt;
    try {
        return formats::readFileBytes(kst->path / *confined);
    }
    catch (const std::exception&) {
        // A failed read also gives none, so the planner sees missing bytes and not an exception.
        return std::nullopt;
    }
}

// Throws when no KST is open on the right; deleteWithResourcesAction catches this together with
// the planner's own errors and shows it as text.
merge::ResourceDeletePlan ResourceActions::planPageKstDelete(const std::vector<merge::DeleteTarget>& targets)
{
    const auto kst = m_ksts.a();
    if (!kst)
        throw std::logic_error("KST në të djathtë nuk është hapur");
    // Style edits are not staged on this page: a style is planned as it was read.
    return planKstResourceDelete(
        *kst, m_links.resourceIndex(false), targets, [this](const std::string& path) { return kstBytes(path); },
        m_pending.pending().removedNames, [](const formats::KstStyle& style) { return style; });
}

void ResourceActions::applyKstDeletePlan(const merge::ResourceDeletePlan& plan)
{
    // A plan that changes nothing must not leave an undo step that would appear to do nothing.
    if (plan.isEmpty() && plan.removedFiles.empty() && plan.rewrittenFiles.empty())
        return;
    // The snapshot has to be taken before the first edit, so that one undo brings back the staged
    // files, renames, moves and removed names together.
    m_pending.pushUndo();
    Pa5xPending& pending = m_pending.edit();
    for (const auto& [path, bytes] : plan.rewrittenFiles)
        pending.stagedFiles[path] = bytes;
    // Removals follow the rewrites, so a path found in both lists ends up removed. Renames and
    // moves queued for a removed file go with it, since they would otherwise name a file that is
    // no longer part of the set.
    for (const std::string& path : plan.removedFiles) {
        pending.stagedFiles.erase(path);
        pending.elementRenames.erase(path);
        std::erase_if(pending.pendingMoves, [&path](const PendingMove& move) { return move.file == path; });
    }
    // Names add up over several deletions, and the next plan receives all of them through
    // planPageKstDelete.
    pending.removedNames.insert(plan.removedFiles.begin(), plan.removedFiles.end());
    m_links.refresh();
}

// A click inside the selection acts on the whole selection, a click outside it on the clicked row
// alone. With rows 1, 2 and 3 selected, clicking 2 gives all three in list order, while clicking 5
// gives only 5 and leaves the selection as it was.
std::vector<ElementListItem> ResourceActions::actionTargets(const ElementListItem& clicked)
{
    const MergePaneState& pane = m_panes.pane(false);
    const auto groupList = m_links.groups(m_panes.kind(), false);
    const auto& groups = *groupList;
    if (!pane.selection.contains(merge::entryRefKey(clicked)) || groups.empty())
        return {clicked};
    const auto& group = groups[static_cast<std::size_t>(std::clamp(pane.bankIndex, 0, int(groups.size()) - 1))];
    std::vector<ElementListItem> rows;
    for (const ElementListItem& row : group.items)
        if (pane.selection.contains(merge::entryRefKey(row)))
            rows.push_back(row);
    return rows;
}

// Turns rows into the addresses the planners work with. Queued rows are skipped, and so is a row
// that lacks what its kind needs, such as a file or a Sound; the result can therefore be shorter
// than the input, or empty.
std::vector<merge::DeleteTarget> ResourceActions::deleteTargets(const std::vector<ElementListItem>& rows)
{
    const merge::ResourceIndexPtr index = m_links.resourceIndex(false);
    const SetElementKind kind = m_panes.kind();
    std::vector<merge::DeleteTarget> targets;
    for (const ElementListItem& row : rows) {
        if (row.pending)
            continue;
        switch (kind) {
        case SetElementKind::style:
            // A Pa4X style is addressed by its bank and slot, a Pa5X style by its file, so the
            // second field means a different thing on each page.
            if (m_pa4xPage)
                targets.push_back({kind, row.group, row.slot, std::nullopt});
            else if (row.file)
                targets.push_back({kind, *row.file, row.slot, std::nullopt});
            break;
        case SetElementKind::sound:
            if (row.sound)
                targets.push_back({kind, row.sound->path, row.sound->slot(), std::nullopt});
            break;
        case SetElementKind::keyboardSet:
            if (row.file)
                targets.push_back({kind, *row.file, row.slot, std::nullopt});
            break;
        case SetElementKind::multisample:
            // The slot is used as a position in the index's multisample list, so it is checked
            // against the present size before the entry's id is read.
            if (index && index->kmpFile && row.slot >= 0 &&
                row.slot < static_cast<int>(index->kmpFile->multisamples.size()))
                targets.push_back({kind, std::string(merge::kMultisampleFileTarget), row.slot,
                                   index->kmpFile->multisamples[static_cast<std::size_t>(row.slot)].idHex()});
            break;
        case SetElementKind::pcm:
            // A PCM row carries no id, so the sample is looked up by file and record slot
            // together. The inner break ends this search at the first match; the one after it
            // leaves the switch.
            if (index && row.file)
                for (const formats::PcmSampleRef& sample : index->samples)
                    if (sample.path == *row.file && formats::korfRecordSlot(sample.entry.record) == row.slot) {
                        targets.push_back({kind, sample.path, row.slot, sample.idHex()});
                        break;
                    }
            break;
        default:
            break;
        }
    }
    return targets;
}

// Returns the text for the status line, or none when the user cancels or the page is no longer
// shown. Every check comes before the confirmation, so up to that point nothing has been changed.
std::optional<std::string> ResourceActions::deleteWithResourcesAction(const std::vector<ElementListItem>& rows,
                                                                      ResourceDialogs& dialogs)
{
    shell::PageContext& context = m_context;
    if (!isDeletableKind(m_panes.kind()))
        return context.translate("Fshirja me burimet vlen për Style, Keyboard Set, Sound, Multisample dhe Samples.");
    const std::vector<merge::DeleteTarget> targets = deleteTargets(rows);
    if (targets.empty())
        return context.translate("Zgjidh elementët e setit në të djathtë që do të fshish.");
    merge::MergeWorkspace& workspace = m_workspace;
    // A deletion plan depends on which Sounds and samples are in use, so it waits until SET A has
    // been read completely.
    if (m_pa4xPage && workspace.setA().loading)
        return context.translate("Prit pak: tingujt dhe samples e setit në të djathtë ende po lexohen.");
    // The queued copies are not passed to the planner by planPageKstDelete, so they have to be
    // saved into the set before anything is deleted from it.
    if (!m_pa4xPage && !m_pending.pending().pendingCopies.empty())
        return context.translate("Ruaj fillimisht kopjimet (Save Set As), pastaj fshi me burimet.");
    merge::ResourceDeletePlan plan;
    try {
        plan = m_pa4xPage ? planResourceDelete(workspace, targets) : planPageKstDelete(targets);
    }
    catch (const std::exception& e) {
        return errorText(m_context, e);
    }
    // The page is asked for twice because it can be left while the dialog is open; a confirmation
    // that arrives after that deletes nothing.
    if (!m_links.shown() || !dialogs.confirmResourceDelete(plan) || !m_links.shown())
        return std::nullopt;
    if (m_pa4xPage) {
        try {
            merge::deleteWithResources(workspace, targets, plan);
        }
        catch (const std::exception& e) {
            return errorText(m_context, e);
        }
    }
    else {
        applyKstDeletePlan(plan);
    }
    // Reached only after a successful deletion: a cancel or an error returns earlier and keeps the
    // selection for another try. The selection is cleared before the refresh, so the lists are not
    // refreshed with keys of deleted rows.
    m_panes.pane(false).selection.clear();
    m_links.refresh();
    return context.translate("U fshinë {n} elementë, {s} Sounds, {m} multisamples dhe {p} samples; lirohen {b}. "
                             "Kalon te seti kur shtyp Save Set As, origjinali nuk preket.",
                             {{"n", std::to_string(plan.elements.size())},
                              {"s", std::to_string(plan.sounds.size())},
                              {"m", std::to_string(plan.multisamples.size())},
                              {"p", std::to_string(plan.samples.size())},
                              {"b", formats::formatMegabytes(static_cast<std::uint64_t>(plan.bytesFreed()))}});
}

// Collects the places by Sound address from the folder on disk, so edits that are only staged do
// not appear. A Keyboard Set or Pad that cannot be read adds a note and the rest is still counted,
// but a failure to read the KST document itself goes to the caller.
KstSoundPlaces kstSoundPlaces(const std::filesystem::path& folder)
{
    using merge::SoundPlace;
    using merge::SoundPlaceKind;
    const formats::KstDocument kst = formats::readKstDocument(folder);
    KstSoundPlaces found;
    for (const formats::KstStyle& style : kst.styles)
        for (const formats::KstElement& element : style.elements)
            for (const formats::KstClip& clip : element.clips)
                if (const auto address = clip.programSelection()) {
                    // The clip's extension is dropped in either letter case: "Bass.PDC" becomes
                    // "Bass". A name that consists only of the four characters ".pdc" is kept, so
                    // the part is not left blank.
                    std::string part = clip.name();
                    if (part.size() > 4 && shell::lowerAscii(part.substr(part.size() - 4)) == ".pdc")
                        part.erase(part.size() - 4);
                    found.places[*address].push_back(
                        {SoundPlaceKind::style, style.fileName, 0, style.name, element.name + " · " + part});
                }
    // Throws for a path outside the folder; both loops below call it inside their try block, so
    // such a file becomes a note and does not end the scan.
    const auto read = [&](const formats::KstFileRef& ref) {
        const auto confined = formats::confinedRelativePath(ref.relativePath);
        if (!confined)
            throw merge::stagedPathOutsideError(ref.relativePath);
        return formats::readFileBytes(folder / *confined);
    };
    // Indexed by position in the decoded Sounds, so the order must match that of the decoder,
    // which may return no more than four entries.
    static const char* const kParts[] = {"Upper 1", "Upper 2", "Upper 3", "Lower"};
    for (const formats::KstFileRef& ref : kst.keyboardSetFiles) {
        // A file already marked with an error is passed over without a note, unlike one that fails
        // while its Sounds are read here.
        if (ref.error)
            continue;
        try {
            const auto sounds = convert::kstKeyboardSetSoundsOfBytes(read(ref));
            for (std::size_t i = 0; i < sounds.size(); ++i)
                if (sounds[i])
                    found.places[*sounds[i]].push_back(
                        {SoundPlaceKind::keyboardSet, ref.relativePath, 0, ref.name, kParts[i]});
        }
        catch (const std::exception& e) {
            found.notes.push_back(ref.relativePath + ": " + shell::userErrorText(e));
        }
    }
    for (const formats::KstFileRef& ref : kst.padFiles) {
        if (ref.error)
            continue;
        try {
            const auto pad = merge::padContentOfKstPad(read(ref));
            // A Pad without readable content or without a Sound simply adds no place.
            if (pad && pad->sound)
                found.places[*pad->sound].push_back({SoundPlaceKind::pad, ref.relativePath, 0, ref.name, "Pad"});
        }
        catch (const std::exception& e) {
            found.notes.push_back(ref.relativePath + ": " + shell::userErrorText(e));
        }
    }
    return found;
}

// Lists the places of one Sound, limited to the chosen kinds, for a dialog that may only show
// them: applicable stays false. A Sound with no known use gives an empty list, not an error.
merge::SoundReplacePlan readOnlySoundPlan(const KstSoundPlaces& uses, const formats::SoundAddress& from,
                                          const formats::SoundAddress& to, const std::set<merge::SoundPlaceKind>& kinds)
{
    merge::SoundReplacePlan plan;
    plan.from = from;
    plan.to = to;
    plan.applicable = false;
    if (const auto found = uses.places.find(from); found != uses.places.end())
        for (const merge::SoundPlace& place : found->second)
            if (kinds.contains(place.kind))
                plan.places.push_back(place);
    return plan;
}

// USER Sounds come first, sorted by label without regard to case, then the model's factory Sounds
// in their own order. A factory Sound whose address is held by a USER Sound is left out, since
// that address then stands for the USER Sound.
std::vector<SoundChoice> soundReplaceChoices(const merge::ResourceIndexPtr& index, const std::string& model,
                                             const shell::Translator& translator)
{
    std::vector<SoundChoice> user;
    std::set<formats::SoundAddress> userAddresses;
    if (index)
        for (const auto& [address, sound] : index->userSoundsByAddress()) {
            user.push_back({translator("USER: {n}", {{"n", shell::trimmed(sound->name())}}), address});
            userAddresses.insert(address);
        }
    // The sort has to run before the factory Sounds are added, otherwise they would be mixed in
    // among the USER ones.
    std::stable_sort(user.begin(), user.end(), [](const SoundChoice& a, const SoundChoice& b) {
        return shell::lowerAscii(a.label) < shell::lowerAscii(b.label);
    });
    for (const formats::FactorySound& sound : formats::factorySoundList(model)) {
        const formats::SoundAddress address{sound.msb, sound.lsb, sound.program};
        if (!userAddresses.contains(address))
            user.push_back({sound.name, address});
    }
    return user;
}

// Asks the USER Sounds before the factory list, the same precedence as in soundReplaceChoices, so
// that label and choice agree for one address. An address unknown to both gives an empty text.
std::string soundAddressLabel(const merge::ResourceIndexPtr& index, const std::string& model,
                              const formats::SoundAddress& address, const shell::Translator& translator)
{
    if (index) {
        const auto& byAddress = index->userSoundsByAddress();
        if (const auto found = byAddress.find(address); found != byAddress.end())
            return translator("USER: {n}", {{"n", shell::trimmed(found->second->name())}});
    }
    if (const formats::FactorySound* factory =
            formats::factorySoundInfo(address.msb, address.lsb, address.program, model))
        return factory->name;
    return {};
}

std::optional<std::string> ResourceActions::replaceSoundEverywhereAction(const std::optional<ElementListItem>& row,
                                                                         ResourceDialogs& dialogs)
{
    shell::PageContext& context = m_context;
    merge::MergeWorkspace& workspace = m_workspace;
    SoundReplaceDialogConfig config;
    if (row && row->sound)
        config.initialSound = formats::userSoundAddress(*row->sound);
    const merge::ResourceIndexPtr index = m_links.resourceIndex(false);
    const std::string model = std::string(m_pa4xPage ? "Pa4X" : "Pa5X");
    config.choices = soundReplaceChoices(index, model, context.translator);
    // The label function keeps its own index and model, so labels stay consistent with the choices
    // built from the same index.
    config.soundLabel = [index, model, &context](const formats::SoundAddress& address) {
        return soundAddressLabel(index, model, address, context.translator);
    };
    const std::string noSet = context.translate("Hap ose krijo setin ku do të punosh");
    if (m_pa4xPage) {
        if (!workspace.setA().document)
            return noSet;
        try {
            config.useCounts = merge::setSoundUseCounts(*workspace.setA().document);
        }
        catch (const std::exception& e) {
            return errorText(m_context, e);
        }
        // Plans anew against SET A on every call. It dereferences the document unchecked and so
        // relies on the test for an open set above.
        config.planner = [&workspace](const formats::SoundAddress& from, const formats::SoundAddress& to,
                                      const std::set<merge::SoundPlaceKind>& kinds) {
            return merge::planSoundReplace(*workspace.setA().document, from, to, kinds);
        };
        const auto request = dialogs.chooseSoundReplace(config);
        if (!request || !m_links.shown())
            return std::nullopt;
        try {
            // The replacement is planned again from the request, and the result decides the
            // message: the number of places on success, else the problems in one line, so that two
            // of them read "x; y".
            const merge::SoundReplacePlan plan =
                merge::replaceSound(workspace, request->from, request->to, request->kinds);
            if (plan.problems.empty() && plan.applicable)
                return context.translate(
                    "Sound-i {a} u zëvendësua me {b} në {n} vende. Zhbëj me Undo. Kalon te seti "
                    "kur shtyp Save Set As.",
                    {{"a", plan.from.toText()}, {"b", plan.to.toText()}, {"n", std::to_string(plan.places.size())}});
            std::string joined;
            for (const std::string& problem : plan.problems)
                joined += (joined.empty() ? "" : "; ") + problem;
            return joined;
        }
        catch (const std::exception& e) {
            return errorText(m_context, e);
        }
    }
    const auto& kst = workspace.kstA().document;
    // The places are read from the KST's folder, so a KST without a path is answered like no set
    // at all.
    if (!kst || kst->path.empty())
        return noSet;
    KstSoundPlaces uses;
    try {
        uses = kstSoundPlaces(kst->path);
    }
    catch (const std::exception& e) {
        return errorText(m_context, e);
    }
    // Counts places, not files: a style with three clips that select the same Sound adds three.
    for (const auto& [address, places] : uses.places)
        config.useCounts[address] = static_cast<int>(places.size());
    // The planner works on its own copy of the scan, so changing the Sound or the kinds in the
    // dialog does not read the folder again.
    config.planner = [uses](const formats::SoundAddress& from, const formats::SoundAddress& to,
                            const std::set<merge::SoundPlaceKind>& kinds) {
        return readOnlySoundPlan(uses, from, to, kinds);
    };
    // Files that could not be read are listed below the general note, one per line, because their
    // Sounds are absent from the counts.
    std::string note = context.translate(kPa5xReplaceNote);
    for (const std::string& line : uses.notes)
        note += "\n" + line;
    config.readOnlyNote = note;
    // The answer is not used: on this page the dialog only informs, so nothing is staged and the
    // status stays unchanged.
    dialogs.chooseSoundReplace(config);
    return std::nullopt;
}

} // namespace brovane::merge_screens
