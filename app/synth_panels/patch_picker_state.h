#pragma once
// The patch picker's filters over the sounds it was given: the tab (the user's designed tones, favourites, all),
// a category chip and the search text. It changes nothing itself: the caller assigns the sound tapped.
#include "app/synth_window/synth_window.h"

#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_panels {

using synth_window::PatchPickerDialog;

// The category the chips, the group filter and the search use: the browser's family of the sound, so the chips
// match the browser's.
std::string pickerCategory(const synth_engine::SynthSound& sound);

class PatchPickerDialogState {
  public:
    explicit PatchPickerDialogState(const PatchPickerDialog& dialog) : m_dialog(dialog) {}

    // "patch", "fav" or "all"; on first use "patch" when any sound is of the designs library, else "all".
    const std::string& tab();
    const std::optional<std::string>& group() const { return m_group; }
    const std::string& searchText() const { return m_search; }

    // A tab always clears the group; the search is kept.
    void setTab(const std::string& tab);
    void setSearchText(const std::string& text) { m_search = text; }
    // A chip: its category, or no group when that category was selected already; none clears the group.
    void chooseGroup(const std::optional<std::string>& category);

    // The categories of the sounds (of the designs library on the "patch" tab), each once, sorted.
    std::vector<std::string> chipCategories();
    std::vector<synth_engine::SynthSound> visibleSounds();
    // The part's current sound, by library key.
    bool isCurrent(const synth_engine::SynthSound& sound) const;
    // The text shown when no sound is visible (source text, for translate).
    const char* emptyText();

  private:
    const PatchPickerDialog& m_dialog;
    std::string m_search;
    std::optional<std::string> m_group;
    std::optional<std::string> m_tab;
};

} // namespace brovane::synth_panels
