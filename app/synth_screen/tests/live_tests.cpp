// The LIVE items and pages: what each folder lists, the tile menu's changes written to the settings file, folder
// stepping and naming, paging, going to an item by number, Next and Prev, Program Change and the engine line.
#include "app/synth_screen/tests/synth_screen_fixture.h"

#include <filesystem>

namespace brovane::synth_screen {
namespace {

using namespace fixture;
using shell::Json;
using Ids = std::vector<std::string>;

// Tests the LIVE grid through a whole SynthScreenState, so that taps, menu choices and MIDI input
// are followed to the parts, the status text, the selection and the settings file. A test seeds
// performances with store() and folders with layout() or folderOf(), then calls make(). Text
// prompts are answered from `answer`, where an empty optional stands for a cancelled prompt, and
// their titles and proposed texts are recorded. Settings live in fx and outlast a state, so what
// one make() leaves stored is there for the next. They can also be swapped under a living state,
// which is how stale pages and folders come about.
struct LiveTest : SynthScreenTest {
    LiveTest()
    {
        sounds = {librarySound("Piano", 0, 0), librarySound("Strings", 0, 48), librarySound("Organ", 0, 16)};
        // Reads `answer` when the prompt is shown, not when the state is made, so a test can
        // change it between two prompts on the same state.
        services.askText = [this](const std::string& title, const std::string& initial) -> std::optional<std::string> {
            asked.push_back(title);
            proposed.push_back(initial);
            return answer;
        };
    }
    // Adds to the stored performances and leaves the others in place. The sound key goes into the
    // JSON text unescaped, so it must hold no quotes or backslashes.
    void store(const std::string& name, const std::string& sound = "GM.sf2|0|0")
    {
        Json all = fx.settings.get("synthPresets");
        // Before the first call there may be no object stored yet, and a name can only be added to
        // an object.
        if (!all.is_object())
            all = Json::object();
        all[name] = Json::parse(R"({"parts": [{"id": ")" + sound + R"(", "name": "Piano", "on": true}]})");
        fx.settings.set("synthPresets", std::move(all));
    }
    // Replaces the whole stored layout, so folders, colours and the tile count from an earlier
    // call are gone.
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
    // Puts a directory where the settings file belongs, so opening that path for writing fails.
    // The state should be made before this, while the file can still be read.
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

    EXPECT_EQ(s.liveGrid().liveFolderNames(), (Ids{"*", "★", "Dasma"}));
    EXPECT_EQ(s.liveGrid().livePageFolders(), (Ids{"♪", "*", "★", "Dasma"}));
    // Sorted without regard to case; a plain byte order would put "Zeta" ahead of "beta".
    EXPECT_EQ(s.liveGrid().liveItemsOf("*"), (Ids{"p:Alfa", "p:beta", "p:Zeta"}));
    // Favourite performances first, then the favourite sounds; the performance keys carry "p:", sounds' do not.
    EXPECT_EQ(s.liveGrid().liveItemsOf("★"), (Ids{"p:beta", "p:Zeta", "s:GM.sf2|0|48"}));
    EXPECT_EQ(s.liveGrid().liveItemsOf("♪"), (Ids{"s:GM.sf2|0|0", "s:GM.sf2|0|48", "s:GM.sf2|0|16"}));
    // A user folder lists its stored items as they are, "p:gone" included. Whether an item can
    // still be opened is a separate question, answered by liveItemExists.
    EXPECT_EQ(s.liveGrid().liveItemsOf("Dasma"), (Ids{"s:GM.sf2|0|16", "p:Zeta", "p:gone"}));
    EXPECT_TRUE(s.liveGrid().liveItemsOf("Nowhere").empty());
    EXPECT_EQ(s.liveGrid().liveItemsOf(), s.liveGrid().liveItemsOf("*"));

    EXPECT_EQ(s.liveGrid().liveItemName("s:GM.sf2|0|16"), "Organ");
    // A sound missing from the list has no name to show, so the last field of its key stands in.
    EXPECT_EQ(s.liveGrid().liveItemName("s:lost.sf2|0|7"), "7");
    EXPECT_EQ(s.liveGrid().liveItemSummary("p:Alfa"), "U1: Piano");
    EXPECT_EQ(s.liveGrid().liveItemSummary("s:GM.sf2|0|16"), "Tingull · GM.sf2");
    EXPECT_EQ(s.liveGrid().liveItemSummary("s:lost.sf2|0|7"), "mungon");
    EXPECT_TRUE(s.liveGrid().liveItemExists("p:Zeta"));
    EXPECT_FALSE(s.liveGrid().liveItemExists("p:gone"));
    EXPECT_FALSE(s.liveGrid().liveItemExists("s:lost.sf2|0|7"));
    // No colour is stored for either item, so these are the defaults: 1 for a performance and 2
    // for a sound.
    EXPECT_EQ(s.liveGrid().liveTileColourIndex("p:Zeta"), 1);
    EXPECT_EQ(s.liveGrid().liveTileColourIndex("s:GM.sf2|0|16"), 2);
}

TEST_F(LiveTest, ASummaryNamesThePlayingUppersAndTheHarmony)
{
    // Position in "parts" decides the part. Strings is switched off and so left out, and Bass, at
    // index 12 after the twelve Uppers, is playing but still not named. The harmony "Pa harmoni"
    // is not mentioned, which leaves "bosh" for the second performance.
    fx.settings.set("synthPresets", Json::parse(R"({"Vals": {"parts": [
        {"name": "Piano", "on": true}, {"name": "Strings", "on": false}, {"name": "Organ", "on": true},
        {}, {}, {}, {}, {}, {}, {}, {}, {}, {"name": "Bass", "on": true}],
        "harmony": {"name": "Terca"}}, "Bosh": {"harmony": {"name": "Pa harmoni"}}})"));
    auto& s = make();
    EXPECT_EQ(s.liveGrid().liveItemSummary("p:Vals"), "U1: Piano · U3: Organ · Harmonia: Terca");
    EXPECT_EQ(s.liveGrid().liveItemSummary("p:Bosh"), "bosh");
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
        EXPECT_EQ(s.liveGrid().liveFolderNames(), c.folders) << c.stored;
        EXPECT_EQ(s.liveGrid().storedLiveLayout().per, c.per) << c.stored;
    }
    // Looks at the state of the last case: a folder whose items are not a list is kept but empty,
    // its neighbour "B" is read in full, and the entry without a name is dropped.
    EXPECT_TRUE(state->liveGrid().liveItemsOf("A").empty());
    EXPECT_EQ(state->liveGrid().liveItemsOf("B"), (Ids{"p:y"}));
    // A colour out of range is clamped, 12 to 9 and -3 to 0, but a tile count that is not offered
    // falls back to 16, not to its nearest neighbour 8.
    layout(R"({"per": 7, "colour": {"p:a": 12, "p:b": -3}})");
    auto& s = make();
    EXPECT_EQ(s.liveGrid().storedLiveLayout().per, 16);
    EXPECT_EQ(s.liveGrid().liveTileColourIndex("p:a"), 9);
    EXPECT_EQ(s.liveGrid().liveTileColourIndex("p:b"), 0);
}

TEST_F(LiveTest, ATapAppliesTheItemAndAGoneOneOnlySaysSo)
{
    // The stored part carries key 48 but the name "Piano". The part must end up with "Strings", so
    // the sound is found by its key and the stored name is not trusted.
    store("Vals", "GM.sf2|0|48");
    auto& s = make();
    int focused = 0;
    s.liveGrid().setPageActions({}, [&] { ++focused; });
    s.liveGrid().openLiveItem("p:Vals");
    EXPECT_EQ(s.liveSelected(), "p:Vals");
    ASSERT_TRUE(s.partSound(0));
    EXPECT_EQ(s.partSound(0)->name, "Strings");
    // A sound item goes on the current part, whereas a performance sets its own parts; part 1 is
    // chosen to tell the two apart.
    s.setCurrentPart(1);
    s.liveGrid().openLiveItem("s:GM.sf2|0|16");
    ASSERT_TRUE(s.partSound(1));
    EXPECT_EQ(s.partSound(1)->name, "Organ");
    EXPECT_EQ(focused, 2);

    // Nothing was stored under this name. The earlier selection has to stay, because the item was
    // not opened.
    s.liveGrid().openLiveItem("p:Kaba");
    EXPECT_EQ(s.liveSelected(), "s:GM.sf2|0|16");
    EXPECT_EQ(s.window().play().statusText, "\"Kaba\" s'gjendet më (u fshi ose biblioteka mungon).");
}

TEST_F(LiveTest, TheTileMenuOffersWhatFitsTheItemAndTheFolder)
{
    store("Vals");
    fx.settings.set("synthFavorites", Json::array({"p:Vals"}));
    layout(R"({"folders": [{"name": "Dasma", "items": ["p:Vals"]}, {"name": "Kolazh", "items": []}]})");
    auto& s = make();
    // Leaves the ten colour entries out of the comparison. They come first in the menu, so index
    // 10 below is the first entry after them, the favourite switch.
    const auto keys = [&](const std::string& id) {
        Ids out;
        for (const auto& entry : s.liveGrid().liveItemMenu(id))
            if (!entry.key.starts_with("liveColour"))
                out.push_back(entry.key);
        return out;
    };
    EXPECT_EQ(s.liveGrid().liveItemMenu("p:Vals").size(), 10u + 6u);
    EXPECT_EQ(keys("p:Vals"),
              (Ids{"liveFav", "liveAdd_Dasma", "liveAdd_Kolazh", "liveOverwrite", "liveRename", "liveDelete"}));
    EXPECT_EQ(s.liveGrid().liveItemMenu("p:Vals")[10].label, "Hiq nga të preferuarat");
    s.liveGrid().setLiveFolder("Dasma");
    // "Dasma" is on show, so it is not offered as a target, and the move and remove entries
    // appear. A sound has no overwrite, rename or delete, which belong to performances.
    EXPECT_EQ(keys("s:GM.sf2|0|0"), (Ids{"liveFav", "liveAdd_Kolazh", "liveLeft", "liveRight", "liveRemove"}));
    EXPECT_EQ(s.liveGrid().liveItemMenu("s:GM.sf2|0|0")[10].label, "★ Shto te të preferuarat");
}

TEST_F(LiveTest, MenuChoicesAreWrittenToTheSettingsFileAtOnce)
{
    store("A");
    store("B");
    store("C");
    layout(R"({"folders": [{"name": "F", "items": ["p:A", "p:B", "p:C"]}, {"name": "G", "items": []}]})");
    auto& s = make();
    s.liveGrid().setLiveFolder("F");
    // The number after the colon is clamped to the last colour, so 14 is stored as 9.
    s.liveGrid().applyLiveItemChoice("p:B", "colour:14");
    EXPECT_EQ(onDisk("synthLive")["colour"]["p:B"], 9);
    s.liveGrid().applyLiveItemChoice("s:GM.sf2|0|0", "fav");
    s.liveGrid().applyLiveItemChoice("p:A", "fav");
    EXPECT_EQ(onDisk("synthFavorites"), Json::array({"GM.sf2|0|0", "p:A"}));
    // The same choice adds and removes: the second "fav" on p:A takes it out again and leaves the
    // sound's key alone.
    s.liveGrid().applyLiveItemChoice("p:A", "fav");
    EXPECT_EQ(onDisk("synthFavorites"), Json::array({"GM.sf2|0|0"}));

    // Moves stop at the ends.
    s.liveGrid().applyLiveItemChoice("p:A", "left");
    s.liveGrid().applyLiveItemChoice("p:C", "right");
    EXPECT_EQ(s.liveGrid().liveItemsOf("F"), (Ids{"p:A", "p:B", "p:C"}));
    // A B C becomes B A C, and moving C left then gives B C A.
    s.liveGrid().applyLiveItemChoice("p:A", "right");
    s.liveGrid().applyLiveItemChoice("p:C", "left");
    EXPECT_EQ(s.liveGrid().liveItemsOf("F"), (Ids{"p:B", "p:C", "p:A"}));
    s.liveGrid().applyLiveItemChoice("p:C", "remove");
    EXPECT_EQ(onDisk("synthLive")["folders"][0]["items"], Json::array({"p:B", "p:A"}));

    s.liveGrid().applyLiveItemChoice("p:A", "add:G");
    EXPECT_EQ(s.window().play().statusText, "\"A\" u shtua te dosja \"G\".");
    // Cleared so that the check below can tell that neither of the next two choices wrote a
    // status: the item is already in "G", and "Nowhere" is not created for it.
    s.window().play().statusText.reset();
    s.liveGrid().applyLiveItemChoice("p:A", "add:G");
    s.liveGrid().applyLiveItemChoice("p:A", "add:Nowhere");
    EXPECT_EQ(s.liveGrid().liveItemsOf("G"), (Ids{"p:A"}));
    EXPECT_FALSE(s.window().play().statusText);

    s.liveGrid().applyLiveItemChoice("p:B", "over");
    EXPECT_EQ(s.window().play().statusText, "\"B\" u mbishkrua me gjendjen e tanishme.");
    // Overwriting replaces the stored entry with the present state as a whole; nothing of the old
    // "B" is merged in.
    EXPECT_EQ(onDisk("synthPresets")["B"], s.performanceToJson());
}

TEST_F(LiveTest, RenamingAPerformanceMovesEveryReferenceButNeverOntoAnother)
{
    store("Vals");
    store("Kaba");
    fx.settings.set("synthFavorites", Json::array({"p:Vals"}));
    layout(R"({"folders": [{"name": "F", "items": ["p:Kaba", "p:Vals"]}], "colour": {"p:Vals": 5}})");
    auto& s = make();
    s.setLiveSelected("p:Vals");
    // One name belongs to another performance and the other is its own present name. Both leave
    // everything as it was, as does the cancelled prompt after the loop.
    for (const char* refused : {"Kaba", "Vals"}) {
        answer = refused;
        s.liveGrid().applyLiveItemChoice("p:Vals", "rename");
    }
    answer.reset();
    s.liveGrid().applyLiveItemChoice("p:Vals", "rename");
    EXPECT_EQ(proposed.back(), "Vals");
    EXPECT_EQ(s.liveGrid().liveItemsOf("*"), (Ids{"p:Kaba", "p:Vals"}));

    answer = "Valle";
    s.liveGrid().applyLiveItemChoice("p:Vals", "rename");
    EXPECT_EQ(asked.back(), "Riemërto performancën");
    // "Valle" takes the old place in folder "F", and the colour, favourite and selection move to
    // the new id as well. A reference left on "p:Vals" would point to a performance that no longer
    // exists.
    EXPECT_EQ(s.liveGrid().liveItemsOf("*"), (Ids{"p:Kaba", "p:Valle"}));
    EXPECT_EQ(s.liveGrid().liveItemsOf("F"), (Ids{"p:Kaba", "p:Valle"}));
    EXPECT_EQ(s.liveGrid().liveTileColourIndex("p:Valle"), 5);
    EXPECT_EQ(onDisk("synthFavorites"), Json::array({"p:Valle"}));
    EXPECT_FALSE(onDisk("synthLive")["colour"].contains("p:Vals"));
    EXPECT_EQ(s.liveSelected(), "p:Valle");
}

TEST_F(LiveTest, DeletingTheCurrentPerformanceClearsItEverywhere)
{
    store("Vals");
    store("Kaba");
    fx.settings.set("synthFavorites", Json::array({"p:Vals", "GM.sf2|0|0"}));
    layout(R"({"folders": [{"name": "F", "items": ["p:Vals", "p:Kaba"]}, {"name": "G", "items": ["p:Vals"]}],
               "colour": {"p:Vals": 5, "p:Kaba": 3}})");
    auto& s = make();
    s.setLiveSelected("p:Vals");
    s.liveGrid().applyLiveItemChoice("p:Vals", "delete");
    EXPECT_EQ(s.window().play().statusText, "Performanca \"Vals\" u fshi.");
    EXPECT_FALSE(s.liveSelected());
    // Compares the whole layout, so the id must be gone from both folders and from the colours.
    // The emptied folder "G" stays, and nothing else may be added.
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
    // Done after make(), so the state starts from readable settings and only the writes that
    // follow fail.
    unwritable();
    const std::string error = "Gabim: cilësimet nuk u ruajtën në " + fx.settings.file().string();
    s.liveGrid().applyLiveItemChoice("p:Vals", "add:F");
    EXPECT_EQ(s.window().play().statusText, error);
    EXPECT_EQ(s.liveGrid().liveItemsOf("F"), (Ids{"p:Vals"}));
    // Cleared before each action, so that every error seen comes from that action's own write. The
    // error also takes the place of the usual success message.
    s.window().play().statusText.reset();
    s.liveGrid().applyLiveItemChoice("p:Vals", "fav");
    EXPECT_EQ(s.window().play().statusText, error);
    EXPECT_TRUE(s.liveGrid().liveItemFavourite("p:Vals"));
    s.window().play().statusText.reset();
    s.liveGrid().applyLiveItemChoice("p:Vals", "delete");
    EXPECT_EQ(s.window().play().statusText, error);
    EXPECT_FALSE(s.liveGrid().liveItemExists("p:Vals"));
}

TEST_F(LiveTest, TheEmptyTileOffersTheCurrentSoundOnlyInAUserFolder)
{
    layout(R"({"folders": [{"name": "Dasma", "items": []}]})");
    auto& s = make();
    int saves = 0;
    // The first callback is the page's save action, reached by the "save" choice at the end of the
    // test.
    s.liveGrid().setPageActions([&] { ++saves; }, {});
    EXPECT_EQ(s.liveGrid().emptyTileMenu().size(), 1u);
    s.setCurrentPart(1);
    s.partActions().pickSoundForPart(sounds[1]);
    // Part 1 now has a sound, yet "*" still offers only the save entry: that folder is made from
    // the stored performances and cannot be given a sound.
    EXPECT_EQ(s.liveGrid().emptyTileMenu().size(), 1u);
    s.liveGrid().setLiveFolder("Dasma");
    const auto menu = s.liveGrid().emptyTileMenu();
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[1].label, "Vendos këtu tingullin \"Strings\" (Upper 2)");
    s.liveGrid().applyEmptyTileChoice("sound");
    // Choosing it twice must leave one entry, since a folder holds an item once.
    s.liveGrid().applyEmptyTileChoice("sound");
    EXPECT_EQ(onDisk("synthLive")["folders"][0]["items"], Json::array({"s:GM.sf2|0|48"}));
    EXPECT_EQ(s.window().play().statusText, "\"Strings\" u shtua te dosja \"Dasma\".");
    s.liveGrid().applyEmptyTileChoice("save");
    EXPECT_EQ(saves, 1);
}

TEST_F(LiveTest, FolderStepsWrapAtBothEnds)
{
    layout(R"({"folders": [{"name": "A", "items": []}, {"name": "B", "items": []}]})");
    auto& s = make();
    s.liveGrid().setLivePageIndex(3);
    // From the first folder a step back wraps to the last, "B", and a change of folder starts
    // again at page 0.
    s.liveGrid().stepLiveFolder(-1);
    EXPECT_EQ(s.liveGrid().liveFolder(), "B");
    EXPECT_EQ(s.liveGrid().livePage(), 0);
    s.liveGrid().stepLiveFolder(1);
    EXPECT_EQ(s.liveGrid().liveFolder(), "*");
    s.setLiveMode(true); // the live page's bar has "♪" in front
    s.liveGrid().stepLiveFolder(-1);
    EXPECT_EQ(s.liveGrid().liveFolder(), "♪");
    s.liveGrid().setLiveFolder("gone");
    // A folder that does not exist counts as standing on the first chip. On the live page that is
    // "♪", so one step on gives "*".
    s.liveGrid().stepLiveFolder(1);
    EXPECT_EQ(s.liveGrid().liveFolder(), "*");
}

TEST_F(LiveTest, NewFoldersTakeOnlyFreeNames)
{
    auto& s = make();
    // Opening the live page once creates the "LIVE PLAY" folder, so that its name is among the
    // taken ones. Live mode is then switched off to test from the grid.
    s.liveGrid().openLivePage();
    s.setLiveMode(false);
    for (const char* taken : {"*", "★", "LIVE PLAY"}) {
        answer = taken;
        s.liveGrid().createLiveFolder();
    }
    answer.reset();
    s.liveGrid().createLiveFolder();
    EXPECT_EQ(s.liveGrid().liveFolderNames(), (Ids{"*", "★", "LIVE PLAY"}));
    EXPECT_EQ(proposed.back(), "Dasma");
    answer = "Dasma";
    s.liveGrid().setLivePageIndex(2);
    s.liveGrid().createLiveFolder();
    EXPECT_EQ(s.liveGrid().liveFolderNames(), (Ids{"*", "★", "LIVE PLAY", "Dasma"}));
    EXPECT_EQ(s.liveGrid().liveFolder(), "Dasma");
    EXPECT_EQ(s.liveGrid().livePage(), 0);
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
        // Each case gets a new state over the same settings. The first one stores "LIVE PLAY", and
        // the later ones must find it there, which is why the list at the end names it once, ahead
        // of "Dasma".
        auto& s = make();
        s.liveGrid().setLiveFolder(c.from);
        s.setLiveMode(false);
        s.liveGrid().setLivePageIndex(4);
        // Starts from the Lower and a later page, so that part 0 and page 0 afterwards come from
        // openLivePage.
        s.setCurrentPart(lowerPart);
        s.liveGrid().openLivePage();
        EXPECT_EQ(s.liveGrid().liveFolder(), c.shown);
        EXPECT_TRUE(s.liveMode());
        EXPECT_EQ(s.liveGrid().livePage(), 0);
        EXPECT_EQ(s.currentPart(), 0);
    }
    auto& s = make();
    EXPECT_EQ(s.liveGrid().liveFolderNames(), (Ids{"*", "★", "LIVE PLAY", "Dasma"}));
}

TEST_F(LiveTest, PagesCountAnEmptyPlaceInUserFoldersAndStayInRange)
{
    folderOf(16);
    auto& s = make();
    s.liveGrid().setLiveFolder("F");
    // 16 items and the empty tile make 17 places, one too many for a page of 16. "*" has no empty
    // tile, so the same 16 fit on one.
    EXPECT_EQ(s.liveGrid().livePageCount(), 2);
    s.liveGrid().setLiveFolder("*");
    EXPECT_EQ(s.liveGrid().livePageCount(), 1);
    layout(R"({"folders": [{"name": "E", "items": []}]})");
    s.liveGrid().setLiveFolder("E");
    EXPECT_EQ(s.liveGrid().livePageCount(), 1);
    s.liveGrid().askGoToLiveNumber();
    // With no items the range in the title is an empty one, 1 to 0, so no number typed here can be
    // valid.
    EXPECT_EQ(asked.back(), "Numri (1 - 0)");

    folderOf(40);
    s.liveGrid().setLiveFolder("F");
    s.liveGrid().setLivePage(2);
    EXPECT_EQ(s.liveGrid().livePage(), 2);
    // 40 items and the empty tile need three pages, so the last index is 2 and a request for 9
    // stops there.
    s.liveGrid().setLivePage(9);
    EXPECT_EQ(s.liveGrid().livePage(), 2);
    s.liveGrid().stepLivePage(-5);
    EXPECT_EQ(s.liveGrid().livePage(), 0);
    s.liveGrid().setLivePageIndex(2);
    // Shrinks the folder while page 2 is on show: 10 items and the empty tile fit on one page, and
    // checkLivePage has to bring the page back to 0.
    folderOf(10);
    s.liveGrid().checkLivePage();
    EXPECT_EQ(s.liveGrid().livePage(), 0);
    s.liveGrid().setLiveFolder("gone");
    s.liveGrid().checkLivePage();
    EXPECT_EQ(s.liveGrid().liveFolder(), "*");
}

TEST_F(LiveTest, ChangingTilesPerPageKeepsTheFirstItemShown)
{
    folderOf(70);
    auto& s = make();
    s.liveGrid().setLiveFolder("F");
    s.liveGrid().setLiveTilesPerPage(24);
    s.liveGrid().setLivePage(2);
    // Page 2 at 24 a page begins with item 48 counting from 0, and 48 / 8 = 6.
    s.liveGrid().setLiveTilesPerPage(8);
    EXPECT_EQ(s.liveGrid().livePage(), 6);
    EXPECT_EQ(onDisk("synthLive")["per"], 8);
    // A count that is not offered leaves the present 8 alone. This differs from a bad count found
    // in the stored layout, which reads as 16.
    for (const int refused : {0, 9, 64}) {
        s.liveGrid().setLiveTilesPerPage(refused);
        EXPECT_EQ(s.liveGrid().storedLiveLayout().per, 8);
    }
    s.liveGrid().setLiveListView(true);
    EXPECT_TRUE(s.liveGrid().liveListView());
    EXPECT_EQ(onDisk("synthLive")["list"], true);
}

TEST_F(LiveTest, GridShapesAndCellPositionsFollowTheView)
{
    struct Case {
        int per;
        bool list;
        int columns, rows;
    };
    // In every shape columns times rows equals the tile count, so a page has no spare cells. The
    // list view uses fewer columns and more rows for the same count.
    for (const Case& c : {Case{8, false, 4, 2}, Case{10, false, 5, 2}, Case{12, false, 4, 3}, Case{16, false, 4, 4},
                          Case{20, false, 5, 4}, Case{24, false, 6, 4}, Case{32, false, 8, 4}, Case{8, true, 2, 4},
                          Case{10, true, 2, 5}, Case{12, true, 2, 6}, Case{16, true, 2, 8}, Case{20, true, 2, 10},
                          Case{24, true, 3, 8}, Case{32, true, 4, 8}}) {
        const auto shape = LiveGridModel::liveGridShape(c.per, c.list);
        EXPECT_EQ(shape.columns, c.columns) << c.per << c.list;
        EXPECT_EQ(shape.rows, c.rows) << c.per << c.list;
        EXPECT_EQ(shape.gap, c.list ? 5 : 8);
    }
    const auto tiles = LiveGridModel::liveGridShape(16, false);
    const auto list = LiveGridModel::liveGridShape(16, true);
    // The arguments are the first item of the page, then row and column. With 4 columns, row 1 and
    // column 2 give 16 + 1 * 4 + 2 = 22. The list has 8 rows and fills downwards, so row 1 and
    // column 1 give 16 + 1 * 8 + 1 = 25.
    EXPECT_EQ(LiveGridModel::liveCellPosition(16, 1, 2, tiles, false), 22); // row by row
    EXPECT_EQ(LiveGridModel::liveCellPosition(16, 1, 1, list, true), 25);   // column by column
}

TEST_F(LiveTest, NumbersNextPrevAndProgramChangeOpenItemsOfTheLiveFolder)
{
    folderOf(20);
    auto& s = make();
    s.liveGrid().setLiveFolder("F");
    s.liveGrid().setLiveTilesPerPage(8);

    // With nothing selected, Next opens the first item. Prev from there stays put: items do not
    // wrap as folders do.
    s.liveGrid().stepLiveItem(1);
    EXPECT_EQ(s.liveSelected(), "p:P01");
    s.liveGrid().stepLiveItem(-1);
    EXPECT_EQ(s.liveSelected(), "p:P01");

    s.setLiveMode(true);
    // Program Change: the high half of the status byte is 0xC and the low half the channel. The
    // program counts from 0, so 3 opens the fourth item. Another channel is used below with the
    // same effect.
    s.handleMidiInput({0xC3, 3});
    EXPECT_EQ(s.liveSelected(), "p:P04");
    // Program 40 lies past the 20 items and is ignored.
    s.handleMidiInput({0xC0, 40});
    EXPECT_EQ(s.liveSelected(), "p:P04");
    s.handleMidiInput({0xC0, 9});
    EXPECT_EQ(s.liveSelected(), "p:P10");
    EXPECT_EQ(s.liveGrid().livePage(), 1);

    struct Case {
        const char* typed;
        const char* selected;
    };
    // Spaces around the number and a leading plus are accepted. The whole text must be a number
    // from 1 to 20, so "4x" and "4.0" are not read as 4, and a value too large for an int is
    // refused like any other. Refused cases keep P20 from the case before.
    for (const Case& c :
         {Case{" 12 ", "p:P12"}, Case{"+3", "p:P03"}, Case{"20", "p:P20"}, Case{"21", "p:P20"}, Case{"0", "p:P20"},
          Case{"-1", "p:P20"}, Case{"4x", "p:P20"}, Case{"4.0", "p:P20"}, Case{"99999999999", "p:P20"}}) {
        answer = c.typed;
        s.liveGrid().askGoToLiveNumber();
        EXPECT_EQ(s.liveSelected(), c.selected) << c.typed;
    }
    EXPECT_EQ(asked.back(), "Numri (1 - 20)");
    EXPECT_EQ(s.liveGrid().livePage(), 2);
    s.liveGrid().stepLiveItem(1);
    EXPECT_EQ(s.liveSelected(), "p:P20");
    s.setLiveMode(false);
    // Outside live mode a Program Change must not touch the selection; program 0 would otherwise
    // have opened P01.
    s.handleMidiInput({0xC0, 0});
    EXPECT_EQ(s.liveSelected(), "p:P20");
}

TEST_F(LiveTest, FoldersAreRenamedTrimmedAndDeletedWithoutTouchingTheirItems)
{
    store("Vals");
    layout(R"({"folders": [{"name": "A", "items": ["p:Vals"]}, {"name": "B", "items": []}]})");
    auto& s = make();
    // Refused are the two built-in folders, another folder's name, the folder's own name, and
    // blanks, which trim to nothing.
    for (const char* refused : {"★", "*", "B", "A", "   "}) {
        answer = refused;
        s.liveGrid().renameLiveFolder("A");
    }
    s.liveGrid().renameLiveFolder("★");
    // Five prompts for the five refused names: the built-in "★" is turned away before any question
    // is asked.
    EXPECT_EQ(asked.size(), 5u);
    EXPECT_EQ(s.liveGrid().liveFolderNames(), (Ids{"*", "★", "A", "B"}));
    answer = "  Dasma ";
    s.liveGrid().renameLiveFolder("A");
    EXPECT_EQ(s.liveGrid().liveFolderNames(), (Ids{"*", "★", "Dasma", "B"}));
    EXPECT_EQ(s.liveGrid().liveItemsOf("Dasma"), (Ids{"p:Vals"}));
    // "*" was on show before, so a successful rename also opens the renamed folder.
    EXPECT_EQ(s.liveGrid().liveFolder(), "Dasma");

    s.liveGrid().setLivePageIndex(1);
    s.liveGrid().deleteLiveFolder("Dasma");
    EXPECT_EQ(s.liveGrid().liveFolderNames(), (Ids{"*", "★", "B"}));
    EXPECT_EQ(s.liveGrid().liveFolder(), "*");
    EXPECT_EQ(s.liveGrid().livePage(), 0);
    EXPECT_EQ(s.window().play().statusText, "Dosja \"Dasma\" u fshi. Performancat brenda saj mbeten te \"Të gjitha\".");
    EXPECT_TRUE(s.liveGrid().liveItemExists("p:Vals"));
    s.window().play().statusText.reset();
    // A built-in folder cannot be deleted, and the attempt is silent.
    s.liveGrid().deleteLiveFolder("★");
    EXPECT_FALSE(s.window().play().statusText);
}

TEST_F(LiveTest, TheEngineLineNamesUnderrunsOnlyWhenThereAreAny)
{
    // The load is a fraction, so 0.234 reads 23%, and memory comes in bytes, with 3 << 20 giving 3
    // MB. Zero underruns leave the last part out.
    EXPECT_EQ(engineStatusText(fx.context, 10.66, 0.234, 3u << 20, 0), "10.7 ms · CPU 23% · RAM 3 MB");
    // 1572864 bytes are 1.5 MB and read as 2, so memory is rounded, not cut off.
    EXPECT_EQ(engineStatusText(fx.context, 5, 1.0, 1572864, 2), "5.0 ms · CPU 100% · RAM 2 MB · 2 ndërprerje");
    EXPECT_GT(residentMemoryBytes(), 1u << 20);
    auto& s = on();
    const std::string tip = s.engineStateTooltip();
    const auto line = tip.find("Stabilizimi automatik: ");
    ASSERT_NE(line, std::string::npos) << tip;
    // Searching from the label's position makes sure the figures found stand after it and not
    // elsewhere in the tooltip.
    EXPECT_NE(tip.find(" ms · CPU ", line), std::string::npos) << tip;
    EXPECT_EQ(tip.find("ndërprerje"), std::string::npos) << tip;
}

} // namespace
} // namespace brovane::synth_screen
