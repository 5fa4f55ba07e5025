// The LIVE grid alone: settings of the test's own, a real store of performances, and links that stand for the
// window (its sound list, the parts, the selection, the status line and the text prompt).
#include "app/synth_screen/live_grid_model.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_screen {
namespace {

using shell::Json;
using Ids = std::vector<std::string>;

// Tests LiveGridModel against a real PerformanceStore, with lambdas in place of the window. A test
// seeds fx.settings, calls make() to join the store and the grid, and then acts on the grid. The
// calls it makes through its links are recorded in the fixture's vectors, flags and counters,
// while `answer`, `part`, `live` and `saves` steer what those links return. What was really
// written is checked by loading the settings file again. sound() builds the entries of the sound
// list; an item id for one is "s:" and its key, such as "s:GM.sf2|0|16" for program 16.
synth_engine::SynthSound sound(std::string name, int program)
{
    synth_engine::SynthSound s;
    s.library = "GM.sf2";
    s.name = std::move(name);
    s.program = program;
    return s;
}

struct LiveGridModelTest : ::testing::Test {
    testing::PageContextFixture fx;
    std::vector<synth_engine::SynthSound> sounds{sound("Piano", 0), sound("Strings", 48), sound("Organ", 16)};
    std::map<std::string, int> numbers;
    std::vector<Json> applied;
    std::vector<std::string> picked;
    std::vector<synth_model::StatusText> statuses;
    std::optional<std::string> selected;
    std::optional<std::string> answer;
    std::vector<std::string> asked;
    // When false, both saveSettings links report failure without touching the file, so settings in
    // memory and on disk drift apart on purpose.
    bool saves = true;
    bool live = false;
    int changes = 0;
    int part = 0;
    std::unique_ptr<PerformanceStore> store;
    // Declared after the store it is built on, so it is destroyed first.
    std::unique_ptr<LiveGridModel> grid;

    // Can be called again within one test: it builds a new store and grid over the same
    // fx.settings. Sounds a test adds must be in `sounds` before this call, or they get no number.
    LiveGridModel& make()
    {
        numbers.clear();
        // Numbers start at 1 in list order: Piano 1, Strings 2, Organ 3.
        for (std::size_t i = 0; i < sounds.size(); ++i)
            numbers[sounds[i].libraryKey()] = static_cast<int>(i) + 1;
        PerformanceStore::Links performances;
        performances.current = [] { return Json{{"pv", 2}}; };
        performances.apply = [this](const Json& m, const PerformanceStore::Links::Outcome&) { applied.push_back(m); };
        performances.showStatus = [this](synth_model::StatusText text) { statuses.push_back(std::move(text)); };
        performances.saveSettings = [this] { return saves && fx.settings.save(); };
        performances.proposedName = [] { return std::optional<std::string>(); };
        performances.summary = [] { return std::vector<std::string>{}; };
        // Goes through the grid pointer at call time, because the store has to exist before the
        // grid can be built. The link must therefore not be called until grid is assigned at the
        // end of make().
        performances.liveFolder = [this] { return grid->liveFolder(); };
        performances.stored = [](const std::string&, const std::optional<std::string>&) {};
        store = std::make_unique<PerformanceStore>(fx.context, std::move(performances));

        LiveGridModel::Links links;
        // Counts the changes the grid wraps for the window and runs each one at once. Without the
        // inner call the model would never change.
        links.change = [this](const std::function<void()>& change) {
            ++changes;
            change();
        };
        links.showStatus = [this](synth_model::StatusText text) { statuses.push_back(std::move(text)); };
        links.saveSettings = [this] { return saves && fx.settings.save(); };
        links.askText = [this](const std::string& title, const std::string&) {
            asked.push_back(title);
            return answer;
        };
        links.shown = [] { return true; };
        // The explicit return type matters: a lambda without it would return a copy of the list,
        // not a reference to the fixture's own. The same holds for the numbers below.
        links.soundList = [this]() -> const std::vector<synth_engine::SynthSound>& { return sounds; };
        links.soundNumbers = [this]() -> const std::map<std::string, int>& { return numbers; };
        links.currentPerformance = [] { return Json{{"pv", 9}}; };
        links.pickSound = [this](const synth_engine::SynthSound& s) { picked.push_back(s.name); };
        links.currentPart = [this] { return part; };
        // Part 1 alone has a sound, Strings; any other part gives null. A test picks between the
        // two cases by setting `part`.
        links.partSound = [this](int p) {
            return p == 1 ? std::make_shared<const synth_engine::SynthSound>(sounds[1]) : nullptr;
        };
        links.selected = [this] { return selected; };
        links.setSelected = [this](std::optional<std::string> id) { selected = std::move(id); };
        links.liveMode = [this] { return live; };
        links.enterLiveMode = [this] { live = true; };
        grid = std::make_unique<LiveGridModel>(fx.context, *store, std::move(links));
        return *grid;
    }

    // Replaces all stored performances with the given names, so a second call drops those of the
    // first. Each gets one playing Piano part.
    void performances(const Ids& names)
    {
        Json all = Json::object();
        for (const auto& name : names)
            all[name] = Json{{"parts", Json::array({Json{{"name", "Piano"}, {"on", true}}})}};
        fx.settings.set("synthPresets", all);
    }
    // A user folder "F" of n performances "P01".. in order.
    void folderOf(int n)
    {
        Ids names;
        Json items = Json::array();
        for (int i = 1; i <= n; ++i) {
            // The zero padding keeps the order by name equal to the order in the folder: "P02"
            // sorts before "P10", where "P2" would not.
            names.push_back((i < 10 ? "P0" : "P") + std::to_string(i));
            items.push_back("p:" + names.back());
        }
        performances(names);
        fx.settings.set("synthLive", Json{{"folders", Json::array({Json{{"name", "F"}, {"items", items}}})}});
    }
    // Loads a fresh copy from the file, so it sees what was saved and not what is merely held in
    // memory.
    Json onDisk(const char* key) { return shell::AppSettings::load(fx.settings.file()).get(key); }
};

TEST_F(LiveGridModelTest, FoldersListTheirItemsAndTheWindowsSounds)
{
    performances({"beta", "Alfa"});
    // Favourites keep performances with a "p:" prefix and sounds by bare key. The "★" folder gives
    // the sounds their "s:" prefix and puts the performances first, whatever the stored order.
    fx.settings.set("synthFavorites", Json::array({"GM.sf2|0|16", "p:beta"}));
    fx.settings.set("synthLive", Json::parse(R"({"folders": [{"name": "Dasma", "items": ["s:GM.sf2|0|48"]}]})"));
    auto& g = make();
    EXPECT_EQ(g.liveFolderNames(), (Ids{"*", "★", "Dasma"}));
    EXPECT_EQ(g.livePageFolders(), (Ids{"♪", "*", "★", "Dasma"}));
    EXPECT_EQ(g.liveItemsOf("*"), (Ids{"p:Alfa", "p:beta"}));
    EXPECT_EQ(g.liveItemsOf("★"), (Ids{"p:beta", "s:GM.sf2|0|16"}));
    // The sounds folder follows the order of the window's list, so program 48 comes before 16.
    EXPECT_EQ(g.liveItemsOf("♪"), (Ids{"s:GM.sf2|0|0", "s:GM.sf2|0|48", "s:GM.sf2|0|16"}));
    EXPECT_EQ(g.liveItemsOf("Dasma"), (Ids{"s:GM.sf2|0|48"}));
    EXPECT_EQ(g.liveFolderLabel("*"), "Të gjitha");
    EXPECT_EQ(g.livePageFolderLabel("*"), "Presete");
    EXPECT_TRUE(g.isUserLiveFolder("Dasma"));
    EXPECT_FALSE(g.isUserLiveFolder("★"));

    // A new folder takes only a free name and becomes the one on show, from its first page.
    for (const char* taken : {"*", "★", "Dasma"}) {
        answer = taken;
        g.createLiveFolder();
    }
    EXPECT_EQ(g.liveFolderNames(), (Ids{"*", "★", "Dasma"}));
    answer = "Kolazh";
    // Leaves page 0 first, so that finding page 0 after the creation shows a reset.
    g.setLivePageIndex(3);
    g.createLiveFolder();
    EXPECT_EQ(asked.back(), "Dosje e re");
    EXPECT_EQ(onDisk("synthLive")["folders"][1]["name"], "Kolazh");
    EXPECT_EQ(g.liveFolder(), "Kolazh");
    EXPECT_EQ(g.livePage(), 0);

    // Deleting it keeps its items elsewhere and goes back to every performance.
    g.deleteLiveFolder("Dasma");
    EXPECT_EQ(g.liveFolderNames(), (Ids{"*", "★", "Kolazh"}));
    EXPECT_EQ(g.liveFolder(), "*");
    // `source` is the text before its placeholders are filled in, so the name does not appear
    // here.
    EXPECT_EQ(statuses.back().source, "Dosja \"{n}\" u fshi. Performancat brenda saj mbeten te \"Të gjitha\".");
    EXPECT_EQ(g.liveItemsOf("★"), (Ids{"p:beta", "s:GM.sf2|0|16"}));
}

TEST_F(LiveGridModelTest, ItemsMoveWithinTheirFolderAndLeaveIt)
{
    performances({"A", "B", "C"});
    fx.settings.set("synthLive", Json::parse(R"({"folders": [{"name": "F", "items": ["p:A", "p:B", "p:C"]}]})"));
    auto& g = make();
    g.setLiveFolder("F");
    // Three moves that must do nothing: the first item to the left, the last to the right, and an
    // item the folder does not hold.
    g.moveInLiveFolder("p:A", -1);
    g.moveInLiveFolder("p:C", 1);
    g.moveInLiveFolder("p:gone", 1);
    EXPECT_EQ(g.liveItemsOf(), (Ids{"p:A", "p:B", "p:C"}));
    const int before = changes;
    // One step by the direct call and one by the menu's key: A B C becomes B A C, then B C A. Each
    // counts as one change.
    g.moveInLiveFolder("p:A", 1);
    g.applyLiveItemChoice("p:A", "right");
    EXPECT_EQ(g.liveItemsOf(), (Ids{"p:B", "p:C", "p:A"}));
    EXPECT_EQ(changes, before + 2);
    EXPECT_EQ(onDisk("synthLive")["folders"][0]["items"], Json::array({"p:B", "p:C", "p:A"}));

    g.removeFromLiveFolder("p:C");
    EXPECT_EQ(onDisk("synthLive")["folders"][0]["items"], Json::array({"p:B", "p:A"}));
    // Outside a user folder there is nothing to move or remove.
    g.setLiveFolder("*");
    g.moveInLiveFolder("p:A", -1);
    g.removeFromLiveFolder("p:A");
    EXPECT_EQ(g.liveItemsOf("F"), (Ids{"p:B", "p:A"}));

    // An item goes into a folder once; a failed write says nothing of it but keeps it in memory.
    g.addToLiveFolder("p:C", "F");
    EXPECT_EQ(statuses.back().source, "\"{n}\" u shtua te dosja \"{f}\".");
    statuses.clear();
    g.addToLiveFolder("p:C", "F");
    EXPECT_TRUE(statuses.empty());
    saves = false;
    g.setLiveFolder("F");
    // Part 1 carries Strings, so the empty tile's "sound" choice adds "s:GM.sf2|0|48". With saving
    // off, the folder has four items in memory and three on disk.
    part = 1;
    g.applyEmptyTileChoice("sound");
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(g.liveItemsOf("F"), (Ids{"p:B", "p:A", "p:C", "s:GM.sf2|0|48"}));
    EXPECT_EQ(onDisk("synthLive")["folders"][0]["items"], Json::array({"p:B", "p:A", "p:C"}));
}

TEST_F(LiveGridModelTest, ADamagedStoredLayoutKeepsWhatReadsAndTakesTheDefaultForTheRest)
{
    struct Case {
        Json stored;
        Ids folders;
        int per;
    };
    // Each setting is read by itself: a bad "folders" does not cost a good "per" of 8. A "per"
    // that is no number, or is 7, falls back to 16, and folder entries without a text name are
    // dropped.
    for (const Case& c :
         {Case{Json::parse(R"({"folders": "x", "per": 8, "list": true})"), {"*", "★"}, 8},
          Case{Json::parse(R"({"per": "many", "folders": [{"name": "A", "items": []}]})"), {"*", "★", "A"}, 16},
          Case{Json::parse(R"({"colour": 3, "folders": [{"name": "A", "items": 7}]})"), {"*", "★", "A"}, 16},
          Case{
              Json::parse(R"({"folders": [{"name": 5}, "A"], "colour": {"p:a": "red"}, "per": 7})"), {"*", "★"}, 16}}) {
        fx.settings.set("synthLive", c.stored);
        auto& g = make();
        EXPECT_EQ(g.liveFolderNames(), c.folders) << c.stored;
        EXPECT_EQ(g.storedLiveLayout().per, c.per) << c.stored;
        EXPECT_EQ(g.livePageCount(), 1) << c.stored;
        EXPECT_TRUE(g.liveItemsOf("A").empty()) << c.stored;
    }
}

TEST_F(LiveGridModelTest, PagesCountTheEmptyPlaceOfAUserFolderAndStayInRange)
{
    folderOf(32);
    auto& g = make();
    g.setLiveFolder("F");
    EXPECT_EQ(g.livePageCount(), 3); // 32 items and the empty tile, 16 a page
    g.setLiveFolder("*");
    EXPECT_EQ(g.livePageCount(), 2);
    g.setLiveFolder("F");
    g.setLivePage(9);
    EXPECT_EQ(g.livePage(), 2);
    // From page 2, the last of three, a turn to page 5 is refused and reports false, unlike
    // setLivePage above, which clamped 9 to 2.
    EXPECT_FALSE(g.turnLivePage(5));
    const int before = changes;
    EXPECT_TRUE(g.turnLivePage(1));
    EXPECT_EQ(changes, before); // the page turns itself, with no window rebuild
    g.stepLivePage(-4);
    EXPECT_EQ(g.livePage(), 0);

    // Fewer tiles a page keep the first item shown; an unknown count is refused.
    g.setLivePage(2);
    // Page 2 at 16 a page starts at item 32 counting from 0; at 8 a page that item starts page 32
    // / 8 = 4.
    g.setLiveTilesPerPage(8);
    EXPECT_EQ(g.livePage(), 4);
    g.setLiveTilesPerPage(9);
    EXPECT_EQ(onDisk("synthLive")["per"], 8);

    // A page or folder gone stale is put back before it shows.
    folderOf(3);
    g.checkLivePage();
    EXPECT_EQ(g.livePage(), 0);
    g.setLiveFolder("gone");
    g.checkLivePage();
    EXPECT_EQ(g.liveFolder(), "*");
}

TEST_F(LiveGridModelTest, GoingToAnItemOpensItOnItsPage)
{
    folderOf(20);
    sounds.push_back(sound("Zurna", 70));
    auto& g = make();
    int focused = 0;
    g.setPageActions({}, [&] { ++focused; });
    g.setLiveFolder("F");
    g.setLiveTilesPerPage(8);
    // The argument counts from 0, so 9 is P10, and at 8 a page it sits on page 9 / 8 = 1. Index 20
    // below is one past the end and is ignored.
    g.goToLiveItem(9);
    EXPECT_EQ(selected, "p:P10");
    EXPECT_EQ(g.livePage(), 1);
    ASSERT_EQ(applied.size(), 1u);
    g.stepLiveItem(-1);
    EXPECT_EQ(selected, "p:P09");
    g.goToLiveItem(20);
    EXPECT_EQ(selected, "p:P09");
    // Typed numbers count from 1, so with 20 items "0" and "21" are both out of range. "+20" is
    // accepted further down.
    for (const char* typed : {"x", "0", "21"}) {
        answer = typed;
        g.askGoToLiveNumber();
    }
    EXPECT_EQ(selected, "p:P09");
    answer = "+20";
    g.askGoToLiveNumber();
    EXPECT_EQ(selected, "p:P20");
    EXPECT_EQ(asked.back(), "Numri (1 - 20)");

    // A sound goes on the current part; a gone one only says so.
    g.openLiveItem("s:GM.sf2|0|70");
    EXPECT_EQ(picked, (Ids{"Zurna"}));
    EXPECT_EQ(selected, "s:GM.sf2|0|70");
    g.openLiveItem("s:lost.sf2|0|1");
    EXPECT_EQ(selected, "s:GM.sf2|0|70");
    EXPECT_EQ(statuses.back().source, "\"{n}\" s'gjendet më (u fshi ose biblioteka mungon).");
    // The four are the jump to P10, the step to P09, the typed 20 and the Zurna sound. Refused
    // numbers and the missing sound must not move the focus.
    EXPECT_EQ(focused, 4);

    // Renaming moves the item in its folders; the selection follows only when it was the item renamed.
    answer = "Vals";
    g.renameLivePerformance("p:P20");
    EXPECT_EQ(g.liveItemsOf("F").back(), "p:Vals");
    EXPECT_EQ(selected, "s:GM.sf2|0|70");
    selected = "p:P19";
    answer = "Valle";
    g.renameLivePerformance("p:P19");
    EXPECT_EQ(selected, "p:Valle");
    // The renamed item keeps its place: P19 was at index 18 of the folder, and so is its new name.
    EXPECT_EQ(g.liveItemsOf("F")[18], "p:Valle");
    g.deleteLivePerformance("p:Valle");
    EXPECT_FALSE(selected);
    EXPECT_FALSE(onDisk("synthPresets").contains("Valle"));
    EXPECT_EQ(g.liveItemsOf("F").size(), 19u);
}

TEST_F(LiveGridModelTest, LivePlayOpensItsFolderAndSwitchesTheLivePageOn)
{
    auto& g = make();
    g.setLiveFolder("★");
    g.openLivePage();
    EXPECT_TRUE(live);
    EXPECT_EQ(g.liveFolder(), "★");
    EXPECT_EQ(g.liveFolderNames(), (Ids{"*", "★", "LIVE PLAY"}));
    g.setLiveFolder("*");
    // From "*" the live page opens its own folder. That folder was already created by the first
    // call, although "★" stayed on show then, and must not be added twice.
    g.openLivePage();
    EXPECT_EQ(g.liveFolder(), "LIVE PLAY");
    EXPECT_EQ(g.liveFolderNames(), (Ids{"*", "★", "LIVE PLAY"}));
    // Stepping on the live page passes through "♪"; the grid's bar has no sounds folder.
    g.stepLiveFolder(1);
    EXPECT_EQ(g.liveFolder(), "♪");
    // The grid's bar lacks "♪": the step counts from its first chip.
    live = false;
    g.stepLiveFolder(1);
    EXPECT_EQ(g.liveFolder(), "★");
}

} // namespace
} // namespace brovane::synth_screen
