/*
 * Turns gestures on the Merge rows into selection changes and copies. A drag is packed as rows of
 * one kind, with the bank added when a whole bank travels, and that optional bank later decides
 * both the label and which copy the drop runs. The selection holds entry keys, not rows, so a drag
 * looks its rows up again in the bank. Nothing is kept here between calls.
 */
#include "app/merge_screens/element_rows.h"

#include "app/merge_screens/merge_screen_state.h"

#include <algorithm>

namespace brovane::merge_screens {

using merge::ElementListItem;
using merge::SetElementKind;
using merge::SoundListItem;

void tapRow(std::set<std::string>& selection, const ElementListItem& row, bool additive)
{
    if (!additive)
        selection.clear();
    const std::string key = merge::entryRefKey(row);
    // `erase` returns 0 when the key was absent, and only then is it inserted.
    if (!selection.erase(key))
        selection.insert(key);
}

ElementDragData rowDragData(SetElementKind kind, const std::set<std::string>& selection, const SoundListItem* bank,
                            const ElementListItem& row)
{
    ElementDragData data;
    data.kind = kind;
    if (bank && selection.contains(merge::entryRefKey(row))) {
        for (const ElementListItem& item : bank->items)
            if (selection.contains(merge::entryRefKey(item)))
                data.rows.push_back(item);
    }
    // Covers an unchosen row and a missing bank alike, so the payload always has at least one row.
    if (data.rows.empty())
        data.rows.push_back(row);
    return data;
}

std::optional<ElementDragData> bankDragData(SetElementKind kind, const SoundListItem& bank)
{
    if (bank.items.empty() || isSampleKind(kind))
        return std::nullopt;
    return ElementDragData{kind, bank.items, bank};
}

DragLabel dragLabel(const ElementDragData& data)
{
    const std::string count = std::to_string(data.rows.size());
    // Tested before the row count, so a bank holding one row is still labelled as a bank.
    if (data.bank)
        return {"Banka {b} · {n} elementë", {{"b", data.bank->label}, {"n", count}}};
    if (data.rows.size() == 1)
        return {data.rows.front().name, {}};
    return {"{n} elementë", {{"n", count}}};
}

void dropOnRightPane(CopyActions& copies, const MergePanes& panes, const std::vector<merge::SoundListItem>& rightGroups,
                     const DropTarget& target, const ElementDragData& data)
{
    std::optional<std::string> bank;
    std::optional<int> startSlot;
    switch (target.place) {
    case DropTarget::Place::slot:
        bank = target.bank;
        startSlot = target.slot;
        break;
    case DropTarget::Place::bank:
        bank = target.bank;
        break;
    case DropTarget::Place::pane:
        // Rows dropped on the pane go to the bank it shows; a bank keeps its own name.
        if (!data.bank) {
            const auto& groups = rightGroups;
            const int index = panes.pane(false).bankIndex;
            if (index >= 0 && index < static_cast<int>(groups.size()))
                bank = groups[static_cast<std::size_t>(index)].label;
        }
        break;
    }
    // A bank dropped on a slot cell uses only the cell's bank; the start slot is not passed on.
    if (data.bank)
        copies.copyBank(*data.bank, bank);
    else
        copies.copyEntries(data.kind, data.rows, bank, startSlot);
}

} // namespace brovane::merge_screens
