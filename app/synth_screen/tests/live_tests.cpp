// The LIVE items and pages: what each folder lists, the tile menu's changes written to the settings file, folder
// stepping and naming, paging, going to an item by number, Next and Prev, Program Change and the engine line.
#include "app/synth_screen/tests/synth_screen_fixture.h"

#include <filesystem>

namespace brovane::synth_screen {
namespace {

using namespace fixture;
using shell::Json;
using Ids = std::vector<std::string>;

struct LiveTest : SynthScreenTest {
    LiveTest()
    {
        sounds = {librarySound("Piano", 0, 0), librarySound("Strings", 0, 48), librarySound("Organ", 0, 16)};
        services.askText = [this](const std::string& title, const std::string& initial) -> std::optional<std::string> {
            asked.push_back(title);
            proposed.push_back(initial);
            return answer;
        };
    }
    void store(const std::string& name, const std::string& sound = "GM.sf2|0|0")
    {
        Json all = fx.settings.get("synthPresets");
        if (!all.is_object())
            all = Json::object();
        all[name] = Json::parse(R"({"parts": [{"id": ")" + sound + R"(", "name": "Piano", "on": true}]})");
        fx.settings.set("synthPresets", std::move(all));
    }
    void layout(const std::string& json) { fx.settings.set("synthLive", Json::parse(json)); }
    Json onDisk(const char* key) { return shell::AppSettings::load(fx.settings.file()).get(key); }
    // A user folder "F" holding n performances "P01".. in order.
    void folderOf(int n)
    {
        Json items = Json::array();
        for (int i = 1; i <= n; ++i) {
            const std::string name = (i < 10 ? "P0" : "P") + std::to_string(i);
            store(name);
            items.push_back("p:" + name);
        }
        fx.settings.set("synthLive", Json{{"folders", Json::array({Json{{"name", "F"}, {"items", items}}})}});
    }
    void unwritable()
    {
        std::filesystem::remove(fx.settings.file());
        std::filesystem::create_directories(fx.settings.file());
    }

    std::optional<std::string> answer;
    std::vector<std::string> asked;
    std::vector<std::string> proposed;
};

TEST_F(LiveTest, EachFolderListsItsItemsInItsOrder)
{
    store("beta");
    store("Alfa");
    store("Zeta");
    fx.settings.set("synthFavorites", Json::array({"GM.sf2|0|48", "p:Zeta", "p:beta"}));
    layout(R"({"folders": [{"name": "Dasma", "items": ["s:GM.sf2|0|16", "p:Zeta", "p:gone"]}]})");
    auto& s = make();

    EXPECT_EQ(s.liveFolderNames(), (Ids{"*", "★", "Dasma"}));
    EXPECT_EQ(s.livePageFolders(), (Ids{"♪", "*", "★", "Dasma"}));
    EXPECT_EQ(s.liveItemsOf("*"), (Ids{"p:Alfa", "p:beta", "p:Zeta"}));
    // Favourite performances first, then the favourite sounds; the performance keys carry "p:", sounds' do not.
    EXPECT_EQ(s.liveItemsOf("★"), (Ids{"p:beta", "p:Zeta", "s:GM.sf2|0|48"}));
    EXPECT_EQ(s.liveItemsOf("♪"), (Ids{"s:GM.sf2|0|0", "s:GM.sf2|0|48", "s:GM.sf2|0|16"}));
    EXPECT_EQ(s.liveItemsOf("Dasma"), (Ids{"s:GM.sf2|0|16", "p:Zeta", "p:gone"}));
    EXPECT_TRUE(s.liveItemsOf("Nowhere").empty());
    EXPECT_EQ(s.liveItemsOf(), s.liveItemsOf("*"));

    EXPECT_EQ(s.liveItemName("s:GM.sf2|0|16"), "Organ");
    EXPECT_EQ(s.liveItemName("s:lost.sf2|0|7"), "7");
    EXPECT_EQ(s.liveItemSummary("p:Alfa"), "U1: Piano");
    EXPECT_EQ(s.liveItemSummary("s:GM.sf2|0|16"), "Tingull · GM.sf2");
    EXPECT_EQ(s.liveItemSummary("s:lost.sf2|0|7"), "mungon");
    EXPECT_TRUE(s.liveItemExists("p:Zeta"));
    EXPECT_FALSE(s.liveItemExists("p:gone"));
    EXPECT_FALSE(s.liveItemExists("s:lost.sf2|0|7"));
    EXPECT_EQ(s.liveTileColourIndex("p:Zeta"), 1);
    EXPECT_EQ(s.liveTileColourIndex("s:GM.sf2|0|16"), 2);
}

TEST_F(LiveTest, ASummaryNamesThePlayingUppersAndTheHarmony)
{
    fx.settings.set("synthPresets", Json::parse(R"({"Vals": {"parts": [
        {"name": "Piano", "on": true}, {"name": "Strings", "on": false}, {"name": "Organ", "on": true},
        {}, {}, {}, {}, {}, {}, {}, {}, {}, {"name": "Bass", "on": true}],
        "harmony": {"name": "Terca"}}, "Bosh": {"harmony": {"name": "Pa harmoni"}}})"));
    auto& s = make();
    EXPECT_EQ(s.liveItemSummary("p:Vals"), "U1: Piano · U3: Organ · Harmonia: Terca");
    EXPECT_EQ(s.liveItemSummary("p:Bosh"), "bosh");
}

TEST_F(LiveTest, ADamagedLayoutKeepsWhatStillReads)
{
    struct Case {
        const char* stored;
        Ids folders;
        int per;
    };
    for (const Case& c :
         {Case{R"({"folders": 5, "per": 8})", {"*", "★"}, 8},
          Case{R"({"colour": [1], "folders": [{"name": "A", "items": []}]})", {"*", "★", "A"}, 16},
          Case{R"({"folders": [{"items": ["p:x"]}, {"name": "A", "items": "x"}, {"name": "B", "items": ["p:y"]}]})",
               {"*", "★", "A", "B"},
               16}}) {
        layout(c.stored);
        auto& s = make();
        EXPECT_EQ(s.liveFolderNames(), c.folders) << c.stored;
        EXPECT_EQ(s.storedLiveLayout().per, c.per) << c.stored;
    }
    EXPECT_TRUE(state->liveItemsOf("A").empty());
    EXPECT_EQ(state->liveItemsOf("B"), (Ids{"p:y"}));
    layout(R"({"per": 7, "colour": {"p:a": 12, "p:b": -3}})");
    auto& s = make();
    EXPECT_EQ(s.storedLiveLayout().per, 16);
    EXPECT_EQ(s.liveTileColourIndex("p:a"), 9);
    EXPECT_EQ(s.liveTileColourIndex("p:b"), 0);
}

TEST_F(LiveTest, ATapAppliesTheItemAndAGoneOneOnlySaysSo)
{
    store("Vals", "GM.sf2|0|48");
    auto& s = make();
    int focused = 0;
    s.takeKeysFocus = [&] { ++focused; };
    s.openLiveItem("p:Vals");
    EXPECT_EQ(s.liveSelected, "p:Vals");
    ASSERT_TRUE(s.partSound(0));
    EXPECT_EQ(s.partSound(0)->name, "Strings");
    s.currentPart = 1;
    s.openLiveItem("s:GM.sf2|0|16");
    ASSERT_TRUE(s.partSound(1));
    EXPECT_EQ(s.partSound(1)->name, "Organ");
    EXPECT_EQ(focused, 2);

    s.openLiveItem("p:Kaba");
    EXPECT_EQ(s.liveSelected, "s:GM.sf2|0|16");
    EXPECT_EQ(s.play().statusText, "\"Kaba\" s'gjendet më (u fshi ose biblioteka mungon).");
}

TEST_F(LiveTest, TheTileMenuOffersWhatFitsTheItemAndTheFolder)
{
    store("Vals");
    fx.settings.set("synthFavorites", Json::array({"p:Vals"}));
    layout(R"({"folders": [{"name": "Dasma", "items": ["p:Vals"]}, {"name": "Kolazh", "items": []}]})");
    auto& s = make();
    const auto keys = [&](const std::string& id) {
        Ids out;
        for (const auto& entry : s.liveItemMenu(id))
            if (!entry.key.starts_with("liveColour"))
                out.push_back(entry.key);
        return out;
    };
    EXPECT_EQ(s.liveItemMenu("p:Vals").size(), 10u + 6u);
    EXPECT_EQ(keys("p:Vals"),
              (Ids{"liveFav", "liveAdd_Dasma", "liveAdd_Kolazh", "liveOverwrite", "liveRename", "liveDelete"}));
    EXPECT_EQ(s.liveItemMenu("p:Vals")[10].label, "Hiq nga të preferuarat");
    s.liveFolder = "Dasma";
    EXPECT_EQ(keys("s:GM.sf2|0|0"), (Ids{"liveFav", "liveAdd_Kolazh", "liveLeft", "liveRight", "liveRemove"}));
    EXPECT_EQ(s.liveItemMenu("s:GM.sf2|0|0")[10].label, "★ Shto te të preferuarat");
}

TEST_F(LiveTest, MenuChoicesAreWrittenToTheSettingsFileAtOnce)
{
    store("A");
    store("B");
    store("C");
    layout(R"({"folders": [{"name": "F", "items": ["p:A", "p:B", "p:C"]}, {"name": "G", "items": []}]})");
    auto& s = make();
    s.liveFolder = "F";
    s.applyLiveItemChoice("p:B", "colour:14");
    EXPECT_EQ(onDisk("synthLive")["colour"]["p:B"], 9);
    s.applyLiveItemChoice("s:GM.sf2|0|0", "fav");
    s.applyLiveItemChoice("p:A", "fav");
    EXPECT_EQ(onDisk("synthFavorites"), Json::array({"GM.sf2|0|0", "p:A"}));
    s.applyLiveItemChoice("p:A", "fav");
    EXPECT_EQ(onDisk("synthFavorites"), Json::array({"GM.sf2|0|0"}));

    // Moves stop at the ends.
    s.applyLiveItemChoice("p:A", "left");
    s.applyLiveItemChoice("p:C", "right");
    EXPECT_EQ(s.liveItemsOf("F"), (Ids{"p:A", "p:B", "p:C"}));
    s.applyLiveItemChoice("p:A", "right");
    s.applyLiveItemChoice("p:C", "left");
    EXPECT_EQ(s.liveItemsOf("F"), (Ids{"p:B", "p:C", "p:A"}));
    s.applyLiveItemChoice("p:C", "remove");
    EXPECT_EQ(onDisk("synthLive")["folders"][0]["items"], Json::array({"p:B", "p:A"}));

    s.applyLiveItemChoice("p:A", "add:G");
    EXPECT_EQ(s.play().statusText, "\"A\" u shtua te dosja \"G\".");
    s.play().statusText.reset();
    s.applyLiveItemChoice("p:A", "add:G");
    s.applyLiveItemChoice("p:A", "add:Nowhere");
    EXPECT_EQ(s.liveItemsOf("G"), (Ids{"p:A"}));
    EXPECT_FALSE(s.play().statusText);

    s.applyLiveItemChoice("p:B", "over");
    EXPECT_EQ(s.play().statusText, "\"B\" u mbishkrua me gjendjen e tanishme.");
    EXPECT_EQ(onDisk("synthPresets")["B"], s.performanceToJson());
}

TEST_F(LiveTest, RenamingAPerformanceMovesEveryReferenceButNeverOntoAnother)
{
    store("Vals");
    store("Kaba");
    fx.settings.set("synthFavorites", Json::array({"p:Vals"}));
    layout(R"({"folders": [{"name": "F", "items": ["p:Kaba", "p:Vals"]}], "colour": {"p:Vals": 5}})");
    auto& s = make();
    s.liveSelected = "p:Vals";
    for (const char* refused : {"Kaba", "Vals"}) {
        answer = refused;
        s.applyLiveItemChoice("p:Vals", "rename");
    }
    answer.reset();
    s.applyLiveItemChoice("p:Vals", "rename");
    EXPECT_EQ(proposed.back(), "Vals");
    EXPECT_EQ(s.liveItemsOf("*"), (Ids{"p:Kaba", "p:Vals"}));

    answer = "Valle";
    s.applyLiveItemChoice("p:Vals", "rename");
    EXPECT_EQ(asked.back(), "Riemërto performancën");
    EXPECT_EQ(s.liveItemsOf("*"), (Ids{"p:Kaba", "p:Valle"}));
    EXPECT_EQ(s.liveItemsOf("F"), (Ids{"p:Kaba", "p:Valle"}));
    EXPECT_EQ(s.liveTileColourIndex("p:Valle"), 5);
    EXPECT_EQ(onDisk("synthFavorites"), Json::array({"p:Valle"}));
    EXPECT_FALSE(onDisk("synthLive")["colour"].contains("p:Vals"));
    EXPECT_EQ(s.liveSelected, "p:Valle");
}

TEST_F(LiveTest, DeletingTheCurrentPerformanceClearsItEverywhere)
{
    store("Vals");
    store("Kaba");
    fx.settings.set("synthFavorites", Json::array({"p:Vals", "GM.sf2|0|0"}));
    layout(R"({"folders": [{"name": "F", "items": ["p:Vals", "p:Kaba"]}, {"name": "G", "items": ["p:Vals"]}],
               "colour": {"p:Vals": 5, "p:Kaba": 3}})");
    auto& s = make();
    s.liveSelected = "p:Vals";
    s.applyLiveItemChoice("p:Vals", "delete");
    EXPECT_EQ(s.play().statusText, "Performanca \"Vals\" u fshi.");
    EXPECT_FALSE(s.liveSelected);
    EXPECT_EQ(onDisk("synthLive"), Json::parse(R"({"folders": [{"name": "F", "items": ["p:Kaba"]},
        {"name": "G", "items": []}], "colour": {"p:Kaba": 3}})"));
    EXPECT_EQ(onDisk("synthFavorites"), Json::array({"GM.sf2|0|0"}));
    EXPECT_FALSE(onDisk("synthPresets").contains("Vals"));
}

TEST_F(LiveTest, AFailedWriteSaysSoAndKeepsTheChangeInMemory)
{
    store("Vals");
    layout(R"({"folders": [{"name": "F", "items": []}]})");
    auto& s = make();
    unwritable();
    const std::string error = "Gabim: cilësimet nuk u ruajtën në " + fx.settings.file().string();
    s.applyLiveItemChoice("p:Vals", "add:F");
    EXPECT_EQ(s.play().statusText, error);
    EXPECT_EQ(s.liveItemsOf("F"), (Ids{"p:Vals"}));
    s.play().statusText.reset();
    s.applyLiveItemChoice("p:Vals", "fav");
    EXPECT_EQ(s.play().statusText, error);
    EXPECT_TRUE(s.liveItemFavourite("p:Vals"));
    s.play().statusText.reset();
    s.applyLiveItemChoice("p:Vals", "delete");
    EXPECT_EQ(s.play().statusText, error);
    EXPECT_FALSE(s.liveItemExists("p:Vals"));
}

TEST_F(LiveTest, TheEmptyTileOffersTheCurrentSoundOnlyInAUserFolder)
{
    layout(R"({"folders": [{"name": "Dasma", "items": []}]})");
    auto& s = make();
    int saves = 0;
    s.showSavePerformance = [&] { ++saves; };
    EXPECT_EQ(s.emptyTileMenu().size(), 1u);
    s.currentPart = 1;
    s.partActions().pickSoundForPart(sounds[1]);
    EXPECT_EQ(s.emptyTileMenu().size(), 1u);
    s.liveFolder = "Dasma";
    const auto menu = s.emptyTileMenu();
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[1].label, "Vendos këtu tingullin \"Strings\" (Upper 2)");
    s.applyEmptyTileChoice("sound");
    s.applyEmptyTileChoice("sound");
    EXPECT_EQ(onDisk("synthLive")["folders"][0]["items"], Json::array({"s:GM.sf2|0|48"}));
    EXPECT_EQ(s.play().statusText, "\"Strings\" u shtua te dosja \"Dasma\".");
    s.applyEmptyTileChoice("save");
    EXPECT_EQ(saves, 1);
}

TEST_F(LiveTest, FolderStepsWrapAtBothEnds)
{
    layout(R"({"folders": [{"name": "A", "items": []}, {"name": "B", "items": []}]})");
    auto& s = make();
    s.livePage = 3;
    s.stepLiveFolder(-1);
    EXPECT_EQ(s.liveFolder, "B");
    EXPECT_EQ(s.livePage, 0);
    s.stepLiveFolder(1);
    EXPECT_EQ(s.liveFolder, "*");
    s.liveMode = true; // the live page's bar has "♪" in front
    s.stepLiveFolder(-1);
    EXPECT_EQ(s.liveFolder, "♪");
    s.liveFolder = "gone";
    s.stepLiveFolder(1);
    EXPECT_EQ(s.liveFolder, "*");
}

TEST_F(LiveTest, NewFoldersTakeOnlyFreeNames)
{
    auto& s = make();
    s.openLivePage();
    s.liveMode = false;
    for (const char* taken : {"*", "★", "LIVE PLAY"}) {
        answer = taken;
        s.createLiveFolder();
    }
    answer.reset();
    s.createLiveFolder();
    EXPECT_EQ(s.liveFolderNames(), (Ids{"*", "★", "LIVE PLAY"}));
    EXPECT_EQ(proposed.back(), "Dasma");
    answer = "Dasma";
    s.livePage = 2;
    s.createLiveFolder();
    EXPECT_EQ(s.liveFolderNames(), (Ids{"*", "★", "LIVE PLAY", "Dasma"}));
    EXPECT_EQ(s.liveFolder, "Dasma");
    EXPECT_EQ(s.livePage, 0);
}

TEST_F(LiveTest, LivePlayOpensItsFolderUnlessFavouritesOrAUserFolderIsShown)
{
    layout(R"({"folders": [{"name": "Dasma", "items": []}]})");
    struct Case {
        std::optional<std::string> from;
        std::string shown;
    };
    for (const Case& c : {Case{std::nullopt, "LIVE PLAY"}, Case{"*", "LIVE PLAY"}, Case{"★", "★"},
                          Case{"Dasma", "Dasma"}, Case{"gone", "LIVE PLAY"}}) {
        auto& s = make();
        s.liveFolder = c.from;
        s.liveMode = false;
        s.livePage = 4;
        s.currentPart = lowerPart;
        s.openLivePage();
        EXPECT_EQ(s.liveFolder, c.shown);
        EXPECT_TRUE(s.liveMode);
        EXPECT_EQ(s.livePage, 0);
        EXPECT_EQ(s.currentPart, 0);
    }
    auto& s = make();
    EXPECT_EQ(s.liveFolderNames(), (Ids{"*", "★", "LIVE PLAY", "Dasma"}));
}

TEST_F(LiveTest, PagesCountAnEmptyPlaceInUserFoldersAndStayInRange)
{
    folderOf(16);
    auto& s = make();
    s.liveFolder = "F";
    EXPECT_EQ(s.livePageCount(), 2);
    s.liveFolder = "*";
    EXPECT_EQ(s.livePageCount(), 1);
    layout(R"({"folders": [{"name": "E", "items": []}]})");
    s.liveFolder = "E";
    EXPECT_EQ(s.livePageCount(), 1);
    s.askGoToLiveNumber();
    EXPECT_EQ(asked.back(), "Numri (1 - 0)");

    folderOf(40);
    s.liveFolder = "F";
    s.setLivePage(2);
    EXPECT_EQ(s.livePage, 2);
    s.setLivePage(9);
    EXPECT_EQ(s.livePage, 2);
    s.stepLivePage(-5);
    EXPECT_EQ(s.livePage, 0);
    s.livePage = 2;
    folderOf(10);
    s.checkLivePage();
    EXPECT_EQ(s.livePage, 0);
    s.liveFolder = "gone";
    s.checkLivePage();
    EXPECT_EQ(s.liveFolder, "*");
}

TEST_F(LiveTest, ChangingTilesPerPageKeepsTheFirstItemShown)
{
    folderOf(70);
    auto& s = make();
    s.liveFolder = "F";
    s.setLiveTilesPerPage(24);
    s.setLivePage(2);
    s.setLiveTilesPerPage(8);
    EXPECT_EQ(s.livePage, 6);
    EXPECT_EQ(onDisk("synthLive")["per"], 8);
    for (const int refused : {0, 9, 64}) {
        s.setLiveTilesPerPage(refused);
        EXPECT_EQ(s.storedLiveLayout().per, 8);
    }
    s.setLiveListView(true);
    EXPECT_TRUE(s.liveListView());
    EXPECT_EQ(onDisk("synthLive")["list"], true);
}

TEST_F(LiveTest, GridShapesAndCellPositionsFollowTheView)
{
    struct Case {
        int per;
        bool list;
        int columns, rows;
    };
    for (const Case& c : {Case{8, false, 4, 2}, Case{10, false, 5, 2}, Case{12, false, 4, 3}, Case{16, false, 4, 4},
                          Case{20, false, 5, 4}, Case{24, false, 6, 4}, Case{32, false, 8, 4}, Case{8, true, 2, 4},
                          Case{10, true, 2, 5}, Case{12, true, 2, 6}, Case{16, true, 2, 8}, Case{20, true, 2, 10},
                          Case{24, true, 3, 8}, Case{32, true, 4, 8}}) {
        const auto shape = SynthScreenState::liveGridShape(c.per, c.list);
        EXPECT_EQ(shape.columns, c.columns) << c.per << c.list;
        EXPECT_EQ(shape.rows, c.rows) << c.per << c.list;
        EXPECT_EQ(shape.gap, c.list ? 5 : 8);
    }
    const auto tiles = SynthScreenState::liveGridShape(16, false);
    const auto list = SynthScreenState::liveGridShape(16, true);
    EXPECT_EQ(SynthScreenState::liveCellPosition(16, 1, 2, tiles, false), 22); // row by row
    EXPECT_EQ(SynthScreenState::liveCellPosition(16, 1, 1, list, true), 25);   // column by column
}

TEST_F(LiveTest, NumbersNextPrevAndProgramChangeOpenItemsOfTheLiveFolder)
{
    folderOf(20);
    auto& s = make();
    s.liveFolder = "F";
    s.setLiveTilesPerPage(8);

    s.stepLiveItem(1);
    EXPECT_EQ(s.liveSelected, "p:P01");
    s.stepLiveItem(-1);
    EXPECT_EQ(s.liveSelected, "p:P01");

    s.liveMode = true;
    s.handleMidiInput({0xC3, 3});
    EXPECT_EQ(s.liveSelected, "p:P04");
    s.handleMidiInput({0xC0, 40});
    EXPECT_EQ(s.liveSelected, "p:P04");
    s.handleMidiInput({0xC0, 9});
    EXPECT_EQ(s.liveSelected, "p:P10");
    EXPECT_EQ(s.livePage, 1);

    struct Case {
        const char* typed;
        const char* selected;
    };
    for (const Case& c :
         {Case{" 12 ", "p:P12"}, Case{"+3", "p:P03"}, Case{"20", "p:P20"}, Case{"21", "p:P20"}, Case{"0", "p:P20"},
          Case{"-1", "p:P20"}, Case{"4x", "p:P20"}, Case{"4.0", "p:P20"}, Case{"99999999999", "p:P20"}}) {
        answer = c.typed;
        s.askGoToLiveNumber();
        EXPECT_EQ(s.liveSelected, c.selected) << c.typed;
    }
    EXPECT_EQ(asked.back(), "Numri (1 - 20)");
    EXPECT_EQ(s.livePage, 2);
    s.stepLiveItem(1);
    EXPECT_EQ(s.liveSelected, "p:P20");
    s.liveMode = false;
    s.handleMidiInput({0xC0, 0});
    EXPECT_EQ(s.liveSelected, "p:P20");
}

TEST_F(LiveTest, FoldersAreRenamedTrimmedAndDeletedWithoutTouchingTheirItems)
{
    store("Vals");
    layout(R"({"folders": [{"name": "A", "items": ["p:Vals"]}, {"name": "B", "items": []}]})");
    auto& s = make();
    for (const char* refused : {"★", "*", "B", "A", "   "}) {
        answer = refused;
        s.renameLiveFolder("A");
    }
    s.renameLiveFolder("★");
    EXPECT_EQ(asked.size(), 5u);
    EXPECT_EQ(s.liveFolderNames(), (Ids{"*", "★", "A", "B"}));
    answer = "  Dasma ";
    s.renameLiveFolder("A");
    EXPECT_EQ(s.liveFolderNames(), (Ids{"*", "★", "Dasma", "B"}));
    EXPECT_EQ(s.liveItemsOf("Dasma"), (Ids{"p:Vals"}));
    EXPECT_EQ(s.liveFolder, "Dasma");

    s.livePage = 1;
    s.deleteLiveFolder("Dasma");
    EXPECT_EQ(s.liveFolderNames(), (Ids{"*", "★", "B"}));
    EXPECT_EQ(s.liveFolder, "*");
    EXPECT_EQ(s.livePage, 0);
    EXPECT_EQ(s.play().statusText, "Dosja \"Dasma\" u fshi. Performancat brenda saj mbeten te \"Të gjitha\".");
    EXPECT_TRUE(s.liveItemExists("p:Vals"));
    s.play().statusText.reset();
    s.deleteLiveFolder("★");
    EXPECT_FALSE(s.play().statusText);
}

TEST_F(LiveTest, TheEngineLineNamesUnderrunsOnlyWhenThereAreAny)
{
    EXPECT_EQ(engineStatusText(fx.context, 10.66, 0.234, 3u << 20, 0), "10.7 ms · CPU 23% · RAM 3 MB");
    EXPECT_EQ(engineStatusText(fx.context, 5, 1.0, 1572864, 2), "5.0 ms · CPU 100% · RAM 2 MB · 2 ndërprerje");
    EXPECT_GT(residentMemoryBytes(), 1u << 20);
    auto& s = on();
    const std::string tip = s.engineStateTooltip();
    const auto line = tip.find("Stabilizimi automatik: ");
    ASSERT_NE(line, std::string::npos) << tip;
    EXPECT_NE(tip.find(" ms · CPU ", line), std::string::npos) << tip;
    EXPECT_EQ(tip.find("ndërprerje"), std::string::npos) << tip;
}

} // namespace
} // namespace brovane::synth_screen
