#include "app/merge_screens/element_menu.h"

#include "app/formats/unread_files.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/resource_actions.h"
#include "app/merge_screens/row_actions.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <exception>

namespace brovane::merge_screens {

namespace {

using merge::ElementListItem;
using K = merge::SetElementKind;

bool isOneOf(K kind, std::initializer_list<K> kinds)
{
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Pa5X: the row's file is left out of the right KST when it is saved.
void removeFromCopy(MergeScreenState& page, const ElementListItem& row)
{
    if (!row.file)
        return;
    page.pendingEdits().pushUndo();
    page.pendingEdits().edit().removedNames.insert(*row.file);
    page.pendingEdits().edit().elementRenames.erase(*row.file);
    page.reportStatus(page.context().translate("\"{n}\" hiqet nga kopja kur shtyp Save Set As. Origjinali nuk preket.",
                                               {{"n", row.name}}));
}

// A queued row taken out of the queue, with every other queued copy of the same element.
void unqueue(MergeScreenState& page, const ElementListItem& row)
{
    page.pendingEdits().pushUndo();
    std::erase_if(page.pendingEdits().edit().pendingCopies,
                  [&row](const PendingElementCopy& copy) { return isSameElement(copy.row, row); });
    page.refresh();
}

} // namespace

std::vector<ElementMenuEntry> elementMenuEntries(bool pa4xPage, bool busy, const MergePanes& panes,
                                                 const PendingEdits& pending,
                                                 const std::shared_ptr<RowActionHooks>& hooks, bool leftPane,
                                                 const ElementListItem& row)
{
    const K kind = panes.kind();
    const bool pa4x = pa4xPage;
    const bool right = !leftPane;
    const RowActionHooks none;
    const RowActionHooks& h = hooks ? *hooks : none;
    std::vector<ElementMenuEntry> entries;
    auto add = [&entries](const char* label, const char* value, bool enabled) {
        entries.push_back({label, value, enabled});
    };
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
    if (right && !row.pending && row.sound && !row.sound->path.empty())
        add("Riemërto", "renameSound", true);
    if (right && !row.pending && row.sound)
        add("Zëvendëso Sound-in kudo", "replaceSound", true);
    if (leftPane)
        add("Kopjo te seti në të djathtë", "copy", true);
    if (right && pa4x && row.pa4xStyle) {
        add("Riemërto", "rename", true);
        add("Hiq", "delete", true);
    }
    if (right && !pa4x && !row.pending && row.file && isOneOf(kind, {K::style, K::keyboardSet, K::pad}))
        add("Riemërto", "rename", true);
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
    if (right && !row.pending &&
        (pa4x ? isOneOf(kind, {K::style, K::keyboardSet}) : isOneOf(kind, {K::style, K::keyboardSet, K::pad})))
        add("Zhvendos", "move", true);
    if (busy)
        for (ElementMenuEntry& entry : entries)
            entry.enabled = false;
    return entries;
}

void runElementMenuAction(MergeScreenState& page, bool leftPane, const ElementListItem& row, const std::string& value)
{
    if (page.busy())
        return;
    if (value == "play")
        page.rowActions().playStyle(leftPane, row);
    else if (value == "padPlay")
        page.rowActions().playPad(leftPane, row);
    else if (value == "kbdPlay")
        page.rowActions().playKeyboardSetWithMidiIn(leftPane, row);
    else if (value == "info")
        page.rowActions().showWhereUsed(leftPane, row);
    else if (value == "edit")
        page.rowActions().openSoundEditor(leftPane, row);
    else if (value == "synth")
        page.rowActions().sendSoundToSynth(leftPane, row);
    else if (value == "copy")
        page.copies().copyEntries(page.panes().kind(), {row});
    else if (value == "renameSound")
        page.renames().renameSound(row);
    else if (value == "rename")
        page.renames().renameElement(row);
    else if (value == "replaceSound")
        page.resources().replaceSoundEverywhere(row);
    else if (value == "delete") {
        try {
            page.workspace().removeStyle(row.group, row.slot);
        }
        catch (const std::exception& e) {
            page.reportStatus(page.context().translate(
                "Gabim: {e}", {{"e", clipLongText(shell::translatedUserError(page.context().translator, e))}}));
        }
    }
    else if (value == "remove")
        removeFromCopy(page, row);
    else if (value == "unpend")
        unqueue(page, row);
    else if (value == "purge")
        page.resources().deleteWithResources(page.resources().actionTargets(row));
    else if (value == "move")
        page.moves().moveRows(page.resources().actionTargets(row));
}

} // namespace brovane::merge_screens
