// Which style the quick play panel under the Merge panes shows, the row whose button made it, and whether its music
// sounds now. A row looks playing only while the panel sounds: a panel that could not start or was stopped leaves
// the row's ▶, and pressing it starts that style anew.
#pragma once

#include "app/merge/element_listing.h"
#include "app/players/quick_play_style.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace brovane::merge_screens {

class QuickPlayChoice {
  public:
    // `changed` is told after every change of what the panel shows or whether it sounds.
    explicit QuickPlayChoice(std::function<void()> changed) : m_changed(std::move(changed)) {}

    // The style the panel shows; none while it is closed. A new style starts a new panel.
    const std::shared_ptr<const players::QuickPlayStyle>& style() const { return m_style; }
    // A new panel for the row of that side; it does not sound until the panel says so.
    void show(players::QuickPlayStyle style, bool leftSide, const merge::ElementListItem& row);
    void close();
    // What the screen hears from its panel; a panel that is not shown does not sound.
    void setSounding(bool sounding);
    // True for the row on that side whose button started the sounding panel: a row of the same name on the other
    // side is another style.
    bool sounds(bool leftSide, const merge::ElementListItem& row) const;

  private:
    std::function<void()> m_changed;
    std::shared_ptr<const players::QuickPlayStyle> m_style;
    bool m_sounding = false;
    std::pair<bool, std::string> m_origin; // the side and row key whose button made the panel
};

} // namespace brovane::merge_screens
