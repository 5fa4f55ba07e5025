/*
 * Drives one watcher through page changes and dialogs opening and closing, and checks after every
 * step that its own answer and the program-wide heavyScreenOpen() agree. The steps share the home
 * state and the watcher, so each expected value builds on the steps before it.
 */
#include "app/shell/heavy_screen_watcher.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

namespace brovane::shell {
namespace {

TEST(HeavyScreenWatcher, PagesAndDialogsDecide)
{
    testing::PageContextFixture fx;
    HomeScreenState home(fx.context);
    {
        HeavyScreenWatcher watcher(home);
        // Only the addresses count: each stands for one dialog, so that a close can be matched to
        // its opening.
        int light = 0, heavy = 0, other = 0;
        struct Step {
            const char* what;
            std::function<void()> act;
            bool heavy;
        };
        const std::vector<Step> steps{
            {"the first page is heavy", [] {}, true},
            {"the synth page is light", [&] { home.showPage(kSynthPageKey); }, false},
            {"a light dialog keeps it light", [&] { watcher.routeOpened(&light, lightDialogRouteName); }, false},
            {"another dialog above it", [&] { watcher.routeOpened(&heavy, "confirmDelete"); }, true},
            {"opened twice, closed once",
             [&] {
                 // Already open from the step before, so one close must undo both openings.
                 watcher.routeOpened(&heavy, "confirmDelete");
                 watcher.routeClosed(&heavy);
             },
             false},
            {"closing an unknown dialog", [&] { watcher.routeClosed(&other); }, false},
            {"a popup without a name", [&] { watcher.routeOpened(&other, ""); }, true},
            {"popup gone", [&] { watcher.routeClosed(&other); }, false},
            {"an editor page", [&] { home.showPage("mergePa5x"); }, true},
            {"back to the synth page, light dialog still open", [&] { home.showPage(kSynthPageKey); }, false},
        };
        for (const Step& s : steps) {
            s.act();
            EXPECT_EQ(watcher.heavy(), s.heavy) << s.what;
            EXPECT_EQ(heavyScreenOpen(), s.heavy) << s.what;
        }
        // Ends heavy on purpose, so the check after the block shows the watcher's destruction
        // clearing it.
        home.showPage("mergePa5x");
        ASSERT_TRUE(heavyScreenOpen());
    }
    EXPECT_FALSE(heavyScreenOpen()) << "no watcher, nothing forced";
}

} // namespace
} // namespace brovane::shell
