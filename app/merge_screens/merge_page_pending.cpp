// The Merge Pa5X page's own undo and redo of its pending edits.
#include "app/merge_screens/merge_screen_state.h"

namespace brovane::merge_screens {

void MergeScreenState::stepPending(bool back)
{
    if (m_busy || !(back ? m_pending.undo() : m_pending.redo()))
        return;
    setStatus(m_context.translate(back ? "U zhbë." : "U ribë."));
    notify();
}

} // namespace brovane::merge_screens
