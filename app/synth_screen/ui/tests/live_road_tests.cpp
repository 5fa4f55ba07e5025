// The LIVE grid and the live page reached from the home screen: the centre switch shows the performances grid, the
// LIVE toggle and "LIVE PLAY" open the live page, a tapped tile puts its performance on the parts, the page row
// follows the page count, a page turn renders the tile area alone, and the tiles of a page fill their cells.
#include "app/synth_screen/ui/live_page.h"
#include "app/synth_screen/ui/synth_page.h"

#include "app/devices/tests/audio_fakes.h"
#include "app/shell/ui/home_screen.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/sound_font_bank.h"
#include "testing/qt/next_popup.h"
#include "testing/qt/screenshots.h"
#include "testing/qt/wait.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace brovane::synth_screen {
namespace {

namespace bt = brovane::testing;
using shell::Json;

// The file is read whole into memory before parsing. It comes from a fixed system path, so these
// tests depend on that SoundFont being installed on the host. A file that can't be opened gives an
// empty byte vector here, not an error at this point.
std::shared_ptr<const synth_model::SoundFontBank> timGmBank()
{
    std::ifstream in("/usr/share/sounds/sf2/TimGM6mb.sf2", std::ios::binary);
    // The extra parentheses around the first iterator keep this a variable definition; without
    // them the line would declare a function.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return synth_model::parseSoundFont("TimGM6mb.sf2", bytes);
}

// Drives the page as a user would: the constructor fills the global audio environment and library
// banks, registers the page and opens it by clicking its home button. The helpers then find
// widgets by object name and settle the event queues after each action. The page factory captures
// "this", so an instance must stay where it was built.
struct LiveRoad {
    LiveRoad() : home(fx.context)
    {
        // The environment holds the addresses of two members, and it is set along with the banks
        // before the click that opens the page.
        devices::setAudioEnvironment({&fx.uiThread, &wave});
        synth_model::setLoadedLibraryBanks({timGmBank()});
        registerSynthPage(home, [this] {
            SynthScreenServices s;
            s.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
            s.midiInputNames = [] { return std::vector<std::string>{}; };
            // Stands in for the text prompt: it records the title and returns whatever "answer"
            // holds at the moment of the call. A test therefore sets "answer" before the click
            // that prompts, and the value stays for later prompts until it is changed.
            s.askText = [this](const std::string& title, const std::string&) {
                asked.push_back(title);
                return answer;
            };
            return s;
        });
        home.resize(1500, 900);
        home.show();
        auto* button = home.findChild<QAbstractButton*>("page:synth");
        // A fatal gtest assertion can't be used in a constructor, so a failure here doesn't stop
        // the test. That is why each test first asserts that "page" is not null.
        EXPECT_NE(button, nullptr);
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        page = dynamic_cast<SynthPage*>(home.pageWidget("synth"));
        settle();
    }
    // The body runs before the members are destroyed, so the globals let go of the fake wave
    // output and the UI thread while both still exist. It also keeps one test's banks from
    // reaching the next.
    ~LiveRoad()
    {
        synth_model::setLoadedLibraryBanks({});
        devices::setAudioEnvironment({});
    }

    // Alternates Qt's event queue with the fixture's own UI queue. Work run from one can post to
    // the other, so a single pass could leave a follow-up step undone.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QApplication::processEvents();
            fx.uiThread.runPending();
        }
    }
    // The search covers all descendants of the home screen and gives null when the name is absent
    // or the widget is of another type. Tests use that null to prove that something is not built.
    template <class T = QWidget> T* find(const std::string& key)
    {
        return home.findChild<T*>(QString::fromStdString(key));
    }
    // The assertions leave only this helper, not the calling test, so a missing or hidden button
    // is reported with its key and the test goes on.
    void click(const std::string& key)
    {
        auto* button = find<QAbstractButton>(key);
        ASSERT_NE(button, nullptr) << key;
        ASSERT_TRUE(button->isVisible()) << key;
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    void tap(const std::string& key)
    {
        auto* tile = find(key);
        ASSERT_NE(tile, nullptr) << key;
        // The click lands midway across and 6 pixels above the bottom edge: a tile 200 wide and
        // 100 high is hit at (100, 94).
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(tile->width() / 2, tile->height() - 6));
        settle();
    }
    // n performances "Song 01".. with the strings on Upper 1, listed in folder "Dasma" in that order.
    void songs(int n)
    {
        auto& s = page->state();
        // Tests compare a part's sound with entry 48 again after a tap, so the index here and
        // there must stay the same.
        const std::string strings = s.soundList().sounds()[48].libraryKey();
        Json all = Json::object();
        Json items = Json::array();
        for (int i = 1; i <= n; ++i) {
            // Pads to two digits, so 9 gives "Song 09" and 10 gives "Song 10"; the tests look
            // tiles up by these exact names.
            const std::string name = std::string(i < 10 ? "Song 0" : "Song ") + std::to_string(i);
            // The library key is pasted into the JSON text without escaping, so it must hold no
            // quotes or backslashes.
            all[name] = Json::parse(R"({"pv": 2, "parts": [{"id": ")" + strings +
                                    R"(", "name": "Strings", "on": true}], "harmony": {"name": "Terca"}})");
            // A performance is listed by its name behind "p:", and the same id ends the tile's
            // object name, as in "liveTile_p:Song 05".
            items.push_back("p:" + name);
        }
        // Both settings are written before the window is notified, so the redraw finds every
        // listed item among the presets. Each call writes the full lists: songs(96) after
        // songs(16) leaves 96 performances, not 112.
        fx.settings.set("synthPresets", all);
        fx.settings.set("synthLive", Json{{"folders", Json::array({Json{{"name", "Dasma"}, {"items", items}}})}});
        s.window().setStateAndNotify({});
        settle();
    }
    // Counts the cells of the live page's tile area, not those of the centre grid. A blank cell is
    // passed as null, so a test function must check the pointer before using it.
    int cellsWhere(const std::function<bool(const LiveTile*)>& test)
    {
        int n = 0;
        for (const LiveTile* cell : page->livePage()->tileArea()->cells())
            n += test(cell) ? 1 : 0;
        return n;
    }

    // Declared first because "home" is built from its context. Members are destroyed in reverse
    // order, so the home screen and its widgets go before the fakes they use.
    bt::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    shell::HomeScreen home;
    // Not owned: it points at the widget the home screen keeps for "synth".
    SynthPage* page = nullptr;
    std::optional<std::string> answer;
    std::vector<std::string> asked;
};

TEST(LiveRoad, TheGridShowsTheFoldersAndTheLiveToggleOpensATileThatPlays)
{
    LiveRoad road;
    ASSERT_NE(road.page, nullptr);
    auto& s = road.page->state();
    road.click("synthCenterPerformances");
    EXPECT_TRUE(s.liveGrid().liveGridShown());
    auto* empty = road.find<QLabel>("perfEmpty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), "Ende s'ka performanca. Bashko tingujt te Upper-at dhe shtyp \"Ruaj performancën\".");

    road.songs(5);
    road.fx.settings.set("synthFavorites", Json::array({"p:Song 02"}));
    s.liveGrid().setLiveTileColour("p:Song 03", 4);
    road.settle();
    EXPECT_EQ(road.find<QLabel>("perfEmpty"), nullptr);
    ASSERT_NE(road.find("liveTile_p:Song 05"), nullptr);
    // Only the first 14 characters are compared, which is exactly the length of "5 performanca "
    // with its trailing space; the rest of the label is left open.
    EXPECT_EQ(road.find<QLabel>("perfCount")->text().left(14), "5 performanca ");
    ASSERT_NE(road.find("perfFolder_Dasma"), nullptr);
    road.click("perfFolder_Dasma");
    EXPECT_EQ(s.liveGrid().liveFolder(), "Dasma");
    road.tap("liveTile_p:Song 02");
    EXPECT_EQ(s.liveSelected(), "p:Song 02");
    QTest::qWait(260); // the amber border glides in
    bt::saveScreenshot(*road.page, "synth-live-grid", "folder");

    // The prompt's answer becomes the new folder's name, and that folder is current at once, still
    // without items.
    road.answer = "Kolazh";
    road.click("perfNewFolder");
    EXPECT_EQ(s.liveGrid().liveFolder(), "Kolazh");
    EXPECT_EQ(road.find<QLabel>("perfEmpty")->text(), "Kjo dosje është bosh.");
    // The folders stand in the order "*", "★", "Dasma", "Kolazh", so one step on from the last
    // returns to the first.
    road.click("perfFolderNext"); // wraps to "*"
    EXPECT_EQ(s.liveGrid().liveFolder(), "*");

    // The LIVE toggle: the same folder on the live page, a tile tapped puts its performance on the parts.
    road.click("synthLive");
    ASSERT_TRUE(s.liveMode());
    EXPECT_FALSE(road.find("synthEditView")->isVisible());
    EXPECT_TRUE(road.find("livePage")->isVisible());
    // Part 0 gets a different sound first, so finding the strings on it afterwards proves that the
    // tap loaded the performance.
    s.partActions().pickSoundForPart(s.soundList().sounds().front());
    road.tap("liveTile_p:Song 04");
    ASSERT_TRUE(s.partSound(0));
    EXPECT_EQ(s.partSound(0)->name, s.soundList().sounds()[48].name);
    EXPECT_EQ(s.liveSelected(), "p:Song 04");
    EXPECT_EQ(road.find<QLabel>("liveStatus")->text(), "Song 04");
    // "*" with 5 items shows 11 empty tiles; "★" blank cells.
    EXPECT_EQ(road.cellsWhere([](const LiveTile* t) { return t && !t->id(); }), 11);
    road.click("liveFolder_★");
    // The one favourite set earlier takes a single cell, and the other 15 are null, not empty
    // tiles.
    EXPECT_EQ(road.cellsWhere([](const LiveTile* t) { return t == nullptr; }), 15);
    road.click("liveFolder_Dasma");
    road.click("synthLive");
    EXPECT_FALSE(s.liveMode());
}

TEST(LiveRoad, TheWindowKeepsItsSizeAcrossTenSwitchesBetweenLiveAndEditing)
{
    LiveRoad road;
    ASSERT_NE(road.page, nullptr);
    road.home.resize(1280, 720);
    road.settle();
    const QSize given = road.home.size();
    // Checked before the switches, because Qt enlarges a window that is asked to go below its
    // minimum; the loop would then compare against a size nobody asked for.
    ASSERT_EQ(given, QSize(1280, 720));
    std::vector<int> heights;
    // The page starts in editing, so every second click returns to it. Ten clicks give five height
    // samples and end in editing.
    for (int i = 0; i < 10; ++i) {
        road.click("synthLive");
        EXPECT_EQ(road.home.size(), given) << "switch " << i + 1;
        if (!road.page->state().liveMode())
            heights.push_back(road.page->minimumSizeHint().height());
    }
    // Nor does the editing view's own room grow with each return to it.
    EXPECT_EQ(std::set<int>(heights.begin(), heights.end()).size(), 1U) << ::testing::PrintToString(heights);
    EXPECT_FALSE(road.page->state().liveMode());
    // The window's minimum stays within the screen the user gave it, so it can still be made smaller.
    EXPECT_LE(road.home.minimumSizeHint().height(), 720);
    EXPECT_LE(road.home.minimumSize().height(), 720);
    bt::saveScreenshot(road.home, "synth", "window-1280x720-after-ten-switches");
    road.home.resize(1100, 640);
    road.settle();
    EXPECT_EQ(road.home.size(), QSize(1100, 640));
    // The page's content taller than the window scrolls inside it.
    auto* scroll = road.find<QScrollArea>("pageScroll:synth");
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->isVisible());
}

TEST(LiveRoad, TheWheelOverThePartsColumnScrollsItAndChangesOnlyAFocusedControl)
{
    LiveRoad road;
    ASSERT_NE(road.page, nullptr);
    road.home.resize(1280, 720);
    road.settle();
    auto* column = road.find<QScrollArea>("synthPartsPanel");
    ASSERT_NE(column, nullptr);
    QScrollBar* bar = column->verticalScrollBar();
    // The column must overflow at this window height, or the wheel would have nothing to scroll.
    ASSERT_GT(bar->maximum(), 0);
    QComboBox* combo = nullptr;
    // Takes the first visible combo box with at least three entries. Starting from index 1, a
    // wheel step in either direction would then show as a change.
    for (auto* candidate : column->widget()->findChildren<QComboBox*>())
        if (candidate->isVisible() && candidate->count() > 2 && combo == nullptr)
            combo = candidate;
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(1);
    // Sends one notch downwards (-120) to the middle of a widget. Qt hands a wheel event that a
    // widget ignores on to its parent, which is how a turn over the combo box can reach the
    // scrolling column.
    const auto wheel = [&](QWidget* over) {
        const QPointF at(over->width() / 2.0, over->height() / 2.0);
        QWheelEvent event(at, over->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &event);
    };
    const int before = bar->value();
    wheel(combo);
    EXPECT_EQ(combo->currentIndex(), 1) << combo->objectName().toStdString();
    EXPECT_GT(bar->value(), before);

    combo->setFocus();
    ASSERT_TRUE(combo->hasFocus());
    wheel(combo);
    EXPECT_EQ(combo->currentIndex(), 2) << "a focused control takes the wheel";
}

TEST(LiveRoad, LivePlayOpensItsFolderAndTheNumberPromptGoesToAnItem)
{
    LiveRoad road;
    ASSERT_NE(road.page, nullptr);
    auto& s = road.page->state();
    road.songs(3);
    road.click("synthCenterPerformances");
    road.click("perfLivePlay");
    ASSERT_TRUE(s.liveMode());
    EXPECT_EQ(s.liveGrid().liveFolder(), "LIVE PLAY");
    EXPECT_EQ(s.liveGrid().livePageCount(), 1);
    ASSERT_NE(road.find("liveEmpty1"), nullptr);
    ASSERT_NE(road.find("livePage0"), nullptr);
    EXPECT_EQ(road.find("livePage1"), nullptr);
    bt::saveScreenshot(*road.page, "synth-live-empty-folder", "live-play");
    road.answer = "1";
    road.click("liveGoto");
    road.settle();
    // With no items the range reads 1 to 0, so even the answer "1" matches nothing and no
    // performance is selected.
    EXPECT_EQ(road.asked.back(), "Numri (1 - 0)");
    EXPECT_FALSE(s.liveSelected());

    bool offered = false;
    // The handler is registered before the tap that opens the dialog. It rejects the dialog, so
    // nothing is saved into the folder.
    bt::onNextDialog("liveEmptyMenu", [&](QDialog& d) {
        offered = d.findChild<QAbstractButton*>("liveEmptySave") != nullptr;
        d.reject();
    });
    road.tap("liveEmpty1");
    road.settle();
    EXPECT_TRUE(offered);

    road.click("liveFolder_Dasma");
    // The spaces around the number are accepted, and the number counts from 1: 3 picks the third
    // item, "Song 03".
    road.answer = " 3 ";
    road.click("liveGoto");
    road.settle();
    EXPECT_EQ(s.liveSelected(), "p:Song 03");
    EXPECT_EQ(road.find<QLabel>("liveStatus")->text(), "Song 03");
}

TEST(LiveRoad, TheLivePageHeadFollowsALanguageSwitch)
{
    LiveRoad road;
    ASSERT_NE(road.page, nullptr);
    road.songs(3);
    road.click("synthCenterPerformances");
    road.click("perfLivePlay");
    ASSERT_NE(road.find<QAbstractButton>("liveSave"), nullptr);
    // The button is looked up afresh for each check, so the test holds whether the switch changes
    // the text in place or builds a new button.
    EXPECT_EQ(road.find<QAbstractButton>("liveSave")->text(), "Ruaj performancën");
    road.fx.translator.setLanguage("en");
    road.settle();
    EXPECT_EQ(road.find<QAbstractButton>("liveSave")->text(), "Save the performance");
    EXPECT_TRUE(road.find<QAbstractButton>("liveFolder_*")->text().startsWith("Presets"));
    road.fx.translator.setLanguage("sq");
    road.settle();
    EXPECT_EQ(road.find<QAbstractButton>("liveSave")->text(), "Ruaj performancën");
}

TEST(LiveRoad, PagesTurnWithTheTileAreaAloneAndTheViewsFillTheirCells)
{
    LiveRoad road;
    ASSERT_NE(road.page, nullptr);
    auto& s = road.page->state();
    road.songs(16);
    s.liveGrid().setLiveFolder("Dasma");
    s.toggleLiveMode();
    road.settle();
    // 16 items at 16 a page and the empty place of a user folder: two pages.
    ASSERT_NE(road.find("livePage1"), nullptr);
    EXPECT_EQ(road.find<QAbstractButton>("livePage0")->text(), "1-16");
    // The label gives the page's full range, although the folder has just 16 items and one empty
    // place.
    EXPECT_EQ(road.find<QAbstractButton>("livePage1")->text(), "17-32");
    auto* tile = road.find<LiveTile>("liveTile_p:Song 16");
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->full());
    bt::saveScreenshot(*road.page, "synth-live-tiles-16", "dasma");

    // The address of a head button and the render count are kept from before the turn. The same
    // address afterwards shows the head was not rebuilt, and a count higher by one shows a single
    // render of the tiles.
    auto* save = road.find("liveSave");
    const int renders = road.page->livePage()->tileArea()->renders();
    road.click("livePage1");
    EXPECT_EQ(s.liveGrid().livePage(), 1);
    EXPECT_EQ(road.find("liveSave"), save); // the head stays
    EXPECT_TRUE(road.find<QAbstractButton>("livePage1")->isChecked());
    EXPECT_EQ(road.page->livePage()->tileArea()->renders(), renders + 1);
    // The 16 items fill the first page, so each of the second page's 16 cells is an empty tile.
    EXPECT_EQ(road.cellsWhere([](const LiveTile* t) { return t && !t->id(); }), 16);
    EXPECT_EQ(road.find("liveTile_p:Song 16"), nullptr); // only the page shown is built

    // 32 a page as a list: rows numbered with four digits, filled column by column.
    auto* per = road.find<QComboBox>("livePer");
    ASSERT_NE(per, nullptr);
    per->setCurrentIndex(per->findData(32));
    // Setting the index from code does not emit "activated", the signal Qt sends for a user's
    // choice, so the test emits it itself.
    Q_EMIT per->activated(per->currentIndex());
    road.settle();
    road.click("liveView");
    EXPECT_TRUE(s.liveGrid().liveListView());
    EXPECT_EQ(s.liveGrid().livePage(), 0);
    auto* row = road.find<LiveTile>("liveTile_p:Song 09");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->numberText(), "0009");
    // "Song 09" lies exactly one column right of "Song 01", with a 5 pixel gap, so a column holds
    // no more than eight rows. Filling row by row would put it elsewhere.
    EXPECT_EQ(row->x(), road.find("liveTile_p:Song 01")->x() + row->width() + 5);
    bt::saveScreenshot(*road.page, "synth-live-list-32", "dasma");

    // 7 pages: "Faqja"; 6 pages: chips to 81-96.
    road.click("liveView");
    s.liveGrid().setLiveTilesPerPage(16);
    road.songs(96);
    // 96 items and the empty place of a user folder make 97 places; at 16 a page that is six full
    // pages and a seventh for the last place.
    ASSERT_EQ(s.liveGrid().livePageCount(), 7);
    ASSERT_NE(road.find<QLabel>("livePageLabel"), nullptr);
    EXPECT_EQ(road.find<QLabel>("livePageLabel")->text(), "Faqja 1/7");
    EXPECT_FALSE(road.find<QAbstractButton>("livePagePrev")->isEnabled());
    road.click("livePageNext");
    EXPECT_EQ(road.find<QLabel>("livePageLabel")->text(), "Faqja 2/7");
    bt::saveScreenshot(*road.page, "synth-live-pages-7", "dasma");
    // "*" has no extra empty place, so the same 96 items fit six pages exactly, and the range
    // chips replace the label.
    road.click("liveFolder_*");
    EXPECT_EQ(s.liveGrid().livePage(), 0);
    ASSERT_NE(road.find("livePage5"), nullptr);
    EXPECT_EQ(road.find<QAbstractButton>("livePage5")->text(), "81-96");
    EXPECT_EQ(road.find("livePageLabel"), nullptr);
}

TEST(LiveRoad, TheTileMenuRecoloursAndDeletesAndAnEmptyTileSavesIntoItsFolderOnce)
{
    LiveRoad road;
    ASSERT_NE(road.page, nullptr);
    auto& s = road.page->state();
    road.songs(3);
    road.click("synthCenterPerformances");
    road.click("perfFolder_Dasma");
    auto* tile = road.find<LiveTile>("liveTile_p:Song 02");
    ASSERT_NE(tile, nullptr);

    bool shown = false;
    bt::onNextDialog("liveItemMenu", [&](QDialog& d) {
        shown = true;
        EXPECT_EQ(d.windowTitle(), "Song 02");
        EXPECT_NE(d.findChild<QAbstractButton*>("liveLeft"), nullptr);
        EXPECT_EQ(d.findChild<QAbstractButton*>("liveAdd_Dasma"), nullptr); // not into the folder shown
        bt::saveScreenshot(d, "synth-live-grid", "tile-menu");
        QTest::mouseClick(d.findChild<QAbstractButton*>("liveColour6"), Qt::LeftButton);
    });
    road.click("liveMenu_p:Song 02");
    road.settle();
    EXPECT_TRUE(shown);
    EXPECT_EQ(s.liveGrid().liveTileColourIndex("p:Song 02"), 6);
    EXPECT_EQ(road.find<LiveTile>("liveTile_p:Song 02"), tile); // the same tile glides to its colour

    // The item about to be deleted is selected first, so the check below shows that deleting it
    // also clears the selection.
    s.setLiveSelected("p:Song 01");
    bt::onNextDialog("liveItemMenu", [](QDialog& d) {
        QTest::mouseClick(d.findChild<QAbstractButton*>("liveDelete"), Qt::LeftButton);
    });
    road.click("liveMenu_p:Song 01");
    road.settle();
    EXPECT_EQ(road.find("liveTile_p:Song 01"), nullptr);
    EXPECT_FALSE(s.liveSelected());
    EXPECT_EQ(road.find<QLabel>("synthNote")->text(), "Performanca \"Song 01\" u fshi.");

    // On the live page an empty tile of "Dasma" saves the playing state there, listed once.
    s.partActions().pickSoundForPart(s.soundList().sounds().front());
    road.click("synthLive");
    // The deletion left two items in "Dasma", so its first empty place is number 3.
    ASSERT_NE(road.find("liveEmpty3"), nullptr);
    bool saved = false;
    bt::onNextDialog("liveEmptyMenu", [&](QDialog& d) {
        // The second handler is registered inside the first, before the click that leads to the
        // save dialog, so each dialog meets its own handler in turn.
        bt::onNextDialog("synthSaveDialog", [&](QDialog& save) {
            QApplication::processEvents();
            auto* name = save.findChild<QLineEdit*>("synthAskText");
            ASSERT_NE(name, nullptr);
            // Selecting everything makes the typed name replace any text already in the field
            // instead of adding to it.
            name->selectAll();
            QTest::keyClicks(name, "Vals");
            saved = true;
            QTest::mouseClick(save.findChild<QAbstractButton*>("synthAskOk"), Qt::LeftButton);
        });
        QTest::mouseClick(d.findChild<QAbstractButton*>("liveEmptySave"), Qt::LeftButton);
    });
    road.tap("liveEmpty3");
    // Gives the two dialogs up to five more rounds to appear and be handled, stopping as soon as
    // the name has been entered. The settle after the loop lets the grid take up the result.
    for (int i = 0; i < 5 && !saved; ++i)
        road.settle();
    road.settle();
    EXPECT_TRUE(saved);
    EXPECT_EQ(s.liveGrid().liveItemsOf("Dasma"), (std::vector<std::string>{"p:Song 02", "p:Song 03", "p:Vals"}));
    EXPECT_EQ(s.liveSelected(), "p:Vals");
    ASSERT_NE(road.find("liveTile_p:Vals"), nullptr);
}

TEST(LiveRoad, TheFolderDialogMakesAFolderCurrentOnItsFirstPage)
{
    LiveRoad road;
    ASSERT_NE(road.page, nullptr);
    auto& s = road.page->state();
    road.songs(2);
    road.click("synthCenterPerformances");
    // A later page index is stored beforehand, so that the check for page 0 at the end starts from
    // something other than the first page.
    s.liveGrid().setLivePageIndex(3);
    bool shown = false;
    bt::onNextDialog("liveFolderGrid", [&](QDialog& d) {
        shown = true;
        EXPECT_NE(d.findChild<QAbstractButton*>("folderTile_*"), nullptr);
        EXPECT_EQ(d.findChild<QAbstractButton*>("folderTile_♪"), nullptr); // the grid has no sounds' folder
        auto* dasma = d.findChild<QAbstractButton*>("folderTile_Dasma");
        ASSERT_NE(dasma, nullptr);
        EXPECT_TRUE(dasma->text().endsWith("2 performanca"));
        bt::saveScreenshot(d, "synth-live-grid", "folders");
        QTest::mouseClick(dasma, Qt::LeftButton);
    });
    road.click("perfFolderGrid");
    road.settle();
    EXPECT_TRUE(shown);
    EXPECT_EQ(s.liveGrid().liveFolder(), "Dasma");
    EXPECT_EQ(s.liveGrid().livePage(), 0);
    EXPECT_TRUE(road.find<QAbstractButton>("perfFolder_Dasma")->isChecked());
}

TEST(LiveRoad, ALongPressOnAFolderChipRenamesItAndTheBinDeletesIt)
{
    LiveRoad road;
    ASSERT_NE(road.page, nullptr);
    auto& s = road.page->state();
    road.songs(2);
    s.liveGrid().setLiveFolder("Dasma");
    s.toggleLiveMode();
    road.settle();
    road.answer = "  Kolazh ";
    // A QPointer turns null when its widget is destroyed, so the check before the release can tell
    // whether the chip still exists.
    QPointer<QAbstractButton> chip = road.find<QAbstractButton>("liveFolder_Dasma");
    ASSERT_NE(chip, nullptr);
    // The wait compares with this count, so only a prompt raised by the press can end it.
    const std::size_t asked = road.asked.size();
    QTest::mousePress(chip, Qt::LeftButton);
    BROVANE_WAIT_UNTIL(road.asked.size() > asked, 10000); // the long press's timer asks for the new name
    if (chip)                                             // the rename rebuilds the folder row under the held button
        QTest::mouseRelease(chip, Qt::LeftButton);
    road.settle();
    EXPECT_EQ(road.asked.back(), "Riemërto dosjen");
    // The new name is stored without its surrounding spaces and takes the old one's place, and
    // both items stay in the folder.
    EXPECT_EQ(s.liveGrid().liveFolderNames(), (std::vector<std::string>{"*", "★", "Kolazh"}));
    EXPECT_EQ(s.liveGrid().liveFolder(), "Kolazh");
    EXPECT_EQ(s.liveGrid().liveItemsOf("Kolazh").size(), 2u);

    road.click("liveDeleteFolder");
    EXPECT_EQ(s.liveGrid().liveFolderNames(), (std::vector<std::string>{"*", "★"}));
    EXPECT_EQ(s.liveGrid().liveFolder(), "*");
    EXPECT_EQ(road.find("liveDeleteFolder"), nullptr); // "*" is no folder of the user's
    EXPECT_EQ(road.find<QLabel>("synthNote")->text(),
              "Dosja \"Kolazh\" u fshi. Performancat brenda saj mbeten te \"Të gjitha\".");
}

TEST(LiveRoad, TheWheelScrollsTheChipRowSidewaysWithinItsRange)
{
    LiveRoad road;
    ASSERT_NE(road.page, nullptr);
    Json folders = Json::array();
    // Thirty long names make the row wider than its view, which gives the scroll bar a range to
    // move in.
    for (int i = 0; i < 30; ++i)
        folders.push_back(Json{{"name", "Dosja e gjatë " + std::to_string(i)}, {"items", Json::array()}});
    road.fx.settings.set("synthLive", Json{{"folders", folders}});
    road.click("synthCenterPerformances");
    auto* row = road.find<QScrollArea>("perfFolders");
    ASSERT_NE(row, nullptr);
    QScrollBar* bar = row->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const auto wheel = [&](QPoint delta) {
        const QPointF at(10, 10);
        QWheelEvent event(at, row->viewport()->mapToGlobal(at), {}, delta, Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(row->viewport(), &event);
    };
    // The steps build on each other: a vertical turn of -120 moves the bar from 0 to 120, and a
    // sideways turn of -60 takes it on to 180. The two huge turns then stop at the ends of the
    // range.
    wheel({0, -120});
    EXPECT_EQ(bar->value(), 120);
    wheel({-60, 0}); // a sideways wheel when there is no vertical turn
    EXPECT_EQ(bar->value(), 180);
    wheel({0, 100000});
    EXPECT_EQ(bar->value(), 0);
    wheel({0, -100000});
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(LiveRoad, ATileIsCompactBelowEightyFourPixelsHigh)
{
    LiveRoad road;
    ASSERT_NE(road.page, nullptr);
    road.songs(1);
    // The tile has no parent and no layout, so the test alone decides its height. It is declared
    // after the fixture and so is destroyed before the grid it refers to.
    LiveTile tile(road.page->state().liveGrid(), nullptr);
    for (const int height : {80, 84}) {
        tile.resize(200, height);
        // The list of views is kept in a local because showItem gets a pointer into it; a
        // temporary would be gone before that call.
        const auto views = road.page->state().liveGrid().liveItemViews({"p:Song 01"});
        tile.showItem(&views.front(), 1, false);
        // 84 is the first height that counts as full, so the loop expects false at 80 and true at
        // 84.
        EXPECT_EQ(tile.full(), height >= 84) << height;
    }
}

} // namespace
} // namespace brovane::synth_screen
