// The sound browser's state alone, over a list of the test's own and links that stand for the window.
#include "app/synth_panels/sound_browser_state.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace brovane::synth_panels {
namespace {

using shell::Json;

// The library defaults to GM.sf2, so a test names one only for a sound that must come from
// elsewhere; the fields not set here keep their defaults.
synth_engine::SynthSound sound(std::string name, int program, std::string library = "GM.sf2")
{
    synth_engine::SynthSound s;
    s.library = std::move(library);
    s.name = std::move(name);
    s.program = program;
    return s;
}

// The fixture plays the window's part: it holds the list the state reads and logs what comes back
// through the links. The links capture this, so the state made by make() must not outlive the
// fixture.
struct SoundBrowserStateTest : ::testing::Test {
    testing::PageContextFixture fx;
    std::vector<synth_engine::SynthSound> list;
    std::map<std::string, int> numbers;
    int changes = 0;
    int saves = 0;
    std::vector<synth_model::StatusText> statuses;
    int statusesOutsideChange = 0;
    bool inChange = false;
    std::vector<std::string> picked;

    SoundBrowserState make()
    {
        // Numbers start at 1 and follow the list's order at this moment, so a test fills the list
        // before make(): the thirteenth entry gets 13, an entry added later gets none.
        for (std::size_t i = 0; i < list.size(); ++i)
            numbers[list[i].libraryKey()] = static_cast<int>(i) + 1;
        SoundBrowserState::Links links;
        links.sounds = [this]() -> const std::vector<synth_engine::SynthSound>& { return list; };
        links.numbers = [this]() -> const std::map<std::string, int>& { return numbers; };
        links.change = [this](const std::function<void()>& change) {
            ++changes;
            inChange = true;
            change();
            inChange = false;
        };
        links.saveSettings = [this] {
            ++saves;
            return true;
        };
        links.showStatus = [this](synth_model::StatusText text) {
            statusesOutsideChange += inChange ? 0 : 1;
            statuses.push_back(std::move(text));
        };
        links.currentPartLabel = [] { return std::string("Upper 2"); };
        links.currentSound = [] { return nullptr; };
        links.pick = [this](const synth_engine::SynthSound& s) { picked.push_back(s.name); };
        return SoundBrowserState(fx.context, std::move(links));
    }
};

TEST_F(SoundBrowserStateTest, EachChoiceIsOneChangeAndANewFilterShowsTheFirstPage)
{
    for (int i = 0; i < 30; ++i)
        list.push_back(sound("Sound " + std::to_string(i), i));
    auto browser = make();
    // Four rows fit a page at 176, so 30 sounds fill seven pages and put 2 on an eighth. This
    // count is what turnPage() stops at below: the last index is 7.
    ASSERT_EQ(browser.pageFor(176).paging.pages, 8);
    browser.turnPage(3);
    EXPECT_EQ(browser.page(), 3);
    browser.turnPage(99); // no further than the last page counted
    EXPECT_EQ(browser.page(), 7);
    // Five calls follow: three filters and two page turns. The favourites and family filters are
    // set to what they already are, yet each still counts as a change and goes back to page 0.
    const int before = changes;
    browser.setSearch("sound 2"); // 2, 20..29
    EXPECT_EQ(browser.page(), 0);
    EXPECT_EQ(browser.filtered().size(), 11u);
    browser.turnPage(1);
    browser.setFavouritesOnly(false);
    EXPECT_EQ(browser.page(), 0);
    browser.turnPage(1);
    browser.setFamilyFilter(std::nullopt);
    EXPECT_EQ(browser.page(), 0);
    EXPECT_EQ(changes - before, 5);
    EXPECT_EQ(browser.countLine(), "11 tinguj · klikimi e vë tingullin te Upper 2");
}

TEST_F(SoundBrowserStateTest, FavouritesKeepTheOtherEntriesAndEachToggleIsSaved)
{
    list = {sound("Kaval", 73), sound("Zurna", 71, "Folk.sf2")};
    // A favourite whose sound is not in the list: it matches nothing below, but both toggles must
    // leave it stored.
    fx.settings.set("synthFavorites", Json::array({"gone|0|1"}));
    auto browser = make();
    browser.setFavouritesOnly(true);
    EXPECT_TRUE(browser.filtered().empty());
    EXPECT_EQ(browser.emptyText(), "Asnjë tingull me këtë kërkim.");

    browser.toggleFavourite(list[1]);
    EXPECT_TRUE(browser.isFavourite(list[1]));
    EXPECT_EQ(browser.filtered(), (std::vector<std::size_t>{1}));
    EXPECT_EQ(fx.settings.get("synthFavorites"), Json::array({"gone|0|1", list[1].libraryKey()}));
    browser.toggleFavourite(list[1]);
    EXPECT_FALSE(browser.isFavourite(list[1]));
    EXPECT_EQ(fx.settings.get("synthFavorites"), Json::array({"gone|0|1"}));
    EXPECT_EQ(saves, 2);

    // The links hand out the list by reference, so the state sees it emptied at once. The text for
    // an empty library wins although the favourites filter is still on.
    list.clear();
    EXPECT_EQ(browser.emptyText(), "Libraria është bosh. Shto një bibliotekë ose hap një set.");
}

TEST_F(SoundBrowserStateTest, ANumberGoesToItsPageAndPicksItsSoundOrSaysThereIsNone)
{
    for (int i = 0; i < 12; ++i)
        list.push_back(sound("Sound " + std::to_string(i), i));
    list.push_back(sound("Oud", 105, "Folk.sf2"));
    auto browser = make();
    browser.setLibraryFilter("GM.sf2");
    EXPECT_EQ(browser.pageFor(176).paging.rowsPerPage, 4);

    // Number 10 is index 9 of the twelve GM sounds, and 9 / 4 gives page 2 counted from 0.
    browser.goToNumber(10); // the tenth shown, on the third page
    EXPECT_EQ(browser.page(), 2);
    EXPECT_EQ(picked, (std::vector<std::string>{"Sound 9"}));

    browser.goToNumber(13); // Oud is in the list but not among those shown
    EXPECT_EQ(picked.size(), 1u);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].params, (shell::TextParams{{"n", "13"}}));
    EXPECT_EQ(statusesOutsideChange, 0);

    // A family filter the chosen library does not have is dropped.
    browser.setFamilyFilter("Ethnic");
    EXPECT_TRUE(browser.filtered().empty());
    // filtered() alone keeps the unknown family and finds nothing; it is familyEntries() that
    // drops it, hence the call with its result unused.
    browser.familyEntries();
    EXPECT_FALSE(browser.familyFilter());
    EXPECT_EQ(browser.filtered().size(), 12u);
}

} // namespace
} // namespace brovane::synth_panels
