// What a row of a Merge pane does beyond its menu: choosing it by tap, what a drag from the left pane carries and the
// label under the pointer, and where the right pane takes a drop and what the drop copies (the listen action of a
// row is RowActions::playElement). The widgets (ui/element_cell.h) only hand gestures here.
#pragma once

#include "app/merge/element_listing.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::merge_screens {

class CopyActions;
class MergePanes;
struct MergePaneState;

// The payload of every drag from the left pane: rows of one kind, or a whole bank (its rows with the bank).
struct ElementDragData {
    merge::SetElementKind kind = merge::SetElementKind::style;
    std::vector<merge::ElementListItem> rows;
    std::optional<merge::SoundListItem> bank;
};

// A tap on a row: without Control or Shift (`additive`) the selection is emptied first; then the row's key goes in,
// or out when it was there. Shift selects no range.
void tapRow(std::set<std::string>& selection, const merge::ElementListItem& row, bool additive);

// The rows a drag of `row` carries: every chosen row of its bank in bank order when the row itself is chosen and the
// bank is known, else the row alone.
ElementDragData rowDragData(merge::SetElementKind kind, const std::set<std::string>& selection,
                            const merge::SoundListItem* bank, const merge::ElementListItem& row);
// A whole bank as a drag; none for an empty bank and for multisamples and samples, which travel only with what
// uses them.
std::optional<ElementDragData> bankDragData(merge::SetElementKind kind, const merge::SoundListItem& bank);
// The label under the pointer, untranslated with its parameters filled by `translate` of the caller: the row's name,
// "{n} elementë", or "Banka {b} · {n} elementë".
struct DragLabel {
    std::string text;
    std::vector<std::pair<std::string, std::string>> params;
};
DragLabel dragLabel(const ElementDragData& data);

// Where on the right pane a payload was dropped.
struct DropTarget {
    enum class Place { slot, bank, pane };
    Place place = Place::pane;
    std::string bank; // the cell's or tile's bank; unused for the pane
    int slot = 0;     // the cell's slot; slot cells only
};
// The drop: a payload with a bank runs the bank copy, any other the copy of its rows, with the target bank and start
// slot of the place. The copy operations refuse what cannot run (no right-hand set, busy, a kind not copied alone)
// with their own status texts and nothing changes.
// `rightGroups` are the groups the right pane lists of the shown kind.
void dropOnRightPane(CopyActions& copies, const MergePanes& panes, const std::vector<merge::SoundListItem>& rightGroups,
                     const DropTarget& target, const ElementDragData& data);

} // namespace brovane::merge_screens
