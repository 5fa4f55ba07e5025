// Moving chosen entries of the right-hand set to another bank or folder and slot: SET A at once on the Merge Pa4X
// page, pending moves until "Save Set As" on the Merge Pa5X page.
#include "app/merge_screens/entry_move_action.h"

#include "app/convert/file_name_rules.h"
#include "app/formats/hashing.h"
#include "app/formats/unread_files.h"
#include "app/merge_screens/entry_move_dialog.h"
#include "app/players/style_names.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

namespace brovane::merge_screens {

namespace {

inline constexpr int kLastKstStyleSlot = 299;

std::string folderOfFile(const std::string& file)
{
    const auto cut = file.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
}

} // namespace

EntryMoves::EntryMoves(bool pa4xPage, merge::MergeWorkspace& workspace, shell::PageContext& context, MergePanes& panes,
                       PendingEdits& pending, const MergePageServices& services, Links links)
    : m_pa4xPage(pa4xPage), m_workspace(workspace), m_context(context), m_panes(panes), m_pending(pending),
      m_services(services), m_links(std::move(links))
{
}

std::string EntryMoves::moveEntries(const std::vector<merge::ElementListItem>& rows, const std::string& target,
                                    int slot)
{
    const auto groups = m_links.groups(m_panes.kind(), false);
    const auto found = std::find_if(groups->begin(), groups->end(),
                                    [&target](const merge::SoundListItem& group) { return group.label == target; });
    const merge::SoundListItem* targetGroup = found != groups->end() ? &*found : nullptr;
    std::string folder;
    std::string shownName;
    if (targetGroup != nullptr) {
        folder = m_pending.realFolderName(m_panes.kind(), target);
        shownName = target;
    }
    else {
        const std::string cleaned = convert::cleanFileName(players::safeStyleFileName(target));
        const bool taken = std::any_of(groups->begin(), groups->end(), [&cleaned](const merge::SoundListItem& group) {
            return formats::pathKey(group.label) == formats::pathKey(cleaned);
        });
        if (shell::trimmed(target).empty() || convert::isUnsafeFileName(cleaned) || taken)
            throw std::logic_error(m_context.translate("Ky emër banke nuk vlen ose ekziston."));
        folder = cleaned;
        shownName = cleaned;
    }

    std::vector<const merge::ElementListItem*> chosen;
    for (const merge::ElementListItem& row : rows)
        if (!row.pending && row.file)
            chosen.push_back(&row);
    std::vector<PendingMove> moves;
    if (m_panes.kind() == merge::SetElementKind::style) {
        std::map<int, const merge::ElementListItem*> occupants;
        if (targetGroup != nullptr)
            for (const merge::ElementListItem& row : targetGroup->items) {
                const bool isChosen =
                    std::any_of(chosen.begin(), chosen.end(),
                                [&row](const merge::ElementListItem* c) { return row.file && *c->file == *row.file; });
                if (!isChosen)
                    occupants.emplace(row.slot, &row);
            }
        if (chosen.size() == 1) {
            const merge::ElementListItem& row = *chosen.front();
            if (const auto occupant = occupants.find(slot); occupant != occupants.end()) {
                if (occupant->second->pending || !occupant->second->file)
                    throw std::logic_error(m_context.translate("Vendi {s} është i zënë nga një element në pritje.",
                                                               {{"s", std::to_string(slot + 1)}}));
                moves.push_back(
                    {*occupant->second->file, m_pending.realFolderName(m_panes.kind(), row.group), row.slot});
            }
            moves.push_back({*row.file, folder, slot});
        }
        else {
            std::stable_sort(
                chosen.begin(), chosen.end(),
                [](const merge::ElementListItem* a, const merge::ElementListItem* b) { return a->slot < b->slot; });
            int running = slot;
            for (const merge::ElementListItem* row : chosen) {
                while (occupants.count(running) != 0)
                    ++running;
                if (running > kLastKstStyleSlot)
                    throw std::logic_error(
                        m_context.translate("{b} s'ka vende të lira të mjaftueshme.", {{"b", target}}));
                moves.push_back({*row->file, folder, running});
                ++running;
            }
        }
    }
    else {
        for (const merge::ElementListItem* row : chosen)
            moves.push_back({*row->file, folder, 0});
    }

    m_pending.pushUndo();
    for (PendingMove& move : moves) {
        std::erase_if(m_pending.edit().pendingMoves,
                      [&move](const PendingMove& made) { return made.file == move.file; });
        m_pending.edit().pendingMoves.push_back(std::move(move));
    }
    m_links.refresh();
    return shownName;
}

void EntryMoves::moveSelected()
{
    moveRows(m_links.pane(false).chosen);
}

void EntryMoves::moveRows(const std::vector<merge::ElementListItem>& rows)
{
    if (m_links.busy())
        return;
    auto stop = [this](std::string text) {
        m_links.setStatus(clipLongText(text));
        m_links.refresh();
    };
    const bool pa4x = m_pa4xPage;
    const bool movable = m_panes.kind() == merge::SetElementKind::style ||
                         m_panes.kind() == merge::SetElementKind::keyboardSet ||
                         (!pa4x && m_panes.kind() == merge::SetElementKind::pad);
    if (!movable)
        return stop(m_context.translate(pa4x ? "Zhvendosja vlen për Style dhe Keyboard Set."
                                             : "Zhvendosja vlen për Style, Keyboard Set dhe Pad."));
    PaneView view = m_links.pane(false);
    std::vector<merge::ElementListItem> chosen;
    for (const merge::ElementListItem& row : rows)
        if (!row.pending)
            chosen.push_back(row);
    if (chosen.empty())
        return stop(m_context.translate("Zgjidh elementët e setit në të djathtë që do të zhvendosësh. Elementët në "
                                        "pritje zhvendosen pasi të ruhet seti."));
    if (pa4x && m_panes.kind() == merge::SetElementKind::keyboardSet && chosen.size() > 1)
        return stop(m_context.translate("Zgjidh një Keyboard Set për ta zhvendosur."));
    if (!m_services.moveDialog)
        return;

    MoveDialogRequest request;
    for (const merge::SoundListItem& group : view.groups())
        request.groups.push_back(group.label);
    if (const merge::SoundListItem* selected = view.selectedGroup())
        request.target = selected->label;
    request.slot = chosen.front().slot;
    request.asksSlot = pa4x || m_panes.kind() == merge::SetElementKind::style;
    request.pa4x = pa4x;
    request.slotCount = !pa4x ? 300 : m_panes.kind() == merge::SetElementKind::style ? 48 : 128;
    const auto answer = m_services.moveDialog->askMoveTarget(request);
    if (!answer)
        return;

    std::string shownTarget = answer->target;
    try {
        if (!pa4x) {
            shownTarget = moveEntries(chosen, answer->target, answer->slot);
        }
        else if (m_panes.kind() == merge::SetElementKind::keyboardSet) {
            const auto& groups = view.groups();
            const auto group = std::find_if(groups.begin(), groups.end(), [&answer](const merge::SoundListItem& g) {
                return g.label == answer->target;
            });
            // A bank not listed yet becomes a new bank file beside the moved one.
            const std::string toFile = group != groups.end() && group->file
                                           ? *group->file
                                           : folderOfFile(chosen.front().file.value_or("")) + answer->target;
            m_workspace.moveEntry(chosen.front().file.value_or(""), chosen.front().slot, toFile, answer->slot);
        }
        else {
            std::vector<std::pair<std::string, int>> items;
            for (const merge::ElementListItem& row : chosen)
                items.emplace_back(row.group, row.slot);
            m_workspace.moveStyles(items, answer->target, answer->slot);
        }
    }
    catch (const std::exception& e) {
        return stop(m_context.translate("Zhvendosja s'u bë: {e}",
                                        {{"e", clipLongText(shell::translatedUserError(m_context.translator, e))}}));
    }

    m_panes.pane(false).selection.clear();
    const auto groups = m_links.groups(m_panes.kind(), false);
    for (std::size_t i = 0; i < groups->size(); ++i) {
        if ((*groups)[i].label != shownTarget)
            continue;
        m_panes.pane(false).bankIndex = static_cast<int>(i);
        m_panes.pane(false).slotPage = request.asksSlot ? answer->slot / view.perPage : -1;
        break;
    }
    stop(m_context.translate("U zhvendosën {n} elementë te {b}. Kalon te seti kur shtyp Save Set As; Zhbëj e kthen.",
                             {{"n", std::to_string(chosen.size())}, {"b", shownTarget}}));
}

} // namespace brovane::merge_screens
