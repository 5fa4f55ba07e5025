/*
 * Narrows the sounds of a picker dialog by tab, category and search text, working the list out
 * afresh on each call. The dialog is held by reference, so it must outlive the state. The tab is
 * settled lazily by tab(), which is why the methods that depend on it go through that call instead
 * of reading m_tab, and why they are not const.
 */
#include "app/synth_panels/patch_picker_state.h"

#include "app/shell/text_helpers.h"

#include <algorithm>
#include <set>

namespace brovane::synth_panels {

std::string pickerCategory(const synth_engine::SynthSound& sound)
{
    return sound.category();
}

const std::string& PatchPickerDialogState::tab()
{
    if (!m_tab) {
        // Decided once: the choice is stored in m_tab and is not made again if the sounds change
        // later.
        const bool designed = std::any_of(m_dialog.sounds.begin(), m_dialog.sounds.end(),
                                          [&](const auto& s) { return s.library == m_dialog.designsLibrary; });
        m_tab = designed ? "patch" : "all";
    }
    return *m_tab;
}

void PatchPickerDialogState::setTab(const std::string& tab)
{
    m_tab = tab;
    m_group.reset();
}

void PatchPickerDialogState::chooseGroup(const std::optional<std::string>& category)
{
    // Tapping the selected chip again clears it: with "Bass" selected, "Bass" gives no group,
    // while "Piano" replaces it.
    m_group = category && category != m_group ? category : std::nullopt;
}

std::vector<std::string> PatchPickerDialogState::chipCategories()
{
    const bool designsOnly = tab() == "patch";
    // The set both drops duplicates and sorts. The "fav" tab is not narrowed here, so a chip there
    // can lead to an empty list.
    std::set<std::string> categories;
    for (const auto& sound : m_dialog.sounds)
        if (!designsOnly || sound.library == m_dialog.designsLibrary)
            categories.insert(pickerCategory(sound));
    return {categories.begin(), categories.end()};
}

std::vector<synth_engine::SynthSound> PatchPickerDialogState::visibleSounds()
{
    const std::string& shownTab = tab();
    const std::string query = shell::lowerAscii(shell::trimmed(m_search));
    std::vector<synth_engine::SynthSound> shown;
    for (const auto& sound : m_dialog.sounds) {
        if (shownTab == "patch" && sound.library != m_dialog.designsLibrary)
            continue;
        if (shownTab == "fav" && !m_dialog.favourites.contains(sound.libraryKey()))
            continue;
        const std::string category = pickerCategory(sound);
        if (m_group && category != *m_group)
            continue;
        // The sound stays if either its name or its category contains the query; a blank search
        // filters nothing.
        if (!query.empty() && shell::lowerAscii(sound.name).find(query) == std::string::npos &&
            shell::lowerAscii(category).find(query) == std::string::npos)
            continue;
        shown.push_back(sound);
    }
    return shown;
}

bool PatchPickerDialogState::isCurrent(const synth_engine::SynthSound& sound) const
{
    return m_dialog.current && m_dialog.current->libraryKey() == sound.libraryKey();
}

const char* PatchPickerDialogState::emptyText()
{
    return tab() == "patch" ? "S'ka ende tinguj të ruajtur nga Tone Generator. Krijo një te Tone Generator dhe ruaje."
                            : "Asnjë tingull.";
}

} // namespace brovane::synth_panels
