/*
 * Keeps the style the quick play panel shows with its side and row key, and reports each real
 * change of it.
 */
#include "app/merge_screens/quick_play_choice.h"

namespace brovane::merge_screens {

void QuickPlayChoice::show(players::QuickPlayStyle style, bool leftSide, const merge::ElementListItem& row)
{
    m_style = std::make_shared<const players::QuickPlayStyle>(std::move(style));
    m_origin = {leftSide, merge::entryRefKey(row)};
    m_sounding = false;
    m_changed();
}

void QuickPlayChoice::close()
{
    if (!m_style)
        return;
    m_style.reset();
    m_sounding = false;
    m_changed();
}

void QuickPlayChoice::setSounding(bool sounding)
{
    if (m_sounding == sounding || (sounding && !m_style))
        return;
    m_sounding = sounding;
    m_changed();
}

bool QuickPlayChoice::sounds(bool leftSide, const merge::ElementListItem& row) const
{
    // The title is compared too, so a row that keeps its key but gets another name no longer looks
    // playing.
    return m_sounding && m_style && m_origin == std::pair(leftSide, merge::entryRefKey(row)) &&
           m_style->title == row.name;
}

} // namespace brovane::merge_screens
