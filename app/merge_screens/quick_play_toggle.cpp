// The play button of a style row on the Merge pages: the quick play panel for that row, playing through the synth
// with the USER Sounds of the set the row belongs to.
#include "app/formats/korg_format_exception.h"
#include "app/merge/set_sound_index.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/quick_play_model.h"

#include <utility>

namespace brovane::merge_screens {

void MergeScreenState::toggleQuickPlay(bool fromSource, const ElementListItem& row)
{
    if (m_quickPlay.sounds(fromSource, row)) {
        m_quickPlay.close();
        return;
    }
    if (!row.pa4xStyle) {
        if (!row.kstStyle)
            return;
        // A queued row on the right still comes from the left-hand set, and sounds with its Sounds.
        merge::publishKstSoundIndex(resourceIndexFor(fromSource || row.pending));
        m_quickPlay.show(quickPlayStyleOfKstStyle(row.kstStyle), fromSource, row);
        return;
    }
    const auto print = m_workspace.styleMarks().fingerprint(*row.pa4xStyle);
    std::optional<QuickPlayStyle> model;
    std::string error = print ? print->error : std::string();
    if (print && print->style) {
        try {
            model = quickPlayStyleOfSetStyle(row.name, print->style);
        }
        catch (const formats::KorgFormatException& e) {
            error = e.message();
        }
    }
    if (!model) {
        reportStatus(m_context.translate("\"{n}\" nuk lexohet: {e}", {{"n", row.name}, {"e", error}}));
        return;
    }
    merge::publishSetSoundIndex(resourceIndexFor(fromSource));
    m_quickPlay.show(std::move(*model), fromSource, row);
}

} // namespace brovane::merge_screens
