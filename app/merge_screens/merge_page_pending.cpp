// The Merge Pa5X page's pending edits of the right KST and its own undo and redo of them.
#include "app/merge_screens/merge_screen_state.h"

namespace brovane::merge_screens {

void MergeScreenState::pushUndo()
{
    m_pageUndo.push(snapshot());
}

void MergeScreenState::restoreSnapshot(const MergePageSnapshot& snapshot)
{
    m_pending = snapshot;
}

void MergeScreenState::clearPending()
{
    restoreSnapshot(MergePageSnapshot{});
    m_pageUndo.clear();
}

void MergeScreenState::undoPage()
{
    if (!m_pageUndo.canUndo() || m_busy)
        return;
    restoreSnapshot(*m_pageUndo.undo(snapshot()));
    setStatus(m_context.translate("U zhbë."));
    notify();
}

void MergeScreenState::redoPage()
{
    if (!m_pageUndo.canRedo() || m_busy)
        return;
    restoreSnapshot(*m_pageUndo.redo(snapshot()));
    setStatus(m_context.translate("U ribë."));
    notify();
}

std::string MergeScreenState::itemKey(SetElementKind kind, std::string_view name)
{
    return std::string(merge::setElementKindName(kind)) + "|" + std::string(name);
}

} // namespace brovane::merge_screens
