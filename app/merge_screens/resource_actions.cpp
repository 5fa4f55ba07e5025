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
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/resource_delete_planning.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <cctype>

namespace brovane::merge_screens {

namespace {

using merge::ElementListItem;
using merge::SetElementKind;

std::string errorText(MergeScreenState& page, const std::exception& e)
{
    return page.context().translate("Gabim: {e}",
                                    {{"e", clipLongText(shell::translatedUserError(page.context().translator, e))}});
}

bool isDeletableKind(SetElementKind kind)
{
    return kind == SetElementKind::style || kind == SetElementKind::keyboardSet || kind == SetElementKind::sound ||
           kind == SetElementKind::multisample || kind == SetElementKind::pcm;
}

std::string modelOf(const MergeScreenState& page)
{
    return page.isPa4xPage() ? "Pa4X" : "Pa5X";
}

// A file of the right KST as the page sees it: its pending bytes, else the workspace's staged write, else the file on
// disk; none when it is gone or cannot be read.
std::optional<formats::SharedBytes> pageKstBytes(MergeScreenState& page, const std::string& path)
{
    const auto& staged = page.pendingEdits().pending().stagedFiles;
    if (const auto found = staged.find(path); found != staged.end())
        return found->second;
    const auto& edits = page.workspace().kstEdits();
    if (const auto found = edits.find(path); found != edits.end())
        return found->second;
    const auto& kst = page.ksts().a();
    const auto confined = formats::confinedRelativePath(path);
    if (!kst || kst->path.empty() || !confined)
        return std::nullopt;
    try {
        return formats::readFileBytes(kst->path / *confined);
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

merge::ResourceDeletePlan planPageKstDelete(MergeScreenState& page, const std::vector<merge::DeleteTarget>& targets)
{
    const auto kst = page.ksts().a();
    if (!kst)
        throw std::logic_error("KST në të djathtë nuk është hapur");
    // Style edits are not staged on this page: a style is planned as it was read.
    return planKstResourceDelete(
        *kst, page.resourceIndexFor(false), targets,
        [&page](const std::string& path) { return pageKstBytes(page, path); },
        page.pendingEdits().pending().removedNames, [](const formats::KstStyle& style) { return style; });
}

void applyKstDeletePlan(MergeScreenState& page, const merge::ResourceDeletePlan& plan)
{
    if (plan.isEmpty() && plan.removedFiles.empty() && plan.rewrittenFiles.empty())
        return;
    page.pendingEdits().pushUndo();
    Pa5xPending& pending = page.pendingEdits().edit();
    for (const auto& [path, bytes] : plan.rewrittenFiles)
        pending.stagedFiles[path] = bytes;
    for (const std::string& path : plan.removedFiles) {
        pending.stagedFiles.erase(path);
        pending.elementRenames.erase(path);
        std::erase_if(pending.pendingMoves, [&path](const PendingMove& move) { return move.file == path; });
    }
    pending.removedNames.insert(plan.removedFiles.begin(), plan.removedFiles.end());
    page.refresh();
}

std::vector<ElementListItem> actionTargets(MergeScreenState& page, const ElementListItem& clicked)
{
    const MergePaneState& pane = page.panes().pane(false);
    const auto& groups = page.elementsOfKind(false);
    if (!pane.selection.contains(merge::entryRefKey(clicked)) || groups.empty())
        return {clicked};
    const auto& group = groups[static_cast<std::size_t>(std::clamp(pane.bankIndex, 0, int(groups.size()) - 1))];
    std::vector<ElementListItem> rows;
    for (const ElementListItem& row : group.items)
        if (pane.selection.contains(merge::entryRefKey(row)))
            rows.push_back(row);
    return rows;
}

std::vector<merge::DeleteTarget> deleteTargets(MergeScreenState& page, const std::vector<ElementListItem>& rows)
{
    const merge::ResourceIndexPtr index = page.resourceIndexFor(false);
    const SetElementKind kind = page.panes().kind();
    std::vector<merge::DeleteTarget> targets;
    for (const ElementListItem& row : rows) {
        if (row.pending)
            continue;
        switch (kind) {
        case SetElementKind::style:
            if (page.isPa4xPage())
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
            if (index && index->kmpFile && row.slot >= 0 &&
                row.slot < static_cast<int>(index->kmpFile->multisamples.size()))
                targets.push_back({kind, std::string(merge::kMultisampleFileTarget), row.slot,
                                   index->kmpFile->multisamples[static_cast<std::size_t>(row.slot)].idHex()});
            break;
        case SetElementKind::pcm:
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

std::optional<std::string> deleteWithResourcesAction(MergeScreenState& page, const std::vector<ElementListItem>& rows,
                                                     ResourceDialogs& dialogs)
{
    shell::PageContext& context = page.context();
    if (!isDeletableKind(page.panes().kind()))
        return context.translate("Fshirja me burimet vlen për Style, Keyboard Set, Sound, Multisample dhe Samples.");
    const std::vector<merge::DeleteTarget> targets = deleteTargets(page, rows);
    if (targets.empty())
        return context.translate("Zgjidh elementët e setit në të djathtë që do të fshish.");
    merge::MergeWorkspace& workspace = page.workspace();
    if (page.isPa4xPage() && workspace.setA().loading)
        return context.translate("Prit pak: tingujt dhe samples e setit në të djathtë ende po lexohen.");
    if (!page.isPa4xPage() && !page.pendingEdits().pending().pendingCopies.empty())
        return context.translate("Ruaj fillimisht kopjimet (Save Set As), pastaj fshi me burimet.");
    merge::ResourceDeletePlan plan;
    try {
        plan = page.isPa4xPage() ? planResourceDelete(workspace, targets) : planPageKstDelete(page, targets);
    }
    catch (const std::exception& e) {
        return errorText(page, e);
    }
    if (!page.shown() || !dialogs.confirmResourceDelete(plan) || !page.shown())
        return std::nullopt;
    if (page.isPa4xPage()) {
        try {
            deleteWithResources(workspace, targets, plan);
        }
        catch (const std::exception& e) {
            return errorText(page, e);
        }
    }
    else {
        applyKstDeletePlan(page, plan);
    }
    page.panes().pane(false).selection.clear();
    page.refresh();
    return context.translate("U fshinë {n} elementë, {s} Sounds, {m} multisamples dhe {p} samples; lirohen {b}. "
                             "Kalon te seti kur shtyp Save Set As, origjinali nuk preket.",
                             {{"n", std::to_string(plan.elements.size())},
                              {"s", std::to_string(plan.sounds.size())},
                              {"m", std::to_string(plan.multisamples.size())},
                              {"p", std::to_string(plan.samples.size())},
                              {"b", formats::formatMegabytes(static_cast<std::uint64_t>(plan.bytesFreed()))}});
}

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
                    std::string part = clip.name();
                    if (part.size() > 4 && shell::lowerAscii(part.substr(part.size() - 4)) == ".pdc")
                        part.erase(part.size() - 4);
                    found.places[*address].push_back(
                        {SoundPlaceKind::style, style.fileName, 0, style.name, element.name + " · " + part});
                }
    const auto read = [&](const formats::KstFileRef& ref) {
        const auto confined = formats::confinedRelativePath(ref.relativePath);
        if (!confined)
            throw merge::stagedPathOutsideError(ref.relativePath);
        return formats::readFileBytes(folder / *confined);
    };
    static const char* const kParts[] = {"Upper 1", "Upper 2", "Upper 3", "Lower"};
    for (const formats::KstFileRef& ref : kst.keyboardSetFiles) {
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
            if (pad && pad->sound)
                found.places[*pad->sound].push_back({SoundPlaceKind::pad, ref.relativePath, 0, ref.name, "Pad"});
        }
        catch (const std::exception& e) {
            found.notes.push_back(ref.relativePath + ": " + shell::userErrorText(e));
        }
    }
    return found;
}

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

std::optional<std::string> replaceSoundEverywhereAction(MergeScreenState& page,
                                                        const std::optional<ElementListItem>& row,
                                                        ResourceDialogs& dialogs)
{
    shell::PageContext& context = page.context();
    merge::MergeWorkspace& workspace = page.workspace();
    SoundReplaceDialogConfig config;
    if (row && row->sound)
        config.initialSound = formats::userSoundAddress(*row->sound);
    const merge::ResourceIndexPtr index = page.resourceIndexFor(false);
    const std::string model = modelOf(page);
    config.choices = soundReplaceChoices(index, model, context.translator);
    config.soundLabel = [index, model, &context](const formats::SoundAddress& address) {
        return soundAddressLabel(index, model, address, context.translator);
    };
    const std::string noSet = context.translate("Hap ose krijo setin ku do të punosh");
    if (page.isPa4xPage()) {
        if (!workspace.setA().document)
            return noSet;
        try {
            config.useCounts = merge::setSoundUseCounts(*workspace.setA().document);
        }
        catch (const std::exception& e) {
            return errorText(page, e);
        }
        config.planner = [&workspace](const formats::SoundAddress& from, const formats::SoundAddress& to,
                                      const std::set<merge::SoundPlaceKind>& kinds) {
            return merge::planSoundReplace(*workspace.setA().document, from, to, kinds);
        };
        const auto request = dialogs.chooseSoundReplace(config);
        if (!request || !page.shown())
            return std::nullopt;
        try {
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
            return errorText(page, e);
        }
    }
    const auto& kst = workspace.kstA().document;
    if (!kst || kst->path.empty())
        return noSet;
    KstSoundPlaces uses;
    try {
        uses = kstSoundPlaces(kst->path);
    }
    catch (const std::exception& e) {
        return errorText(page, e);
    }
    for (const auto& [address, places] : uses.places)
        config.useCounts[address] = static_cast<int>(places.size());
    config.planner = [uses](const formats::SoundAddress& from, const formats::SoundAddress& to,
                            const std::set<merge::SoundPlaceKind>& kinds) {
        return readOnlySoundPlan(uses, from, to, kinds);
    };
    std::string note = context.translate(kPa5xReplaceNote);
    for (const std::string& line : uses.notes)
        note += "\n" + line;
    config.readOnlyNote = note;
    dialogs.chooseSoundReplace(config);
    return std::nullopt;
}

} // namespace brovane::merge_screens
