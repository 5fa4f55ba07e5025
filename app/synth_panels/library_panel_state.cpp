/*
 * Keeps the library column's collapsed flag, changed inside the window's change link, and holds
 * the links that the calls go to.
 */
#include "app/synth_panels/library_panel_state.h"

#include <utility>

namespace brovane::synth_panels {

LibraryPanelState::LibraryPanelState(shell::PageContext& context, SoundBrowserState& browser, Links links)
    : m_context(context), m_browser(browser), m_links(std::move(links))
{
}

void LibraryPanelState::setHidden(bool hidden)
{
    m_links.change([&] { m_hidden = hidden; });
}

} // namespace brovane::synth_panels
