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
    if (!tab_) {
        const bool designed = std::any_of(dialog_.sounds.begin(), dialog_.sounds.end(),
                                          [&](const auto& s) { return s.library == dialog_.designsLibrary; });
        tab_ = designed ? "patch" : "all";
    }
    return *tab_;
}

void PatchPickerDialogState::setTab(const std::string& tab)
{
    tab_ = tab;
    group_.reset();
}

void PatchPickerDialogState::chooseGroup(const std::optional<std::string>& category)
{
    group_ = category && category != group_ ? category : std::nullopt;
}

std::vector<std::string> PatchPickerDialogState::chipCategories()
{
    const bool designsOnly = tab() == "patch";
    std::set<std::string> categories;
    for (const auto& sound : dialog_.sounds)
        if (!designsOnly || sound.library == dialog_.designsLibrary)
            categories.insert(pickerCategory(sound));
    return {categories.begin(), categories.end()};
}

std::vector<synth_engine::SynthSound> PatchPickerDialogState::visibleSounds()
{
    const std::string& shownTab = tab();
    const std::string query = shell::lowerAscii(shell::trimmed(search_));
    std::vector<synth_engine::SynthSound> shown;
    for (const auto& sound : dialog_.sounds) {
        if (shownTab == "patch" && sound.library != dialog_.designsLibrary)
            continue;
        if (shownTab == "fav" && !dialog_.favourites.contains(sound.libraryKey()))
            continue;
        const std::string category = pickerCategory(sound);
        if (group_ && category != *group_)
            continue;
        if (!query.empty() && shell::lowerAscii(sound.name).find(query) == std::string::npos &&
            shell::lowerAscii(category).find(query) == std::string::npos)
            continue;
        shown.push_back(sound);
    }
    return shown;
}

bool PatchPickerDialogState::isCurrent(const synth_engine::SynthSound& sound) const
{
    return dialog_.current && dialog_.current->libraryKey() == sound.libraryKey();
}

const char* PatchPickerDialogState::emptyText()
{
    return tab() == "patch" ? "S'ka ende tinguj të ruajtur nga Tone Generator. Krijo një te Tone Generator dhe ruaje."
                            : "Asnjë tingull.";
}

} // namespace brovane::synth_panels
