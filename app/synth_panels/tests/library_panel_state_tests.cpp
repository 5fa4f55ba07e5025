// The library column's state alone, with links that stand for the window.
#include "app/synth_panels/library_panel_state.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace brovane::synth_panels {
namespace {

// Builds a sound browser and a library panel over it, both wired to one change link that counts
// each change and runs it, then hides and shows the panel and sets a filter through it. The links
// reach the list, the map and the counter by reference, so these are declared first and outlive
// both objects.
TEST(LibraryPanelState, CollapsingIsOneChangeAndTheTilesFilterTheBrowser)
{
    testing::PageContextFixture fx;
    std::vector<synth_engine::SynthSound> list;
    const std::map<std::string, int> numbers;
    int changes = 0;
    const auto change = [&changes](const std::function<void()>& run) {
        ++changes;
        run();
    };
    SoundBrowserState::Links browserLinks;
    browserLinks.sounds = [&list]() -> const std::vector<synth_engine::SynthSound>& { return list; };
    browserLinks.numbers = [&numbers]() -> const std::map<std::string, int>& { return numbers; };
    browserLinks.change = change;
    SoundBrowserState browser(fx.context, std::move(browserLinks));

    LibraryPanelState::Links links;
    links.change = change;
    LibraryPanelState panel(fx.context, browser, std::move(links));

    EXPECT_FALSE(panel.hidden());
    panel.setHidden(true);
    EXPECT_TRUE(panel.hidden());
    panel.setHidden(false);
    EXPECT_FALSE(panel.hidden());
    // One change for each setHidden call. The count is read before the filter is set, because the
    // browser shares the same link.
    EXPECT_EQ(changes, 2);

    // A tile filters the window's own browser, not a copy of it.
    panel.browser().setLibraryFilter(std::string("GM.sf2"));
    EXPECT_EQ(browser.libraryFilter(), std::optional<std::string>("GM.sf2"));
}

} // namespace
} // namespace brovane::synth_panels
