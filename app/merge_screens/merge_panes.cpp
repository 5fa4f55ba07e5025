/*
 * Changes what the two sides of a Merge page show. Each method writes to the state of one side or
 * both and then calls m_changed, so the page redraws from a finished state. The automatic slot
 * page (-1) is not worked out here but left to the next build.
 */
#include "app/merge_screens/merge_panes.h"

#include <algorithm>
#include <utility>

namespace brovane::merge_screens {

MergePanes::MergePanes(std::function<int(bool leftSide)> groupCount, std::function<void()> changed)
    : m_groupCount(std::move(groupCount)), m_changed(std::move(changed))
{
}

void MergePanes::toggleOrganView()
{
    m_organView = !m_organView;
    m_changed();
}

void MergePanes::selectKind(merge::SetElementKind kind)
{
    m_kind = kind;
    for (MergePaneState* state : {&m_left, &m_right}) {
        state->bankIndex = 0;
        state->slotPage = -1;
        state->organBankPage = 0;
        state->search.clear();
        state->selection.clear();
    }
    m_changed();
}

void MergePanes::selectBank(bool leftSide, int index)
{
    const int groups = m_groupCount(leftSide);
    MergePaneState& state = pane(leftSide);
    // Zero groups are handled apart because std::clamp needs a low bound not above the high one,
    // and groups - 1 would be -1. With 30 groups, index 40 becomes 29 and the organ page 29 / 12 =
    // 2.
    state.bankIndex = groups == 0 ? 0 : std::clamp(index, 0, groups - 1);
    state.organBankPage = state.bankIndex / 12;
    state.slotPage = -1;
    m_changed();
}

void MergePanes::tapBank(bool leftSide, int index)
{
    pane(leftSide).bankIndex = index;
    pane(leftSide).slotPage = -1;
    m_changed();
}

void MergePanes::turnOrganBankPage(bool leftSide, int pages)
{
    pane(leftSide).organBankPage += pages;
    m_changed();
}

void MergePanes::setSlotPage(bool leftSide, int page)
{
    pane(leftSide).slotPage = page;
    m_changed();
}

void MergePanes::setSearch(bool leftSide, std::string text)
{
    if (pane(leftSide).search == text)
        return;
    pane(leftSide).search = std::move(text);
    m_changed();
}

} // namespace brovane::merge_screens
