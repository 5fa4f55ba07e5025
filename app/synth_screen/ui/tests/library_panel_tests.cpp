// The synth page's library column reached from the home screen over a library folder of the test's own: a TimGM6mb
// copy added through the scripted file picker gets its tile and plays from a browser row on a key, a tap filters
// the browser, a rename and a removal go through scripted dialogs, a broken file is listed with its error, a Korg
// set opens as a source and closes, and the column folds to its strip; the screenshots of those states.
#include "app/shell/safe_write.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_screen/ui/synth_keyboard.h"
#include "app/synth_screen/ui/synth_page.h"

#include "app/devices/tests/audio_fakes.h"
#include "app/shell/ui/home_screen.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/qt/albanian_texts.h"
#include "testing/qt/next_popup.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"
#include "testing/set_sound_fixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace brovane::synth_screen {
namespace {

namespace fs = std::filesystem;
namespace bt = brovane::testing;

// Opens the synth page by clicking through a HomeScreen, then compares what the page's state holds
// with the widgets found by object name and the files on disk. Each test builds its own fixture,
// which points the library folder into the fixture's folder, installs a fake audio output and
// registers the page with scripted services. Clicks mostly go through click(), which settles the
// event loop and the fake UI thread before the next check. Picker answers, typed names and dialog
// handlers have to be set before the click that needs them. Files placed in the library folder by
// hand reach the page through reloadSynthLibrary.
struct LibraryRoad {
    // The folder, the variable, the audio environment and the registration come before the click
    // on the page button, so that the page opens on the test's own folder and the fake output.
    LibraryRoad() : home(fx.context)
    {
        fs::create_directories(library);
        ::setenv("BROVANE_SYNTH_LIBRARY", library.c_str(), 1);
        // This hands over addresses of members, so the destructor has to replace the environment
        // before they are gone.
        devices::setAudioEnvironment({&fx.uiThread, &wave});
        registerSynthPage(home, [this] {
            SynthScreenServices s;
            s.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
            // The answer is read when the prompt comes, so a test can set nextText long after the
            // page was registered. It is not used up: the same text answers later prompts until it
            // is changed, and an unset one gives no answer.
            s.askText = [this](const std::string& title, const std::string&) -> std::optional<std::string> {
                asked.push_back(title);
                return nextText;
            };
            s.openFolder = [this](const fs::path& folder) { opened.push_back(folder); };
            return s;
        });
        home.resize(1500, 900);
        // click() requires isVisible(), which is false for a child of a window that was not shown.
        home.show();
        click("page:synth");
        // A fatal assertion cannot be used in a constructor, so a missing page or one of another
        // type stays null here, and each test asserts on it first.
        page = dynamic_cast<SynthPage*>(home.pageWidget("synth"));
    }
    // The body runs while the members still exist. The variable and the audio environment outlive
    // the object, so they are put back here and do not carry over into the next test.
    ~LibraryRoad()
    {
        synth_model::loadSynthLibrary(fx.tasks, {});
        devices::setAudioEnvironment({});
        ::unsetenv("BROVANE_SYNTH_LIBRARY");
    }
    // Events can queue work on the fake UI thread, and that work can post events again, so the two
    // are run in turn. The four rounds are a fixed number, not a wait for idle: a longer chain
    // would need more.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QApplication::processEvents();
            fx.uiThread.runPending();
        }
    }
    // Searches the whole tree below home, hidden widgets included, so a null result means the
    // widget is not there and not just out of sight. A widget that is not a T is null too. Look a
    // widget up again after a step that may rebuild the page.
    template <class T = QWidget> T* find(const std::string& key)
    {
        return home.findChild<T*>(QString::fromStdString(key));
    }
    // A failed assertion returns from click() alone; the test goes on after it, so later failures
    // can follow from the first one.
    void click(const std::string& key)
    {
        auto* widget = find(key);
        ASSERT_NE(widget, nullptr) << key;
        ASSERT_TRUE(widget->isVisible() && widget->isEnabled()) << key << widget->isVisible();
        // The point is in the widget's own coordinates, near its top-left corner; without it QTest
        // would press the centre.
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(8, 8));
        settle();
    }
    // Gives the whole text of the first label below the tile with that ending, such as "2 tinguj",
    // or an empty string when no label has it. The tile itself must exist.
    std::string countOf(const std::string& tile)
    {
        for (auto* label : find(tile)->findChildren<QLabel*>())
            if (label->text().endsWith(" tinguj"))
                return label->text().toStdString();
        return {};
    }

    // Declared first because library and home are initialised from it. Members are destroyed in
    // reverse, so home goes before the fake output and the context.
    bt::PageContextFixture fx;
    fs::path library = fx.folder / "Synth Library";
    devices::test::FakeWaveOut wave;
    shell::HomeScreen home;
    SynthPage* page = nullptr;
    std::optional<std::string> nextText;
    // Titles pile up in the order asked; a test that checks one step alone clears the list before
    // it.
    std::vector<std::string> asked;
    std::vector<fs::path> opened;
};

TEST(SynthLibraryPanel, AnAddedLibraryPlaysAndIsRenamedAndRemoved)
{
    LibraryRoad road;
    ASSERT_NE(road.page, nullptr);
    // The copy lies outside the library folder, so finding the renamed file inside that folder
    // later shows that adding brought it in. copy_file throws when the system has no such font,
    // which fails the test.
    fs::copy_file("/usr/share/sounds/sf2/TimGM6mb.sf2", road.fx.folder / "GM Copy.sf2");
    road.fx.fileDialogs.answerNext((road.fx.folder / "GM Copy.sf2").string());
    road.click("synthAdd");
    ASSERT_NE(road.find("synthLib_GM Copy.sf2"), nullptr);
    auto& state = road.page->state();
    // Adding a library also makes it the browser's filter.
    EXPECT_EQ(state.soundBrowser().libraryFilter(), "GM Copy.sf2");
    const int count = state.soundLibrary().librarySoundCount("GM Copy.sf2");
    // The number of sounds is only bounded from below; the tile has to show the exact number the
    // state counts.
    EXPECT_GT(count, 100);
    EXPECT_EQ(road.countOf("synthLib_GM Copy.sf2"), std::to_string(count) + " tinguj");
    EXPECT_EQ(road.find<QLabel>("synthNote")->text().toStdString(),
              "Biblioteka \"GM Copy.sf2\" u shtua te VexSynth. SF2 u shtua siç është, pa konvertim.");
    EXPECT_NE(road.find("synthLibRename_GM Copy.sf2"), nullptr);

    // All libraries, then the one tile again: the browser follows.
    road.click("synthLib_all");
    EXPECT_FALSE(state.soundBrowser().libraryFilter());
    road.click("synthLib_GM Copy.sf2");
    EXPECT_EQ(state.soundBrowser().libraryFilter(), "GM Copy.sf2");

    // The voices are read from the engine further down, so it has to be running.
    road.click("synthPower");
    ASSERT_TRUE(state.window().engineOn());
    // The row is looked up as a widget next, so the search first narrows the list to bring it in.
    QTest::keyClicks(road.find("synthSearch"), "0:0");
    road.settle();
    auto* row = road.find("synthSound_GM Copy.sf2|0|0");
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(200, 10));
    // settle() runs what is already due; moving the fake clock one second lets later work run
    // without a real wait.
    road.fx.uiThread.advance(std::chrono::seconds(1));
    road.settle();
    ASSERT_TRUE(state.partSound(0));
    EXPECT_EQ(state.partSound(0)->library, "GM Copy.sf2");
    QTest::keyPress(road.find("synthKeys"), Qt::Key_A);
    // A set, because one key may start several voices of the same note. Voices in release are left
    // out, so what remains is the notes being held.
    std::set<int> sounding;
    for (const auto& voice : state.window().engine()->voices)
        if (!voice.releasing)
            sounding.insert(voice.note);
    EXPECT_EQ(sounding, (std::set<int>{60}));
    // The release comes after the voices were read, since the loop skips those that are releasing.
    QTest::keyRelease(road.find("synthKeys"), Qt::Key_A);
    testing::saveScreenshot(*road.page, "synth", "library-panel");

    // The name is typed without an extension and the file keeps its own: "Orkestra" becomes
    // Orkestra.sf2.
    road.nextText = "Orkestra";
    road.click("synthLibRename_GM Copy.sf2");
    EXPECT_EQ(road.asked, std::vector<std::string>{"Riemërto bibliotekën"});
    ASSERT_NE(road.find("synthLib_Orkestra.sf2"), nullptr);
    // Tiles are keyed by file name, so the old key must be gone as well as the new one present.
    EXPECT_EQ(road.find("synthLib_GM Copy.sf2"), nullptr);
    EXPECT_TRUE(fs::exists(road.library / "Orkestra.sf2"));

    road.fx.interaction.answerNext("synthRemoveOk");
    road.click("synthLibRemove_Orkestra.sf2");
    // The list holds one key although a rename came before: the name prompt goes through askText,
    // not through this interaction.
    EXPECT_EQ(road.fx.interaction.askedKeys(), std::vector<std::string>{"synthRemoveLibrary"});
    EXPECT_EQ(road.find("synthLib_Orkestra.sf2"), nullptr);
    // Removing deletes the file from the library folder, not just its tile.
    EXPECT_FALSE(fs::exists(road.library / "Orkestra.sf2"));

    road.click("synthFolder");
    EXPECT_EQ(road.opened, std::vector<fs::path>{road.library});
}

// Puts one library in the library folder and one elsewhere, known through the settings, then saves
// a set from a performance that plays both and checks what was written.
TEST(SynthLibraryPanel, SaveSetEverythingWritesTheSetWithEveryLibraryItPlays)
{
    LibraryRoad road;
    ASSERT_NE(road.page, nullptr);
    const fs::path gm = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    fs::copy_file(gm, road.library / "Orkestra.sf2");
    fs::create_directories(road.fx.folder / "elsewhere");
    fs::copy_file(gm, road.fx.folder / "elsewhere" / "Band.sf2");
    road.fx.settings.set("soundFonts", shell::Json::array({(road.fx.folder / "elsewhere" / "Band.sf2").string()}));
    // The program's own library travels with the program, not with the set.
    road.fx.settings.set("synthPresets", shell::Json::parse(R"({"Dasma": {"parts": [
        {"id": "Orkestra.sf2|0|0"}, {"id": "Band.sf2|0|1"}, {"id": "Brovane Sounds.sf2|0|0"}]}})"));
    // The files and settings were changed without the page knowing. The callback drops the cached
    // sound list inside a state change, so the page is redrawn from the new library.
    synth_model::reloadSynthLibrary(road.fx.tasks, road.fx.settings, [&] {
        road.page->state().window().setStateAndNotify([&] { road.page->state().soundList().invalidate(); });
    });
    road.settle();
    auto* saveAll = road.find<QAbstractButton>("synthSaveAll");
    ASSERT_NE(saveAll, nullptr);
    EXPECT_EQ(saveAll->text().toStdString(), "Save Set (gjithçka)");
    testing::saveScreenshot(*road.page, "synth", "library-save-all");

    // Never saved: the folder and the name are asked for; saved once: the same folder is written again at once.
    const fs::path target = road.fx.folder / "Dasma.VEXSYNTH";
    // Both passes run the same checks on the result. In the second no picker answer is queued, and
    // nextText still holds "Dasma", so the empty list of titles is what shows that nothing was
    // asked.
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first save" : "second save");
        if (first) {
            road.fx.fileDialogs.answerNext(road.fx.folder.path().string());
            road.nextText = "Dasma";
        }
        road.asked.clear();
        road.click("synthSaveAll");
        EXPECT_EQ(road.asked, first ? std::vector<std::string>{"Emri i setit"} : std::vector<std::string>{});
        // Fatal, because the next line parses this file.
        ASSERT_TRUE(fs::is_regular_file(target / "SET.json"));
        const shell::Json summary = shell::Json::parse(shell::readWholeFile(target / "SET.json"));
        EXPECT_EQ(summary["format"], 2);
        EXPECT_EQ(summary["performances"], 1);
        // Arrays compare in order: Band.sf2 comes first here although the performance names
        // Orkestra.sf2 first.
        EXPECT_EQ(summary["libraries"], (shell::Json{"Band.sf2", "Orkestra.sf2"}));
        // The copies are compared by size, not by content; both libraries are copies of the same
        // font, so one size serves for both.
        for (const char* name : {"Band.sf2", "Orkestra.sf2"})
            EXPECT_EQ(fs::file_size(target / "LIBRARY" / name), fs::file_size(gm)) << name;
        EXPECT_FALSE(fs::exists(target / "LIBRARY" / "Brovane Sounds.sf2"));
        EXPECT_TRUE(fs::is_regular_file(target / "PERFORMANCE" / "Dasma.json"));
        // The stored path is the set's own folder, not the parent that was picked: the name
        // "Dasma" gives Dasma.VEXSYNTH below it.
        EXPECT_EQ(road.fx.settings.getText("synthSetPath"), target.string());
        EXPECT_EQ(road.page->state().statusLine(),
                  "Seti \"Dasma\" u ruajt: 1 performanca, 0 tinguj Tone Generator, 2 biblioteka.");
    }
    road.fx.translator.setLanguage("en");
    // An empty state change, there to have the page redrawn in the new language. The button is
    // then looked up again instead of using the earlier pointer.
    road.page->state().window().setStateAndNotify([] {});
    road.settle();
    EXPECT_EQ(road.find<QAbstractButton>("synthSaveAll")->text().toStdString(), "Save Set (everything)");
    testing::saveScreenshot(*road.page, "synth", "library-save-all-en");
}

TEST(SynthLibraryPanel, ErrorsTheProgramsLibraryASetAndTheStrip)
{
    LibraryRoad road;
    ASSERT_NE(road.page, nullptr);
    // The file name alone makes this the program's own library; the content is the same font the
    // other tests add under other names.
    fs::copy_file("/usr/share/sounds/sf2/TimGM6mb.sf2", road.library / "Brovane Sounds.sf2");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // reload reads the folder.
    std::ofstream(road.library / "Broken.sf2") << "not a sound font";
    // The "stick" folder is never created, and its row is expected all the same.
    road.fx.settings.set("streamPaths", shell::Json::array({(road.fx.folder / "stick").string()}));
    synth_model::reloadSynthLibrary(road.fx.tasks, road.fx.settings, [&] {
        road.page->state().window().setStateAndNotify([&] { road.page->state().soundList().invalidate(); });
    });
    road.settle();
    // The program's own library: its label, no rename or remove.
    auto* own = road.find("synthLib_Brovane Sounds.sf2");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(road.find("synthLibRename_Brovane Sounds.sf2"), nullptr);
    EXPECT_EQ(road.find("synthLibRemove_Brovane Sounds.sf2"), nullptr);
    // Error rows are numbered from 0, and the broken file is the one error expected here.
    auto* error = road.find("synthLibError_0");
    ASSERT_NE(error, nullptr);
    bool named = false;
    for (auto* label : error->findChildren<QLabel*>())
        named = named || label->text() == "Broken.sf2";
    EXPECT_TRUE(named);
    // A broken file has its remove button on its row.
    auto* removeBroken = road.find("synthLibErrorRemove_Broken.sf2");
    ASSERT_NE(removeBroken, nullptr);
    EXPECT_TRUE(error->isAncestorOf(removeBroken));
    ASSERT_NE(road.find("synthStreamRoot_0"), nullptr);
    testing::saveScreenshot(*road.page, "synth", "library-errors");
    road.click("synthStreamOff_0");
    EXPECT_EQ(road.find("synthStreamRoot_0"), nullptr);

    // A small set built in memory: four samples, one multisample and two sounds that share it.
    bt::ResourceSetSpec spec;
    for (std::uint32_t n = 0; n < 4; ++n)
        spec.resources.samples.push_back(bt::linearSample("S", n, 400, static_cast<std::uint8_t>(n)));
    spec.resources.multisamples.push_back({"M", bt::fixtureId(0x4d, 0x53, 1), {{0, 127, 60}}});
    // The sounds take the multisample's id from the list, so it has to be pushed before them.
    spec.sounds.push_back({"Fizarmonika", 9, 0, {spec.resources.multisamples[0].id}});
    spec.sounds.push_back({"Klarineti", 9, 1, {spec.resources.multisamples[0].id}});
    bt::writeTree(road.fx.folder / "MY.SET", bt::resourceSetFiles(spec));
    road.fx.fileDialogs.answerNext((road.fx.folder / "MY.SET").string());
    road.click("synthOpenSet");
    ASSERT_NE(road.find("synthLib_MY.SET"), nullptr);
    EXPECT_EQ(road.countOf("synthLib_MY.SET"), "2 tinguj");
    ASSERT_NE(road.find("synthSetClose_MY.SET"), nullptr);
    // The button follows the open set: enabled here, disabled again once the set is closed below.
    EXPECT_TRUE(road.find<QAbstractButton>("synthFromSet")->isEnabled());
    testing::saveScreenshot(*road.page, "synth", "library-set-open");
    road.click("synthSetClose_MY.SET");
    EXPECT_EQ(road.find("synthLib_MY.SET"), nullptr);
    EXPECT_FALSE(road.find<QAbstractButton>("synthFromSet")->isEnabled());

    road.click("synthLibHide");
    // Folding takes the column out of the widget tree; a column that was merely hidden would still
    // be found.
    EXPECT_EQ(road.find("synthLibraries"), nullptr);
    ASSERT_NE(road.find("synthLibShow"), nullptr);
    testing::saveScreenshot(*road.page, "synth", "library-collapsed");
    road.click("synthLibShow");
    EXPECT_NE(road.find("synthLibraries"), nullptr);
}

// Keyboard-written sets opened as sound sources: their Drum Kit and their Sound picked from the browser give the
// strip its "Drum Editor" or "Sound Editor", which opens the sound viewer on that Sound; in both languages.
TEST(SynthLibraryPanel, ASetSoundOnAPartOpensInTheSoundViewerFromItsStrip)
{
    LibraryRoad road;
    ASSERT_NE(road.page, nullptr);
    auto& state = road.page->state();
    // folder and set name a set below the corpus; tooltip is checked in Albanian and english after
    // the switch, and the two are the same text in both cases.
    struct Case {
        const char* folder;
        const char* set;
        const char* tooltip;
        const char* english;
        const char* header; // the viewer's first words
    };
    const Case cases[] = {
        {"sounds/pa600", "dk_with9samples.SET", "Drum Editor", "Drum Editor", "Drum Kit"},
        {"samples/pa600", "allvaluesset.SET", "Sound Editor", "Sound Editor", "Sound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        // The inner loop leaves the language on English, so the second case has to set it back.
        road.fx.translator.setLanguage("sq");
        // The set is a folder, hence the recursive copy; the page opens the copy and not the
        // corpus itself.
        fs::copy(fs::path(BROVANE_CORPUS_DIR) / "korg-pa" / c.folder / c.set, road.fx.folder / c.set,
                 fs::copy_options::recursive);
        road.fx.fileDialogs.answerNext((road.fx.folder / c.set).string());
        road.click("synthOpenSet");
        ASSERT_NE(road.find("synthLib_" + std::string(c.set)), nullptr);
        const auto& list = state.soundList().sounds();
        // The sounds of an open set carry its folder name as their library; the first of them is
        // used.
        const auto sound = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.library == c.set; });
        ASSERT_NE(sound, list.end());
        // Copied, since the iterator points into a list that later steps may rebuild.
        const std::string name = sound->name;
        auto* row = road.find("synthSound_" + sound->libraryKey());
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(200, 10));
        road.settle();
        ASSERT_TRUE(state.partSound(0));
        EXPECT_EQ(state.partSound(0)->name, name);
        auto* editor = road.find<QAbstractButton>("synthPartEdit0");
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->toolTip().toStdString(), c.tooltip);
        for (const char* language : {"sq", "en"}) {
            road.fx.translator.setLanguage(language);
            state.window().setStateAndNotify({});
            road.settle();
            // Looked up again, because the state change may have replaced the button.
            editor = road.find<QAbstractButton>("synthPartEdit0");
            ASSERT_NE(editor, nullptr);
            if (std::string(language) == "en") {
                EXPECT_EQ(editor->toolTip().toStdString(), c.english);
            }
            testing::saveScreenshot(*road.page, "synth", std::string("part-") + c.set + "-" + language);
            // Filled from inside the dialog and checked after the click. If the dialog or its
            // label never came it stays empty, and starts_with fails.
            std::string header;
            // Registered before the click, since the viewer is handled while that click is still
            // running.
            bt::onNextDialog("soundViewer", [&](QDialog& viewer) {
                if (auto* label = viewer.findChild<QLabel*>("soundHeader"))
                    header = label->text().toStdString();
                EXPECT_EQ(viewer.windowTitle().toStdString(), name);
                if (std::string(language) == "en") {
                    EXPECT_EQ(testing::albanianTextsShown(viewer), std::vector<std::string>{});
                }
                testing::saveScreenshot(viewer, "synth", std::string("part-") + c.set + "-viewer-" + language);
                // Closes the viewer from within the handler, so that the click that opened it can
                // return.
                viewer.done(QDialog::Rejected);
            });
            road.click("synthPartEdit0");
            EXPECT_TRUE(header.starts_with(c.header)) << header;
            EXPECT_FALSE(state.window().busy());
        }
        road.click("synthSetClose_" + std::string(c.set));
        EXPECT_EQ(road.find("synthPartEdit0"), nullptr); // the part lost the set's Sound
    }
}

} // namespace
} // namespace brovane::synth_screen
