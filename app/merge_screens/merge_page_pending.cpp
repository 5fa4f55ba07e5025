// The Merge Pa5X page's own undo and redo of its pending edits.
#include "app/merge_screens/merge_screen_state.h"

namespace brovane::merge_screens {

void MergeScreenState::undoPage()
{
    if (m_busy || !m_pending.undo())
        return;
    setStatus(m_context.translate("U zhbë."));
    notify();
}

void MergeScreenState::redoPage()
{
    if (m_busy || !m_pending.redo())
        return;
    setStatus(m_context.translate("U ribë."));
    notify();
}

} // namespace brovane::merge_screens
