// The stored performances alone: settings of the test's own and links that stand for the window.
#include "app/synth_screen/performance_store.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_screen {
namespace {

using shell::Json;

struct PerformanceStoreTest : ::testing::Test {
    testing::PageContextFixture fx;
    Json playing = Json{{"pv", 2}, {"master", 0.5}};
    std::vector<Json> applied;
    int missing = 0;
    std::vector<std::string> missingLibraries;
    std::vector<synth_model::StatusText> statuses;
    bool saves = true;
    int saveCalls = 0;
    std::optional<std::string> proposal = "Kolo";
    std::optional<std::string> liveFolder;
    std::vector<std::pair<std::string, std::optional<std::string>>> stored;

    PerformanceStore make()
    {
        PerformanceStore::Links links;
        links.current = [this] { return playing; };
        links.apply = [this](const Json& m, const PerformanceStore::Links::Outcome& outcome) {
            applied.push_back(m);
            // The store passes a function that words the result. Calling it with the chosen count
            // and libraries yields the status the tests compare, so one list holds these and the
            // statuses shown directly.
            statuses.push_back(outcome(missing, missingLibraries));
        };
        links.showStatus = [this](synth_model::StatusText text) { statuses.push_back(std::move(text)); };
        links.saveSettings = [this] {
            ++saveCalls;
            return saves;
        };
        links.proposedName = [this] { return proposal; };
        links.summary = [] { return std::vector<std::string>{"1 Upper: U1: Zurna"}; };
        links.liveFolder = [this] { return liveFolder; };
        links.stored = [this](const std::string& name, const std::optional<std::string>& folder) {
            stored.emplace_back(name, folder);
        };
        return PerformanceStore(fx.context, std::move(links));
    }
};

TEST_F(PerformanceStoreTest, NamesAreListedWithoutRegardToCaseAndApplyOrDeleteByName)
{
    // Plain byte order would put "Beta" before "alfa", so this data tells the two orders apart.
    fx.settings.set("synthPresets", Json::parse(R"({"gama": {"pv": 2}, "Beta": {"pv": 3}, "alfa": {"pv": 1}})"));
    auto store = make();
    EXPECT_EQ(store.names(), (std::vector<std::string>{"alfa", "Beta", "gama"}));
    EXPECT_TRUE(store.contains("Beta"));
    // Only the listing ignores case; looking a name up does not.
    EXPECT_FALSE(store.contains("beta"));

    // An unknown name reaches neither the apply link nor the status line.
    store.applyNamed("nobody");
    EXPECT_TRUE(applied.empty());
    EXPECT_TRUE(statuses.empty());

    store.applyNamed("Beta");
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied.back(), Json::parse(R"({"pv": 3})"));
    EXPECT_EQ(statuses.back().source, "U ngarkua regjistrimi \"{n}\".");
    EXPECT_EQ(statuses.back().params, (shell::TextParams{{"n", "Beta"}}));

    missing = 2;
    missingLibraries = {"Band.sf2", "Oud.sf2"};
    store.applyNamed("gama");
    EXPECT_EQ(applied.back(), Json::parse(R"({"pv": 2})"));
    EXPECT_EQ(statuses.back().source,
              "Regjistrimi \"{n}\" u ngarkua, por {x} tinguj s'gjenden më te libraria. Shto: {l}.");
    // The parameters are texts: the count 2 becomes "2" and the library names are joined with a
    // comma and a space.
    EXPECT_EQ(statuses.back().params, (shell::TextParams{{"x", "2"}, {"l", "Band.sf2, Oud.sf2"}, {"n", "gama"}}));

    statuses.clear();
    store.remove("nobody");
    EXPECT_TRUE(statuses.empty());
    store.remove("Beta");
    EXPECT_EQ(store.names(), (std::vector<std::string>{"alfa", "gama"}));
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses.back().source, "Regjistrimi \"{n}\" u fshi.");
}

TEST_F(PerformanceStoreTest, StoringFilesIntoTheLiveFolderOnceAndIntoTheFavouritesWhileShown)
{
    fx.settings.set("synthLive", Json::parse(R"({"folders": [{"name": "Festa", "items": ["p:Vals"]}]})"));
    auto store = make();
    // Festa already lists p:Vals, so this store must leave a single entry there.
    ASSERT_TRUE(store.store("Vals", "Festa"));
    ASSERT_TRUE(store.store("Kolo", "Dasma")); // a folder the layout lacks is made
    // The star stands for the favourites, not for a folder of the layout. With no folder given,
    // the entry therefore goes to synthFavorites, and the second store must not add it twice.
    liveFolder = "★";
    // Changing the level between the stores shows that storing under a used name replaces the
    // earlier performance: Kolo must end with 0.9, not 0.5.
    playing["master"] = 0.9;
    ASSERT_TRUE(store.store("Kolo", std::nullopt));
    ASSERT_TRUE(store.store("Kolo", std::nullopt));

    const Json presets = fx.settings.get("synthPresets");
    EXPECT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets.at("Kolo"), playing);
    const Json live = fx.settings.get("synthLive");
    ASSERT_EQ(live.at("folders").size(), 2u);
    EXPECT_EQ(live["folders"][0]["items"], Json::array({"p:Vals"}));
    EXPECT_EQ(live["folders"][1]["name"], "Dasma");
    EXPECT_EQ(live["folders"][1]["items"], Json::array({"p:Kolo"}));
    EXPECT_EQ(fx.settings.get("synthFavorites"), Json::array({"p:Kolo"}));
    // The stored link is told of each successful store, repeats included: two with a folder and
    // two without.
    EXPECT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[1], (std::pair<std::string, std::optional<std::string>>{"Kolo", "Dasma"}));

    // A layout that does not read stays as it is; a settings file not written is no stored performance.
    fx.settings.set("synthLive", Json::parse(R"({"folders": 7})"));
    // With saving refused, store returns false and the stored link stays silent, so the count
    // remains 4.
    saves = false;
    EXPECT_FALSE(store.store("Horo", "Festa"));
    EXPECT_EQ(fx.settings.get("synthLive"), Json::parse(R"({"folders": 7})"));
    EXPECT_EQ(stored.size(), 4u);
}

TEST_F(PerformanceStoreTest, TheSaveOfferStartsOnTheGivenOrShownFolderWhenTheLayoutHasIt)
{
    fx.settings.set("synthPresets", Json::parse(R"({"Vals": {}, "dasma": {}})"));
    fx.settings.set("synthLive", Json::parse(R"({"folders": [{"name": "Festa", "items": []}]})"));
    auto store = make();
    struct Case {
        std::optional<std::string> given;
        std::optional<std::string> shown;
        std::optional<std::string> initial;
    };
    // Nothing given or shown selects nothing, a shown Festa is selected, and the star selects
    // nothing because it is no layout folder. A given folder wins over the shown one, even
    // "Tjetër", which the layout does not list.
    for (const Case& c : {Case{std::nullopt, std::nullopt, std::nullopt}, Case{std::nullopt, "Festa", "Festa"},
                          Case{std::nullopt, "★", std::nullopt}, Case{"Tjetër", "Festa", "Tjetër"}}) {
        liveFolder = c.shown;
        const auto offer = store.saveOffer(c.given);
        ASSERT_TRUE(offer);
        EXPECT_EQ(offer->initialFolder, c.initial) << c.given.value_or("-") << " " << c.shown.value_or("-");
        EXPECT_EQ(offer->initialName, "Kolo");
        EXPECT_EQ(offer->existingNames, (std::set<std::string>{"Vals", "dasma"}));
        EXPECT_EQ(offer->folders, (std::vector<std::string>{"Festa"}));
        EXPECT_EQ(offer->summary.size(), 1u);
    }
    // With no name to propose there is nothing to save, so the caller gets no offer and the status
    // asks for a sound first.
    proposal.reset();
    EXPECT_FALSE(store.saveOffer(std::nullopt));
    EXPECT_EQ(statuses.back().source, "Zgjidh fillimisht të paktën një tingull.");
}

} // namespace
} // namespace brovane::synth_screen
