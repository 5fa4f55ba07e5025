/*
 * Decides which commands a row of a Merge page offers and carries out the one chosen.
 * elementMenuEntries works from the row, the pane's side, the page's model and the hooks, and
 * gives each entry a short value. ElementMenu::run later turns that value back into a call on the
 * row, copy, rename, resource or move actions, or handles it here. The two are tied only by those
 * strings, so a new entry needs a branch in run as well. Taking a row out of the copy or the queue
 * edits PendingEdits, while deleting a style goes straight to the workspace.
 */
#include "app/merge_screens/element_menu.h"

#include "app/formats/unread_files.h"
#include "app/merge_screens/entry_move_action.h"
#include "app/merge_screens/merge_page_copy.h"
#include "app/merge_screens/rename_actions.h"
#include "app/merge_screens/resource_actions.h"
#include "app/merge_screens/row_actions.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace brovane::merge_screens {

namespace {

using merge::ElementListItem;
using K = merge::SetElementKind;

bool isOneOf(K kind, std::initializer_list<K> kinds)
{
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

} // namespace

// The order of the tests is the order of the menu. For example, an idle right-hand KST style that
// has a file and is not pending gets play, rename, remove, purge and move, in that order.
std::vector<ElementMenuEntry> elementMenuEntries(bool pa4xPage, bool busy, const MergePanes& panes,
                                                 const PendingEdits& pending,
                                                 const std::shared_ptr<RowActionHooks>& hooks, bool leftPane,
                                                 const ElementListItem& row)
{
    const K kind = panes.kind();
    const bool pa4x = pa4xPage;
    const bool right = !leftPane;
    // A default set stands in when there are no hooks, so the tests below need no null check.
    const RowActionHooks none;
    const RowActionHooks& h = hooks ? *hooks : none;
    std::vector<ElementMenuEntry> entries;
    // The value, not the label, identifies the command: "Hiq" stands for delete, remove or unpend,
    // depending on the row.
    auto add = [&entries](const char* label, const char* value, bool enabled) {
        entries.push_back({label, value, enabled});
    };
    // The two style models play through different hooks; a missing one leaves the entry visible
    // but disabled.
    if (row.pa4xStyle || row.kstStyle)
        add("Style Play", "play", row.pa4xStyle ? bool(h.stylePlayer) : bool(h.clipAudition));
    if (kind == K::pad && row.file)
        add("Pad Play", "padPlay", bool(h.padPlayer));
    if (kind == K::keyboardSet && row.file)
        add("Luaj me MIDI IN", "kbdPlay", bool(h.keyboardSetPlayer));
    if (row.sound || kind == K::multisample || kind == K::pcm)
        add("Ku përdoret", "info", bool(h.usageDialog));
    if (row.sound) {
        add("Sound Editor", "edit", bool(h.soundViewer));
        // Without the synth library's SF2 builder there is nothing to send to: the entry is not offered at all.
        if (h.soundFontBuilder)
            add("Dërgo te Brovane Synth", "synth", true);
    }
    // Renaming a Sound also needs its path, which replacing it below does not.
    if (right && !row.pending && row.sound && !row.sound->path.empty())
        add("Riemërto", "renameSound", true);
    if (right && !row.pending && row.sound)
        add("Zëvendëso Sound-in kudo", "replaceSound", true);
    if (leftPane)
        add("Kopjo te seti në të djathtë", "copy", true);
    // On the Pa4X page a style is addressed by bank and slot, so these entries don't ask for a
    // file.
    if (right && pa4x && row.pa4xStyle) {
        add("Riemërto", "rename", true);
        add("Hiq", "delete", true);
    }
    if (right && !pa4x && !row.pending && row.file && isOneOf(kind, {K::style, K::keyboardSet, K::pad}))
        add("Riemërto", "rename", true);
    // Wider than the rename above: a row of any kind can be taken out of the copy as long as it
    // has a file, since the file's name is what gets recorded.
    if (right && !pa4x && !row.pending && row.file)
        add("Hiq", "remove", true);
    // Only a row that is itself queued can leave the queue; a resource shown as coming along with queued rows goes
    // when they go.
    const auto& queue = pending.pending().pendingCopies;
    if (right && row.pending && std::any_of(queue.begin(), queue.end(), [&row](const PendingElementCopy& copy) {
            return isSameElement(copy.row, row);
        }))
        add("Hiq", "unpend", true);
    if (right && !row.pending && isOneOf(kind, {K::style, K::keyboardSet, K::sound, K::multisample, K::pcm}))
        add("Fshi me burimet", "purge", true);
    // Pads can be moved only on the Pa5X page.
    if (right && !row.pending &&
        (pa4x ? isOneOf(kind, {K::style, K::keyboardSet}) : isOneOf(kind, {K::style, K::keyboardSet, K::pad})))
        add("Zhvendos", "move", true);
    // While the page is busy the menu keeps its entries and their order, but none can be chosen.
    if (busy)
        for (ElementMenuEntry& entry : entries)
            entry.enabled = false;
    return entries;
}

ElementMenu::ElementMenu(bool pa4xPage, merge::MergeWorkspace& workspace, shell::PageContext& context,
                         const MergePanes& panes, PendingEdits& pending, const MergePageServices& services,
                         Actions actions, MergePageLinks links)
    : m_pa4xPage(pa4xPage), m_workspace(workspace), m_context(context), m_panes(panes), m_pending(pending),
      m_services(services), m_actions(actions), m_links(std::move(links))
{
}

std::vector<ElementMenuEntry> ElementMenu::entries(bool leftPane, const ElementListItem& row) const
{
    return elementMenuEntries(m_pa4xPage, m_links.busy(), m_panes, m_pending, m_services.rowHooks, leftPane, row);
}

void ElementMenu::reportStatus(const std::string& text)
{
    m_links.setStatus(clipLongText(text));
    m_links.refresh();
}

void ElementMenu::removeFromCopy(const ElementListItem& row)
{
    if (!row.file)
        return;
    // The undo step comes before both edits, so it precedes the removal and the dropped rename
    // alike.
    m_pending.pushUndo();
    m_pending.edit().removedNames.insert(*row.file);
    // A removed element keeps no rename; erasing does nothing when there was none.
    m_pending.edit().elementRenames.erase(*row.file);
    reportStatus(m_context.translate("\"{n}\" hiqet nga kopja kur shtyp Save Set As. Origjinali nuk preket.",
                                     {{"n", row.name}}));
}

void ElementMenu::unqueue(const ElementListItem& row)
{
    m_pending.pushUndo();
    // Every queued copy of the same element goes, not just the first match.
    std::erase_if(m_pending.edit().pendingCopies,
                  [&row](const PendingElementCopy& copy) { return isSameElement(copy.row, row); });
    m_links.refresh();
}

void ElementMenu::run(bool leftPane, const ElementListItem& row, const std::string& value)
{
    // Checked again here, because work may have started after the entries were built.
    if (m_links.busy())
        return;
    RowActions& rows = m_actions.rows;
    if (value == "play")
        rows.playStyle(leftPane, row);
    else if (value == "padPlay")
        rows.playPad(leftPane, row);
    else if (value == "kbdPlay")
        rows.playKeyboardSetWithMidiIn(leftPane, row);
    else if (value == "info")
        rows.showWhereUsed(leftPane, row);
    else if (value == "edit")
        rows.openSoundEditor(leftPane, row);
    else if (value == "synth")
        rows.sendSoundToSynth(leftPane, row);
    else if (value == "copy")
        m_actions.copies.copyEntries(m_panes.kind(), {row});
    else if (value == "renameSound")
        m_actions.renames.renameSound(row);
    else if (value == "rename")
        m_actions.renames.renameElement(row);
    else if (value == "replaceSound")
        m_actions.resources.replaceSoundEverywhere(row);
    else if (value == "delete") {
        // An exception from the removal ends as a status line; the other branches let theirs
        // through to the caller.
        try {
            m_workspace.removeStyle(row.group, row.slot);
        }
        catch (const std::exception& e) {
            reportStatus(m_context.translate(
                "Gabim: {e}", {{"e", clipLongText(shell::translatedUserError(m_context.translator, e))}}));
        }
    }
    else if (value == "remove")
        removeFromCopy(row);
    else if (value == "unpend")
        unqueue(row);
    else if (value == "purge")
        m_actions.resources.deleteWithResources(m_actions.resources.actionTargets(row));
    else if (value == "move")
        m_actions.moves.moveRows(m_actions.resources.actionTargets(row));
}

} // namespace brovane::merge_screens
