// The Merge Pa5X page's pending edits of the right KST and its own undo and redo of them.
#include "app/merge_screens/merge_page_state.h"

namespace brovane::merge_screens {

void MergeScreenState::pushUndo()
{
    m_undoStack.push_back(snapshot());
    m_redoStack.clear();
}

void MergeScreenState::restoreSnapshot(const MergePageSnapshot& snapshot)
{
    m_pending = snapshot;
}

void MergeScreenState::clearPending()
{
    restoreSnapshot(MergePageSnapshot{});
    m_undoStack.clear();
    m_redoStack.clear();
}

void MergeScreenState::undoPage()
{
    if (m_undoStack.empty() || m_busy)
        return;
    m_redoStack.push_back(snapshot());
    const MergePageSnapshot previous = std::move(m_undoStack.back());
    m_undoStack.pop_back();
    restoreSnapshot(previous);
    setStatus(m_context.translate("U zhbë."));
    notify();
}

void MergeScreenState::redoPage()
{
    if (m_redoStack.empty() || m_busy)
        return;
    m_undoStack.push_back(snapshot());
    const MergePageSnapshot next = std::move(m_redoStack.back());
    m_redoStack.pop_back();
    restoreSnapshot(next);
    setStatus(m_context.translate("U ribë."));
    notify();
}

std::string MergeScreenState::itemKey(SetElementKind kind, std::string_view name)
{
    return std::string(merge::setElementKindName(kind)) + "|" + std::string(name);
}

} // namespace brovane::merge_screens
