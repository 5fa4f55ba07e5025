// What the two sides of a Merge page show: the kind on both sides, each side's bank, slot page, organ bank page,
// search and selection, and whether the page shows the organ-like view.
#pragma once

#include "app/merge/element_listing.h"

#include <functional>
#include <set>
#include <string>

namespace brovane::merge_screens {

// One side's view state.
struct MergePaneState {
    int bankIndex = 0;
    int slotPage = 0; // -1: the first page that holds a row, on the next build
    int organBankPage = 0;
    std::string search;
    std::set<std::string> selection; // row keys (entryRefKey)
};

class MergePanes {
  public:
    // `groupCount(leftSide)`: how many groups that side lists of the shown kind; `changed` is told after each change.
    MergePanes(std::function<int(bool leftSide)> groupCount, std::function<void()> changed);

    merge::SetElementKind kind() const { return m_kind; }
    MergePaneState& pane(bool leftSide) { return leftSide ? m_left : m_right; }
    const MergePaneState& pane(bool leftSide) const { return leftSide ? m_left : m_right; }
    // The page bar's organ-like view (organ_view_model.h); off when the page is made.
    bool organView() const { return m_organView; }
    void toggleOrganView();

    // Another kind on both sides: each side back to its first bank, an automatic slot page, no search, nothing chosen.
    void selectKind(merge::SetElementKind kind);
    void selectBank(bool leftSide, int index); // clamped; organ page follows; automatic slot page
    void tapBank(bool leftSide, int index);    // the bank column: no clamping
    void setSlotPage(bool leftSide, int page);
    // The organ view's bank page turned by `pages` (not clamped: the view brings it within its bank pages).
    void turnOrganBankPage(bool leftSide, int pages);
    void setSearch(bool leftSide, std::string text);

  private:
    std::function<int(bool leftSide)> m_groupCount;
    std::function<void()> m_changed;
    merge::SetElementKind m_kind = merge::SetElementKind::style;
    MergePaneState m_left;
    MergePaneState m_right;
    bool m_organView = false;
};

} // namespace brovane::merge_screens
