// The Vex Synth page reached from the home screen over a scripted context: power, a TimGM6mb sound from the browser,
// the drawn keyboard, the letter keys and a MIDI input start the right notes in the renderer, and the panels show
// what the window holds, the microtuner and the harmony dialog do what they show; the screenshots of the named
// states.
#include "app/synth_screen/ui/synth_page.h"

#include "app/devices/tests/audio_fakes.h"
#include "app/players/two_deck_player.h"
#include "app/players/ui/midi_analyzer_dialog.h"
#include "app/shell/heavy_screen.h"
#include "app/shell/ui/home_screen.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_live/tests/fake_daw_plugin.h"
#include "app/synth_model/factory_performances.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/set_synth_sounds.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/stream_dialog_states.h"
#include "app/synth_model/synth_streaming.h"
#include "app/synth_model/tests/archive_bytes.h"
#include "app/synth_panels/ui/microtuning_panel.h"
#include "app/synth_screen/ui/synth_keyboard.h"
#include "testing/fake_drives.h"
#include "testing/qt/next_popup.h"
#include "testing/qt/screenshots.h"
#include "testing/qt/wait.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <unistd.h>

namespace brovane::synth_screen {
namespace {

// The tests below lean on this particular sound font's content: its piano under the key
// "TimGM6mb.sf2|0|0", a sound under "TimGM6mb.sf2|0|40" that the search for "violin" finds, and
// strings at index 48 of the sound list. Another font at this path would break them.
const char* const timGm = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Reads the whole font into memory and parses it there. The short name handed to the parser, not
// the path, is what the sounds carry as their `library` and what their keys begin with, so the key
// strings in the tests depend on it.
std::shared_ptr<const synth_model::SoundFontBank> timGmBank()
{
    std::ifstream in(timGm, std::ios::binary);
    // istreambuf_iterator takes the raw bytes without skipping whitespace, which binary data
    // needs. The extra parentheses round the first iterator keep the line from being read as a
    // function declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return synth_model::parseSoundFont("TimGM6mb.sf2", bytes);
}

// An input the test plays into.
struct TestInput final : MidiInputLink {
    // Nothing to close: the notes come through the listener that SynthRoad keeps in `input`, not
    // through this link.
    void close() override {}
    bool portShared() const override { return false; }
};

// The fixture most tests here start from: a home screen over fakes, with the synth page opened and
// settled. The audio environment and the loaded banks are process-wide, so the constructor sets
// them and the destructor clears them. Time stands still until a test moves fx.uiThread forward.
struct SynthRoad {
    // `bridgeBlock`: the DAW bridge block the window looks for, in place of this user's own.
    explicit SynthRoad(shell::LaunchModes modes = {}, std::optional<std::string> bridgeBlock = {})
        : fx(modes), home(fx.context)
    {
        // The environment keeps pointers to two members of this object, so it must not outlast
        // them. The destructor's body clears it while both still exist.
        devices::setAudioEnvironment({&fx.uiThread, &wave});
        // Done before the page is registered and opened, so that its sound list has sounds to
        // show. Tests take front() and index 48 of that list without checking its size.
        synth_model::setLoadedLibraryBanks({timGmBank()});
        // `bridgeBlock` is captured by value because it is a constructor parameter and the factory
        // may run after the constructor has returned. `this` may be captured, since the home
        // screen that holds the factory is a member of this object.
        registerSynthPage(home, [this, bridgeBlock] {
            SynthScreenServices s;
            s.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
            s.midiInputNames = [] { return std::vector<std::string>{"Keys"}; };
            // The port index is ignored, as there is a single input, "Keys". The listener is kept,
            // so that calling road.input({0x90, 67, 100}) plays a note as if it came from the
            // device. Until the page has opened an input, `input` is empty, so a test asserts it
            // before the call.
            s.openMidiInput = [this](int, MidiMessageListener listener) -> MidiInputLinkPtr {
                input = std::move(listener);
                return std::make_unique<TestInput>();
            };
            // `audioDialog` is looked up when the entry is used, so a test may set it after the
            // road is built. Left empty, the entry does nothing.
            s.showAudioMidiSettings = [this] {
                if (audioDialog)
                    audioDialog();
            };
            s.djPlayer = &djPlayer;
            s.bridgeBlockName = bridgeBlock;
            return s;
        });
        home.resize(1500, 900);
        home.show();
        // In synth mode the page comes up by itself and the page bar may be missing, so there is
        // no button to press.
        if (!modes.synth) {
            auto* button = home.findChild<QAbstractButton*>("page:synth");
            EXPECT_NE(button, nullptr);
            if (button)
                QTest::mouseClick(button, Qt::LeftButton);
        }
        // The home screen owns the page; this is a plain pointer to it. It stays null if the page
        // was not created or is of another type, which is why tests assert it.
        page = dynamic_cast<SynthPage*>(home.pageWidget("synth"));
        settle();
    }
    // The body runs before the members are destroyed, so the global banks and the audio
    // environment are withdrawn while the home screen, the fake output and the fake thread are
    // still there.
    ~SynthRoad()
    {
        synth_model::setLoadedLibraryBanks({});
        devices::setAudioEnvironment({});
    }

    // Lets the work queued so far run to its end. A Qt event may queue a task on the fake UI
    // thread and that task may post a Qt event in turn, so the two queues are emptied by turns,
    // four rounds of it. It does not replace advance(), which tests call for what depends on time
    // passing.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QApplication::processEvents();
            fx.uiThread.runPending();
        }
    }
    // Looks through the whole home screen, not the page alone, and returns the first match, or
    // null when there is none; tests use the null to show that a control is gone. The match may be
    // a hidden widget, so visibility needs its own check. Look widgets up again after a rebuild,
    // which may have replaced them.
    template <class T = QWidget> T* find(const char* key) { return home.findChild<T*>(key); }
    // Presses a button as a user would and settles. A missing button fails the test, but the
    // assertion leaves this helper alone: the calling test goes on to its next line.
    void click(const char* key)
    {
        auto* button = find<QAbstractButton>(key);
        ASSERT_NE(button, nullptr) << key;
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    // The synth on with the browser's first sound on Upper 1, its preview over.
    SynthScreenState& playingFirstSound()
    {
        click("synthPower");
        auto& s = page->state();
        s.partActions().pickSoundForPart(s.soundList().sounds().front());
        // The pick plays the sound for a moment as a preview. Without this second on the fake
        // clock the preview's note could turn up in sounding().
        fx.uiThread.advance(std::chrono::seconds(1));
        settle();
        return s;
    }
    // The notes the renderer is holding now. Voices in their release are left out, so a key counts
    // as stopped the moment it is let go, even while its tail can be heard. Being a set, it counts
    // a note once however many voices play it. With no engine the result is empty.
    std::set<int> sounding()
    {
        std::set<int> notes;
        if (auto e = page->state().window().engine())
            for (const auto& v : e->voices)
                if (!v.releasing)
                    notes.insert(v.note);
        return notes;
    }

    // The order of the members matters. `home` and `djPlayer` are built from parts of `fx`, so
    // `fx` comes first; destruction runs backwards, so the home screen and its page go before the
    // player, the fake output and the fixture they use.
    testing::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    players::TwoDeckPlayer djPlayer{fx.uiThread, fx.tasks};
    shell::HomeScreen home;
    SynthPage* page = nullptr;
    MidiMessageListener input;
    // What the Audio / MIDI dialog does while it is up.
    std::function<void()> audioDialog;
};

// One note is followed through each way in: the drawn keyboard, a letter key and a MIDI input.
// Sounding notes are compared right after the press or message, before settle(), so the note has
// to reach the renderer within the call itself and not through a queued event.
TEST(SynthPage, PlaysTheBrowsersSoundFromTheKeyboardTheLettersAndMidi)
{
    SynthRoad road;
    ASSERT_NE(road.page, nullptr);
    road.click("synthPower"); // first: a road that could not start the synth stops here
    ASSERT_TRUE(road.page->state().window().engineOn());
    testing::saveScreenshot(*road.page, "synth", "off-then-on");

    // The file's own order puts the piano further down: the search finds it by its key.
    QTest::keyClicks(road.find("synthSearch"), "0:0");
    road.settle();
    // The first nine characters are "1 tinguj " with its closing space, so this pins the count to
    // exactly one and leaves the rest of the label open. Eleven hits would give "11 tinguj" and
    // fail.
    EXPECT_EQ(road.find<QLabel>("synthCount")->text().left(9), "1 tinguj ");
    auto* piano = road.find("synthSound_TimGM6mb.sf2|0|0");
    ASSERT_NE(piano, nullptr);
    QTest::mouseClick(piano, Qt::LeftButton, {}, QPoint(200, 10));
    road.settle();
    ASSERT_TRUE(road.page->state().partSound(0));
    EXPECT_EQ(road.page->state().partSound(0)->library, "TimGM6mb.sf2");
    EXPECT_EQ(road.find<QLabel>("synthPartName0")->text().toStdString(), road.page->state().partSound(0)->name);
    road.fx.uiThread.advance(std::chrono::seconds(1)); // the pick's preview ends
    road.settle();
    EXPECT_TRUE(road.sounding().empty());

    SynthKeyboard* keys = road.page->keyboard();
    // Thirty pixels below the middle of C4, towards the front of the white key, to keep clear of
    // the black keys at the top.
    const QPoint c4 = keys->keyRect(60).center().toPoint() + QPoint(0, 30);
    // renders() counts rebuilds of the page and repaints() those of the keyboard. Both are noted
    // before the press, so that the checks after it can tell a cheap repaint from a full rebuild.
    const int renders = road.page->renders();
    const int repaints = keys->repaints();
    QTest::mousePress(keys, Qt::LeftButton, {}, c4);
    EXPECT_EQ(road.sounding(), (std::set<int>{60}));
    road.settle();
    EXPECT_EQ(road.page->renders(), renders); // a key repaints the keyboard alone
    EXPECT_GT(keys->repaints(), repaints);
    testing::saveScreenshot(*road.page, "synth", "playing");
    QTest::mouseRelease(keys, Qt::LeftButton, {}, c4);
    EXPECT_TRUE(road.sounding().empty());

    auto* focus = road.find("synthKeys");
    ASSERT_NE(focus, nullptr);
    QTest::keyPress(focus, Qt::Key_A);
    EXPECT_EQ(road.sounding(), (std::set<int>{60}));
    QTest::keyRelease(focus, Qt::Key_A);
    EXPECT_TRUE(road.sounding().empty());

    ASSERT_TRUE(road.input);
    // A raw MIDI message: 0x90 is note on for the first channel, 67 the note (G4), 100 the
    // velocity. The message with 0x80 further down is its note off.
    road.input({0x90, 67, 100});
    EXPECT_EQ(road.sounding(), (std::set<int>{67}));
    road.input({0x80, 67, 0});
    EXPECT_TRUE(road.sounding().empty());

    // The harmony keyboard shows under the status line and goes again.
    road.click("synthHarmonyPad");
    ASSERT_NE(road.find("synthHarmonyBar"), nullptr);
    EXPECT_TRUE(road.find("synthHarmonyBar")->isVisible());
    // The bar stays among the children after it is put away, so this asks for its visibility and
    // does not expect null.
    road.click("synthHarmonyPadOpen");
    EXPECT_FALSE(road.find("synthHarmonyBar")->isVisible());

    road.click("synthPower");
    EXPECT_FALSE(road.page->state().window().engineOn());
    // With the power off a press on the drawn keyboard must start nothing. The press is released
    // again so that no key stays down for the lines after it.
    QTest::mousePress(keys, Qt::LeftButton, {}, c4);
    QTest::mouseRelease(keys, Qt::LeftButton, {}, c4);
    EXPECT_TRUE(road.sounding().empty());
    road.settle();
    EXPECT_EQ(road.find<QLabel>("synthState")->text().toStdString(), "I fikur");
    testing::saveScreenshot(*road.page, "synth", "off");
}

// Two parts play at once here. sounding() does not say which part a note belongs to, so the checks
// show that the notes of both parts sound together, not how they are shared out.
TEST(SynthPage, ASplitChordTheIsoPadsAndTheBrowsersPages)
{
    SynthRoad road;
    road.click("synthPower");
    auto& s = road.page->state();
    s.partActions().pickSoundForPart(s.soundList().sounds().front());
    s.keyboard().setLowerSwitch(true);
    // pickSoundForPart puts the sound on the current part. Part 12 is the Lower, while part 0 is
    // Upper 1, so the order of this line and the pick decides where the strings go.
    s.setCurrentPart(12);
    s.partActions().pickSoundForPart(s.soundList().sounds()[48]); // strings on the Lower
    road.fx.uiThread.advance(std::chrono::seconds(1));
    road.click("synthSplit");
    EXPECT_TRUE(s.window().play().splitOn);
    ASSERT_NE(road.find("synthSplitValue"), nullptr);
    EXPECT_EQ(road.find<QLabel>("synthSplitValue")->text(), "C4");
    // The split stands at C4, note 60. Notes 48, 52 and 55 lie below it and 72 above, so the chord
    // falls on the Lower and the single note on Upper 1.
    for (const int note : {48, 52, 55, 72})
        s.keyboard().keyDown(note);
    road.settle();
    EXPECT_EQ(road.sounding(), (std::set<int>{48, 52, 55, 72}));
    testing::saveScreenshot(*road.page, "synth", "split-chord");
    for (const int note : {48, 52, 55, 72})
        s.keyboard().keyUp(note);

    road.click("isoPadToggle");
    // The Lower has a sound and plays: it is the source; a loop interval of 5 s is no entry of the choice.
    auto* source = road.find<QComboBox>("isoPadPart");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->currentData().toInt(), 12);
    s.isoPads().setOptions(std::nullopt, true, 5.0);
    road.settle();
    auto* interval = road.find<QComboBox>("isoPadLoopSec");
    ASSERT_NE(interval, nullptr);
    // An interval that is no entry leaves the box without a choice; it does not jump to the
    // nearest one.
    EXPECT_EQ(interval->currentIndex(), -1);
    // Back to false and 4.0 before pads are held, so that the sounding notes checked next do not
    // depend on the options tried above.
    s.isoPads().setOptions(std::nullopt, false, 4.0);
    road.click("isoPad2");
    road.click("isoPad9");
    // A click latches a pad: the second one joins the first and both stay held until the clear
    // button. The notes are 48 plus the pad's number, so pad 2 gives 50 and pad 9 gives 57.
    EXPECT_EQ(s.isoPads().held(), (std::set<int>{2, 9}));
    EXPECT_EQ(road.sounding(), (std::set<int>{50, 57}));
    road.settle();
    ASSERT_NE(road.find("isoPadClear"), nullptr);
    testing::saveScreenshot(*road.page, "synth", "iso-held");
    road.click("isoPadClear");
    EXPECT_TRUE(road.sounding().empty());

    // Back to Upper 1 before the pick; with the Lower still current, its strings would be
    // replaced.
    s.setCurrentPart(0);
    s.partActions().pickSoundForPart(s.soundList().sounds().front());
    road.fx.uiThread.advance(std::chrono::seconds(1));
    road.click("synthSoundNext");
    road.click("synthSoundNext");
    auto* line = road.find<QLabel>("synthSoundPage");
    ASSERT_NE(line, nullptr);
    // "Faqja 3/" is the first eight characters: page one plus two presses. The number of pages
    // after the slash is left unchecked.
    EXPECT_EQ(line->text().left(8), "Faqja 3/");
    testing::saveScreenshot(*road.page, "synth", "browser-page-3");
}

// The stored performances live in the settings under "synthPresets". The test writes them there
// directly, then applies and deletes one through its row.
TEST(SynthPage, TheStoredPerformancesApplyAndDeleteFromTheirRows)
{
    SynthRoad road;
    auto& s = road.page->state();
    ASSERT_NE(road.find("synthPresetsHint"), nullptr);
    EXPECT_EQ(road.find("synthPreset_Alfa"), nullptr);

    // The key is spliced between two raw string literals to form the JSON. It goes in unescaped,
    // which works for keys such as "TimGM6mb.sf2|0|0" that hold no quote or backslash.
    const auto strings = s.soundList().sounds()[48].libraryKey();
    road.fx.settings.set("synthPresets", shell::Json::parse(R"({"beta": {"pv": 2, "parts": [{"id": ")" + strings +
                                                            R"(", "on": true}]}, "Alfa": {"pv": 2, "key": 48}})"));
    // An empty state change. It alters nothing in the window but notifies its listeners, so the
    // page draws its list again from the settings just written.
    s.window().setStateAndNotify({});
    road.settle();
    EXPECT_EQ(road.find("synthPresetsHint"), nullptr);
    auto* alfa = road.find("synthPreset_Alfa");
    auto* beta = road.find("synthPreset_beta");
    ASSERT_TRUE(alfa && beta && road.find("synthPresetDelete_beta"));
    // Both positions are mapped to the page, so they can be compared whatever parent each row has.
    // The smaller y is the higher row.
    EXPECT_LT(alfa->mapTo(road.page, QPoint()).y(), beta->mapTo(road.page, QPoint()).y()); // case left aside

    road.click("synthPreset_beta");
    ASSERT_TRUE(s.partSound(0));
    EXPECT_EQ(s.partSound(0)->libraryKey(), strings);
    EXPECT_EQ(road.find<QLabel>("synthNote")->text(), "U ngarkua regjistrimi \"beta\".");
    // Climbs from the list to the nearest scroll area around it and scrolls that one, so that the
    // row is inside the picture. The break keeps any outer scroll area where it is.
    for (QWidget* w = road.find("synthPresets"); w; w = w->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            scroll->ensureWidgetVisible(road.find("synthPresetDelete_beta"));
            break;
        }
    road.settle();
    testing::saveScreenshot(*road.page, "synth", "performances");

    road.click("synthPresetDelete_beta");
    EXPECT_EQ(road.find("synthPreset_beta"), nullptr);
    ASSERT_NE(road.find("synthPreset_Alfa"), nullptr);
    // Loads the settings afresh from their file, which shows that the deletion was written to disk
    // and not just made in memory.
    EXPECT_FALSE(shell::AppSettings::load(road.fx.settings.file()).get("synthPresets").contains("beta"));
    EXPECT_EQ(road.find<QLabel>("synthNote")->text(), "Regjistrimi \"beta\" u fshi.");
}

// Checks both sides of the limit, one pixel apart, and that the layout follows a resize in both
// directions: the road starts at 1500, goes to 1499 and comes back. At each width one of the two
// controls exists and the other is absent, not merely hidden.
TEST(SynthPage, TheMasterVolumeIsASliderFrom1500PixelsAndAButtonBelow)
{
    SynthRoad road;
    road.home.resize(1499, 900);
    road.settle();
    EXPECT_NE(road.find("synthMasterPotButton"), nullptr);
    EXPECT_EQ(road.find("synthMasterPot"), nullptr);
    testing::saveScreenshot(*road.page, "synth", "width-1499");
    road.home.resize(1500, 900);
    road.settle();
    ASSERT_NE(road.find<QSlider>("synthMasterPot"), nullptr);
    EXPECT_EQ(road.find("synthMasterPotButton"), nullptr);
    testing::saveScreenshot(*road.page, "synth", "width-1500");
}

TEST(SynthPage, TheDawChipShowsWhileADawIsLinkedAndTheDawsNotesLightTheMidiLamp)
{
    // The process id in the name keeps test processes running side by side from meeting in the
    // same block. The plug-in is declared outside the inner scope, so it outlives the road: the
    // synth lets go of the block before its other end disappears.
    const synth_live::test::FakePlugin plugin("/brovane-bridge-page-" + std::to_string(::getpid()), 0, 128);
    ASSERT_NE(plugin.memory, nullptr);
    {
        SynthRoad road({}, plugin.name);
        // Below 1500 pixels, so the master volume is the button that the position check further
        // down looks for.
        road.home.resize(1280, 720);
        road.settle();
        auto& s = road.page->state();
        // Several labels may carry this name, and a plain find() might return a hidden one. This
        // returns the visible one, or null, and is called anew for each check because a rebuild
        // may have replaced the label.
        const auto chip = [&road]() -> QLabel* {
            for (auto* shown : road.home.findChildren<QLabel*>("synthBridged"))
                if (shown->isVisible())
                    return shown;
            return nullptr;
        };
        const auto light = [&road]() -> players::MidiActivityLight* {
            for (auto* shown : road.home.findChildren<players::MidiActivityLight*>("midiLights"))
                if (shown->isVisible())
                    return shown;
            return nullptr;
        };
        road.click("synthPower");
        EXPECT_EQ(chip(), nullptr); // on, but no DAW yet

        // The watch is run by hand, so the link is made at this very point and the test need not
        // wait for it.
        s.window().bridge().bridgeWatchTick();
        ASSERT_TRUE(s.window().bridge().linked());
        road.settle();
        ASSERT_NE(chip(), nullptr);
        EXPECT_EQ(chip()->text(), "DAW");
        // Beside the engine state, before the master volume.
        auto* state = road.find<QLabel>("synthState");
        ASSERT_NE(state, nullptr);
        EXPECT_GT(chip()->x(), state->x());
        auto* speaker = road.find("synthMasterPotButton");
        ASSERT_NE(speaker, nullptr);
        // Both are mapped to the home screen before they are compared, as x() alone is relative to
        // each widget's own parent.
        EXPECT_LT(chip()->mapTo(&road.home, QPoint()).x(), speaker->mapTo(&road.home, QPoint()).x());

        // A note from the DAW reaches the synth and lights the lamp, which goes dark once the DAW sends no more.
        ASSERT_NE(light(), nullptr);
        EXPECT_FALSE(light()->lit());
        // The message is packed into one integer with the status in the lowest byte, the note in
        // the next and the velocity above it: 0x90, 60 and 100 make 0x643C90.
        plugin.sendMidi(0x90 | 60 << 8 | 100 << 16);
        // The note travels in steps: sendMidi hands it to the plug-in, process() plays the DAW
        // calling the plug-in for a block, and the two milliseconds give the synth its turn to
        // fetch it. No note off is sent, so 60 is still held when it is looked for.
        plugin.process();
        road.fx.uiThread.advance(std::chrono::milliseconds(2));
        EXPECT_TRUE(s.window().play().heldKeys.contains(60));
        ASSERT_NE(light(), nullptr);
        EXPECT_TRUE(light()->lit());
        testing::saveScreenshot(*road.page, "synth", "daw-linked");
        road.fx.translator.setLanguage("en");
        road.settle();
        ASSERT_NE(chip(), nullptr);
        EXPECT_EQ(chip()->text(), "DAW");
        // The status line written while in Albanian reads in English now.
        EXPECT_EQ(
            road.find<QLabel>("synthNote")->text().toStdString(),
            "Connected to the DAW (Brovane Bridge, 48000 Hz). Notes come from the DAW and the sound goes to the DAW.");
        testing::saveScreenshot(*road.page, "synth", "daw-linked-en");
        road.fx.translator.setLanguage("sq");
        road.settle();
        // The lamp is looked up again at each try, as the language changes may have rebuilt the
        // page. The fake clock is not moved while waiting.
        BROVANE_WAIT_UNTIL(light() != nullptr && !light()->lit(), 2000);

        // The DAW stops calling the plug-in: the link ends and the chip goes with it.
        s.window().bridge().bridgeWatchTick();
        ASSERT_TRUE(s.window().bridge().linked()); // its last call was just now
        // One quiet moment must not end the link: the tick right after the last call keeps it,
        // while the tick after 1500 ms without a call drops it. The limit therefore lies somewhere
        // between the two.
        road.fx.uiThread.advance(std::chrono::milliseconds(1500));
        s.window().bridge().bridgeWatchTick();
        EXPECT_FALSE(s.window().bridge().linked());
        road.settle();
        EXPECT_EQ(chip(), nullptr);
        EXPECT_EQ(road.find<QLabel>("synthNote")->text().toStdString(),
                  "DAW-i u shkëput. Vex Synth luan përsëri te karta e zërit.");

        // It plays on and links again; switching the synth off ends the link, and the chip goes.
        plugin.process();
        s.window().bridge().bridgeWatchTick();
        ASSERT_TRUE(s.window().bridge().linked());
        road.settle();
        ASSERT_NE(chip(), nullptr);
        road.click("synthPower");
        EXPECT_FALSE(s.window().engineOn());
        // Switching off ends the link at once, with no watch tick in between.
        EXPECT_FALSE(s.window().bridge().linked());
        EXPECT_EQ(chip(), nullptr);
    }
}

// A rebuild during a drag would destroy the slider under the pointer. The page therefore sends
// each value on to the renderer but puts its own rebuild off until the slider is let go, and the
// render counter shows both halves of that.
TEST(SynthPage, ASlidersDragReachesTheRendererWithoutRebuildingUnderThePointer)
{
    SynthRoad road;
    road.click("synthPower");
    auto* volume = road.find<QSlider>("synthPartVol0");
    ASSERT_NE(volume, nullptr);
    const int renders = road.page->renders();
    // Marks the slider as held, as a mouse press on its handle would. Without it the change of
    // value would count as a finished one and the page could rebuild.
    volume->setSliderDown(true);
    volume->setValue(40);
    road.settle();
    EXPECT_EQ(road.page->state().window().play().parts[0].vol, 40);
    // The part keeps its volume on the MIDI scale of 0 to 127 and the renderer takes a factor: 40
    // / 127 is about 0.315.
    EXPECT_DOUBLE_EQ(road.page->state().window().engine()->parts[0].volume, 40.0 / 127.0);
    EXPECT_EQ(road.page->renders(), renders);
    // The same pointer as before: the widget was kept, not replaced by an equal one.
    EXPECT_EQ(road.find<QSlider>("synthPartVol0"), volume);
    volume->setSliderDown(false);
    road.settle();
    EXPECT_GT(road.page->renders(), renders);
}

// While a modal dialog is up the page holds back its redraws, though its state moves on. The label
// therefore still reads "3" with five uppers in use, and one catch-up after the dialog closes
// brings it to "5".
TEST(SynthPage, APageUnderADialogCatchesUpOnceItCloses)
{
    SynthRoad road;
    auto* dialog = new QDialog(road.page);
    dialog->setModal(true);
    // open() returns at once, unlike exec(), so the test can go on with the dialog up.
    dialog->open();
    road.settle();
    const int renders = road.page->renders();
    road.page->state().keyboard().setUppersInUse(5);
    road.settle();
    EXPECT_EQ(road.page->renders(), renders);
    EXPECT_EQ(road.find<QLabel>("synthUppersValue")->text(), "3");
    dialog->accept();
    road.settle();
    EXPECT_GT(road.page->renders(), renders);
    EXPECT_EQ(road.find<QLabel>("synthUppersValue")->text(), "5");
    // accept() just hides the dialog. It is deleted here, before the page that is its parent goes.
    delete dialog;
}

// Started in synth mode, the road presses neither the page's button nor the power: the page must
// be visible and the engine on by itself.
TEST(SynthPage, InSynthModeThePageStandsAloneAndStartsItself)
{
    SynthRoad road({.bridge = true, .synth = true});
    ASSERT_NE(road.page, nullptr);
    EXPECT_TRUE(road.page->isVisible());
    auto* bar = road.find("page:synth");
    EXPECT_TRUE(bar == nullptr || !bar->isVisible()); // no page bar
    road.settle();
    EXPECT_TRUE(road.page->state().window().engineOn());
    road.page->state().partActions().pickSoundForPart(road.page->state().soundList().sounds().front());
    road.fx.uiThread.advance(std::chrono::seconds(1));
    road.page->state().keyboard().keyDown(64);
    EXPECT_EQ(road.sounding(), (std::set<int>{64}));
    road.page->state().keyboard().keyUp(64);
    road.settle();
    testing::saveScreenshot(road.home, "synth", "mode-alone");
}

// A press on the power while the library loads is remembered. The banner shows meanwhile, and the
// synth starts when the loading ends, without a second press.
TEST(SynthPage, PowerWaitsForTheLibraryUnderItsBannerAndPanicStopsTheHeldNotes)
{
    SynthRoad road;
    ASSERT_NE(road.find<QAbstractButton>("synthPanic"), nullptr);
    EXPECT_FALSE(road.find<QAbstractButton>("synthPanic")->isEnabled());
    EXPECT_FALSE(road.find("synthLoading")->isVisible());

    // This flag is shared by the whole process, so it has to be set back to false, as is done
    // below, also for the tests that follow.
    synth_model::synthLibraryLoading().set(true);
    road.click("synthPower");
    EXPECT_FALSE(road.page->state().window().engineOn());
    EXPECT_TRUE(road.find("synthLoading")->isVisible());
    testing::saveScreenshot(*road.page, "synth", "loading-banner");
    synth_model::synthLibraryLoading().set(false);
    road.settle();
    ASSERT_TRUE(road.page->state().window().engineOn());
    EXPECT_FALSE(road.find("synthLoading")->isVisible());

    auto& s = road.page->state();
    s.partActions().pickSoundForPart(s.soundList().sounds().front());
    road.fx.uiThread.advance(std::chrono::seconds(1)); // the pick's preview ends
    road.settle();
    // With the sustain on, letting the key go does not release its voice, so note 60 keeps
    // sounding with no key down. That gives Panic something to stop, and Panic must lift the
    // sustain as well, or notes played later would hang again.
    s.keyboard().setSustain(true);
    s.keyboard().keyDown(60);
    s.keyboard().keyUp(60);
    road.settle();
    ASSERT_EQ(road.sounding(), std::set<int>{60}); // held by the sustain
    auto* panic = road.find<QAbstractButton>("synthPanic");
    ASSERT_TRUE(panic->isEnabled());
    EXPECT_EQ(panic->toolTip(), "Panic: ndal të gjitha notat");
    road.click("synthPanic");
    EXPECT_TRUE(road.sounding().empty());
    EXPECT_FALSE(s.keyboard().sustainOn());
    EXPECT_EQ(road.find<QLabel>("synthNote")->text(), "Të gjitha notat u ndalën.");
}

TEST(SynthPage, TheMasterVolumeDialogMovesTheRenderersLevel)
{
    SynthRoad road;
    road.home.resize(1400, 900);
    road.click("synthPower");
    // The handler is set before the button is pressed, because the dialog opens during that click.
    // The handler drives the dialog and closes it, and the checks after the click see the finished
    // result.
    testing::onNextDialog("synthMasterDialog", [&](QDialog& dialog) {
        auto* slider = dialog.findChild<QSlider*>("synthMasterPot");
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->width(), 320);
        // The slider counts in per cent: 35 becomes 0.35 in the window's state and in the
        // renderer, and "35%" on the button.
        slider->setValue(35);
        QApplication::processEvents();
        testing::saveScreenshot(dialog, "synth", "master-volume");
        dialog.accept();
    });
    road.click("synthMasterPotButton");
    EXPECT_DOUBLE_EQ(road.page->state().window().play().masterVolume, 0.35);
    EXPECT_DOUBLE_EQ(road.page->state().window().engine()->masterVolume, 0.35);
    EXPECT_EQ(road.find<QAbstractButton>("synthMasterPotButton")->text(), "35%");
}

// Two things are followed through one popup: a switch that redraws the popup while it stays open,
// and the audio entry, which changes the buffer size and so makes the synth open its output again.
TEST(SynthPage, TheSettingsPopupsSwitchesRedrawItAndItsAudioEntryRestartsTheSynth)
{
    SynthRoad road;
    auto& s = road.playingFirstSound();
    // The number of outputs opened and the size of the last buffer written are kept from before
    // the change, for comparison after the restart.
    const auto opensBefore = road.wave.openedIds.size();
    ASSERT_FALSE(road.wave.writtenBytes.empty());
    const auto bufferBefore = road.wave.writtenBytes.back().size();
    bool audioShown = false;
    // Plays the user's part in the Audio / MIDI dialog: choosing buffers of 256 frames. The last
    // buffer must afterwards be half as long in bytes, so with the same sample format it was 512
    // frames before.
    road.audioDialog = [&] {
        audioShown = true;
        road.fx.settings.set("bufferFrames", 256);
    };
    testing::onNextDialog("synthSettingsPopup", [&](QDialog& popup) {
        auto* icon = popup.findChild<QLabel*>("synthLockReverbIcon");
        ASSERT_NE(icon, nullptr);
        // The pictures are compared pixel by pixel, through toImage(), since a pixmap has no
        // comparison of its own.
        EXPECT_EQ(icon->pixmap().toImage(), lockIcon(false).toImage());
        auto* lock = popup.findChild<QCheckBox*>("synthLockReverb");
        ASSERT_NE(lock, nullptr);
        lock->click();
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        EXPECT_TRUE(popup.isVisible());
        EXPECT_TRUE(road.fx.settings.getBool("synthLockReverb"));
        // Looked up again, because the redraw may have replaced the label and left the old pointer
        // dangling.
        icon = popup.findChild<QLabel*>("synthLockReverbIcon");
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->pixmap().toImage(), lockIcon(true).toImage());
        EXPECT_TRUE(popup.findChild<QCheckBox*>("synthLockReverb")->isChecked());
        testing::saveScreenshot(popup, "synth", "settings-popup");
        auto* audio = popup.findChild<QAbstractButton*>("synthAudio");
        ASSERT_NE(audio, nullptr);
        QTest::mouseClick(audio, Qt::LeftButton);
    });
    road.click("synthSettings");
    // The audio entry may open its dialog after the popup has closed, so the test waits for the
    // flag before it looks at the output.
    BROVANE_WAIT_UNTIL(audioShown, 5000);
    road.settle();
    ASSERT_TRUE(s.window().engineOn());
    // A new output with buffers of half the size.
    EXPECT_EQ(road.wave.openedIds.size(), opensBefore + 1);
    ASSERT_FALSE(road.wave.writtenBytes.empty());
    EXPECT_EQ(road.wave.writtenBytes.back().size() * 2, bufferBefore);
    // The restart must keep the part's sound: a key pressed after it still plays.
    s.keyboard().keyDown(60);
    road.settle();
    EXPECT_EQ(road.sounding(), std::set<int>{60});
    s.keyboard().keyUp(60);
}

TEST(SynthPage, ARecordedTakeIsSavedAsMidiFromItsRow)
{
    SynthRoad road;
    auto& s = road.playingFirstSound();
    EXPECT_FALSE(road.find<QAbstractButton>("synthSaveMidi")->isEnabled()); // nothing recorded yet
    road.click("synthRecord");
    // Three notes in a row, each held for 300 ms of the fake clock, so that the take has events at
    // different times.
    for (const int note : {60, 64, 67}) {
        s.keyboard().keyDown(note);
        road.fx.uiThread.advance(std::chrono::milliseconds(300));
        s.keyboard().keyUp(note);
    }
    road.click("synthRecord");
    ASSERT_TRUE(road.find<QAbstractButton>("synthSaveMidi")->isEnabled());
    testing::saveScreenshot(*road.page, "synth", "take-recorded");
    const auto file = road.fx.settings.file().parent_path() / "take.mid";
    // The answer is queued before the click, as the save button asks for the path while it is
    // being handled.
    road.fx.fileDialogs.answerNext(file.string());
    road.click("synthSaveMidi");
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    // A MIDI file's header chunk takes 14 bytes: four for its tag, four for its length and six of
    // data. A larger file has something after the header.
    EXPECT_GT(std::filesystem::file_size(file), 14u);
}

// A ".vexsynth" archive opened from the stored performances' import button joins the synth's own set: its report on the
// status line and its performance in the list.
TEST(SynthPage, APerformanceArchiveOpensFromTheListsImportButton)
{
    SynthRoad road;
    ASSERT_NE(road.page, nullptr);
    const std::filesystem::path path = road.fx.folder.path() / "Dasma.vexsynth";
    // The archive holds one performance and no other entries, hence the zero sounds and zero
    // libraries in the report. "needsSets" names a set the performance relies on, which the report
    // passes on to the user.
    synth_model::test::writeBytes(
        path, synth_model::test::archive(2, R"({"performances": {"Dasma": {"pv": 2}}, "needsSets": ["MY.SET"]})", {}));
    road.fx.fileDialogs.answerNext(path.string());
    road.click("synthPerfImport");
    road.settle();
    EXPECT_EQ(road.find<QLabel>("synthNote")->text().toStdString(),
              "U hap \"Dasma.vexsynth\": 1 performanca, 0 tinguj Tone Generator, 0 biblioteka të reja. Për disa "
              "tinguj hap setin: MY.SET.");
    EXPECT_NE(road.find<QAbstractButton>("synthPreset_Dasma"), nullptr);
    testing::saveScreenshot(*road.page, "synth", "performance-opened");
}

// Linking a drive: the stream dialog offers the stick the mount table has, and its library then plays from there.
TEST(SynthPage, LinkingADriveOffersTheStickInTheStreamDialog)
{
    SynthRoad road;
    ASSERT_NE(road.page, nullptr);
    const std::filesystem::path stick = road.fx.folder.path() / "STICK";
    std::filesystem::create_directories(stick);
    // One small sound font on the stick: this is the single library that the note counts and the
    // browser's filter names.
    synth_model::test::writeBytes(stick / "Band.sf2", synth_model::test::soundFont());
    // The folder in the test's own directory is presented as a mounted drive, so the dialog offers
    // it whatever is plugged into the machine.
    testing::useFakeDrives(road.fx.folder.path(), stick.string());
    bool asked = false;
    // The stream dialog runs as a light dialog, under the light route's name.
    testing::onNextDialog(shell::lightDialogRouteName, [&](QDialog& dialog) {
        asked = true;
        EXPECT_EQ(dialog.windowTitle().toStdString(), synth_model::StreamDriveDialogState::title);
        testing::saveScreenshot(dialog, "synth", "stream-dialog");
        auto* drive = dialog.findChild<QAbstractButton*>(
            QString::fromStdString(synth_model::StreamDriveDialogState::driveKey(stick.string())));
        ASSERT_NE(drive, nullptr);
        drive->click();
    });
    road.page->state().soundLibrary().linkDiskLibraries();
    road.settle();
    EXPECT_TRUE(asked);
    const std::string note = road.find<QLabel>("synthNote")->text().toStdString();
    // rfind with position 0 tests for a beginning: the text after the opening bracket is left
    // open. The message is printed when the check fails.
    EXPECT_EQ(note.rfind("U lidh \"" + stick.string() + "\": 1 biblioteka lexohen direkt nga disku (", 0), 0u) << note;
    EXPECT_NE(note.find("Mos e hiq USB / SD-në ndërsa luan."), std::string::npos) << note;
    EXPECT_EQ(road.page->state().soundBrowser().libraryFilter(), "Band.sf2");
    testing::saveScreenshot(*road.page, "synth", "stream-linked");
    // The drive tables and the stream paths are global. They are emptied so that later tests do
    // not look for a stick in a folder that is gone.
    platform::setDriveTables({});
    synth_model::setLibraryStreamPaths({});
}

// A click on a set menu row's words or its empty end chooses the row, as the window system routes it.
TEST(SynthPage, TheSetMenuChoosesTheRowClickedAnywhereOnIt)
{
    // Each place gets a road of its own, since choosing the row empties the set. The trace names
    // the place in a failure message.
    for (const char* where : {"words", "end"}) {
        SCOPED_TRACE(where);
        SynthRoad road;
        ASSERT_NE(road.page, nullptr);
        // A stored performance is what makes the set count as unsaved. Without it there would be
        // nothing to ask about.
        road.fx.settings.set("synthPresets", shell::Json::parse(R"({"Dasma": {"pv": 2}})"));
        road.fx.uiThread.advance(std::chrono::seconds(1));
        road.settle();
        road.fx.interaction.answerNext("no");
        bool clicked = false;
        testing::onNextPopup([&](QMenu& menu) {
            auto* row = menu.findChild<QWidget*>("synthSet_newRow");
            auto* words = menu.findChild<QWidget*>("synthSet_newText");
            // If the row, its text or the menu's native window is missing, the menu is closed so
            // that the click that opened it can return. `clicked` then stays false and the
            // assertion below reports it.
            if (row == nullptr || words == nullptr || menu.windowHandle() == nullptr) {
                menu.close();
                return;
            }
            // Either the middle of the words or a point four pixels from the row's right edge at
            // half its height, both in the menu's own coordinates.
            const QPoint at = std::string(where) == "words"
                                  ? words->mapTo(&menu, words->rect().center())
                                  : row->mapTo(&menu, QPoint(row->width() - 4, row->height() / 2));
            clicked = true;
            // The click goes to the menu's window and not to a widget, so Qt itself finds what
            // lies under the point. Sent straight to the row, it would pass even if the label on
            // top swallowed real clicks.
            QTest::mouseClick(menu.windowHandle(), Qt::LeftButton, {}, at);
            if (menu.isVisible())
                menu.close();
        });
        road.click("synthSetMenu");
        road.settle();
        ASSERT_TRUE(clicked);
        // Asked exactly once, and with the answer "no" the new set replaced the old: the click was
        // taken as the row's choice.
        EXPECT_EQ(road.fx.interaction.askedKeys(), std::vector<std::string>{"synthSetUnsaved"});
        EXPECT_TRUE(road.fx.settings.get("synthPresets").empty());
    }
}

// The set bar: the set's name with its unsaved mark, the menu's New Set over unsaved work answered "Mos e ruaj",
// and the bar's actions shut while the busy overlay runs.
TEST(SynthPage, TheSetMenusNewSetEmptiesUnsavedWorkOnceTheQuestionAllowsIt)
{
    SynthRoad road;
    ASSERT_NE(road.page, nullptr);
    road.fx.settings.set("synthPresets", shell::Json::parse(R"({"Dasma": {"pv": 2}})"));
    road.fx.uiThread.advance(std::chrono::seconds(1));
    road.settle();
    EXPECT_EQ(road.find<QLabel>("synthSetName")->text().toStdString(), "SET: Set i ri (pa ruajtur)");
    ASSERT_NE(road.find("synthSetUnsavedMark"), nullptr);
    testing::saveScreenshot(*road.page, "synth-set", "unsaved");

    road.fx.interaction.answerNext("no");
    std::vector<std::string> entries;
    // Collects the named entries in their order, passing over those without a name, then triggers
    // the new-set entry. trigger() runs the action but does not close the menu, so close()
    // follows.
    testing::onNextPopup([&entries](QMenu& menu) {
        for (QAction* action : menu.actions())
            if (!action->objectName().isEmpty())
                entries.push_back(action->objectName().toStdString());
        testing::saveScreenshot(menu, "synth-set", "menu");
        for (QAction* action : menu.actions())
            if (action->objectName() == "synthSet_new")
                action->trigger();
        menu.close();
    });
    road.click("synthSetMenu");
    road.settle();
    EXPECT_EQ(entries, (std::vector<std::string>{"synthSet_new", "synthSet_load", "synthSet_save", "synthSet_saveAs"}));
    EXPECT_EQ(road.fx.interaction.askedKeys(), std::vector<std::string>{"synthSetUnsaved"});
    EXPECT_TRUE(road.fx.settings.get("synthPresets").empty());
    // The name reads the same before and after, as both sets are unnamed. The missing mark is what
    // shows that the work is no longer unsaved.
    EXPECT_EQ(road.find<QLabel>("synthSetName")->text().toStdString(), "SET: Set i ri (pa ruajtur)");
    EXPECT_EQ(road.find("synthSetUnsavedMark"), nullptr);
    EXPECT_EQ(road.find<QLabel>("synthNote")->text().toStdString(),
              "U krijua një set i ri bosh. Shto performanca, pastaj \"Save Set As\" për t'i dhënë emër.");

    auto& s = road.page->state();
    // A long job that has not finished yet holds the overlay.
    synth_window::SynthWindow::BusyFinish finish;
    s.window().runWithBusyOverlay({"Po hapet Set-i Bazë..."},
                                  [&finish](synth_window::SynthWindow::BusyFinish f) { finish = std::move(f); });
    road.settle();
    ASSERT_TRUE(s.window().busy());
    EXPECT_FALSE(road.find("synthSetMenu")->isEnabled());
    EXPECT_FALSE(road.find("synthSetSave")->isEnabled());
    // Calling the stored callback is what ends the job. Until then the overlay stays, however
    // often the page settles.
    finish(std::nullopt, nullptr);
    road.settle();
    EXPECT_TRUE(road.find("synthSetMenu")->isEnabled());
}

// "Ruaj" of the performance list: the save dialog proposes the part's sound, the name typed is stored and listed.
// The Factory set's button in the stored performances' header adds its ten performances to the list.
TEST(SynthPage, TheFactorySetButtonListsItsPerformances)
{
    SynthRoad road;
    ASSERT_NE(road.page, nullptr);
    road.click("synthFactorySet");
    road.settle();
    EXPECT_TRUE(road.find<QLabel>("synthNote")->text().startsWith("Set-i Factory: 10 performanca model"));
    // The names come from the factory table itself, so the check follows any change to it, unlike
    // the count of ten in the status text above.
    for (const auto& performance : synth_model::factoryPerformanceTable())
        EXPECT_NE(road.find(("synthPreset_" + performance.name).c_str()), nullptr) << performance.name;
    // The list sits low in the right-hand column: scrolled to it for the picture.
    QWidget* list = road.find("synthPresets");
    for (QWidget* up = list; up; up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            scroll->ensureWidgetVisible(list, 0, 0);
            break;
        }
    road.settle();
    testing::saveScreenshot(*road.page, "synth", "factory-set");
}

// The set bar's "DJ" shows the DJ decks' panel, which floats over every page.
TEST(SynthPage, TheSetBarsDjButtonShowsTheDecks)
{
    SynthRoad road;
    ASSERT_NE(road.page, nullptr);
    ASSERT_FALSE(road.djPlayer.visible());
    road.click("synthDj");
    road.settle();
    // The page was handed this same player in its services, so its visible() shows that the button
    // reached it.
    EXPECT_TRUE(road.djPlayer.visible());
}

TEST(SynthPage, APerformanceIsSavedThroughTheSaveDialogAndListed)
{
    SynthRoad road;
    ASSERT_NE(road.page, nullptr);
    auto& s = road.playingFirstSound();
    const std::string proposed = s.partSound(0)->name;
    testing::onNextDialog("synthSaveDialog", [&proposed](QDialog& d) {
        QApplication::processEvents();
        auto* name = d.findChild<QLineEdit*>("synthAskText");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text().toStdString(), proposed);
        // Selects the proposed name so that typing replaces it. Without this "Dasma" would be
        // added to the proposal.
        name->selectAll();
        QTest::keyClicks(name, "Dasma");
        testing::saveScreenshot(d, "synth-save", "performance");
        QTest::mouseClick(d.findChild<QAbstractButton*>("synthAskOk"), Qt::LeftButton);
    });
    road.click("synthPresetSave");
    road.settle();
    EXPECT_NE(road.find<QAbstractButton>("synthPreset_Dasma"), nullptr);
    EXPECT_TRUE(road.fx.settings.get("synthPresets").contains("Dasma"));
    EXPECT_EQ(road.find<QLabel>("synthNote")->text().toStdString(),
              "Performanca \"Dasma\" u ruajt te: Vex Synth › Performancat › Pa dosje › Dasma.");
    testing::saveScreenshot(*road.page, "synth", "performances");
}

// The microtuner and the harmony dialog from the page.

// A white key of the microtuner's editor, below where the black keys reach.
void tapKey(SynthRoad& road, const char* key)
{
    QWidget* widget = road.find(key);
    ASSERT_NE(widget, nullptr) << key;
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() - 10));
    road.settle();
}

// Chooses an entry of a combo box by its text, as a user would.
void choose(SynthRoad& road, const char* key, const QString& text)
{
    auto* list = road.find<QComboBox>(key);
    ASSERT_NE(list, nullptr) << key;
    const int index = list->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    list->setCurrentIndex(index);
    // setCurrentIndex does not emit activated(), which Qt keeps for choices made by the user. It
    // is emitted by hand so that code listening for it runs.
    Q_EMIT list->activated(index);
    road.settle();
}

// The scale is a list of cents for the twelve notes counted from C, so D is 2, F# is 6 and A is 9.
// Edits are checked in the window's state and, at some points, in the renderer as well.
TEST(SynthPage, TheMicrotunerSetsRastOnDAndEditsKeysByQuarterTonesAndCents)
{
    SynthRoad road;
    ASSERT_NE(road.page, nullptr);
    road.click("synthPower");
    auto& s = road.page->state();
    ASSERT_TRUE(s.window().engineOn());
    choose(road, "synthScale", "Rast");
    choose(road, "synthScaleRoot", "D");
    EXPECT_EQ(s.window().play().statusText, "Shkalla Rast nga D: C#-50, F#-50 (cent).");
    // Rast lowers its third and seventh steps by a quarter tone. From D these are F# and C#, so
    // index 6 holds -50.
    EXPECT_EQ(s.window().engine()->scaleCents[6], -50);
    auto* panel = road.find<synth_panels::MicrotuningPanel>("synthMicrotuner");
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(road.find("synthScaleDelete")->isVisible()); // a built-in scale
    road.page->grab();                                        // lay out before the screenshot's crop
    testing::saveScreenshot(*road.page, "synth", "microtuner-rast-d");

    tapKey(road, "synthScaleNote2"); // quarter mode: D goes down a quarter tone
    EXPECT_EQ(s.window().play().scaleCents[2], -50);
    // After the edit the scale matches none in the list, so the box has no choice and shows its
    // placeholder.
    EXPECT_EQ(road.find<QComboBox>("synthScale")->currentIndex(), -1);
    EXPECT_EQ(road.find<QComboBox>("synthScale")->placeholderText(), "E jotja");

    road.click("synthMicroModeCent");
    // In cent mode a tap selects the key for the row of controls below instead of lowering it; the
    // slider and buttons then act on A.
    tapKey(road, "synthScaleNote9");
    EXPECT_TRUE(road.find("synthMicroCentRow")->isVisible());
    EXPECT_EQ(road.find<QLabel>("synthMicroNote")->text(), "A");
    auto* slider = road.find<QSlider>("synthMicroSlider");
    slider->setSliderDown(true); // dragged: heard at once, and the page waits with its rebuild
    slider->setValue(90);
    road.settle();
    EXPECT_EQ(road.find<QSlider>("synthMicroSlider"), slider);
    EXPECT_EQ(s.window().play().scaleCents[9], 90);
    EXPECT_EQ(s.window().engine()->scaleCents[9], 90);
    slider->setSliderDown(false);
    road.settle();
    road.click("synthMicroKomaUp");
    EXPECT_EQ(s.window().play().scaleCents[9], 100);
    EXPECT_EQ(road.find<QLabel>("synthMicroValue")->text(), "+100 c");
    testing::saveScreenshot(*road.find("synthMicrotuner"), "synth", "microtuner-cent");
    road.click("synthMicroReset");
    EXPECT_EQ(s.window().play().scaleCents[9], 0);
    EXPECT_EQ(road.find<QLabel>("synthMicroValue")->text(), "0 c");

    road.click("microScalaScan");
    EXPECT_TRUE(s.window().play().scaleScan);
    EXPECT_EQ(s.window().play().scaleName, "Equal");
    // The two scans exclude each other: turning this one on turns the first off.
    road.click("microTercaScan");
    EXPECT_FALSE(s.window().play().scaleScan);
    EXPECT_TRUE(s.window().play().harmonyScaleScan);
}

TEST(SynthPage, AVoiceAddedInTheHarmonyDialogIsPutToUse)
{
    SynthRoad road;
    ASSERT_NE(road.page, nullptr);
    bool shown = false;
    testing::onNextDialog("harmonyDialog", [&](QDialog& dialog) {
        shown = true;
        // Clicks by name inside the dialog, looking the button up each time, and then processes
        // events a few times so that a redraw caused by the click is over before the next lookup.
        const auto clickIn = [&](const char* key) {
            auto* button = dialog.findChild<QAbstractButton*>(key);
            ASSERT_NE(button, nullptr) << key;
            QTest::mouseClick(button, Qt::LeftButton);
            for (int i = 0; i < 3; ++i)
                QApplication::processEvents();
        };
        clickIn("harmonyAdd");
        auto* interval = dialog.findChild<QLabel*>("harmonyInterval0");
        ASSERT_NE(interval, nullptr);
        EXPECT_EQ(interval->text(), "tercë poshtë");
        clickIn("harmonyIso");
        auto* example = dialog.findChild<QLabel*>("harmonyExample");
        ASSERT_NE(example, nullptr);
        // The new voice lies two scale steps down, -2, which takes C4 past B3 to A3: a third
        // below. The iso adds C3, an octave under the note played.
        EXPECT_EQ(example->text(), QString::fromUtf8("Shembull: C4 → A3 · iso C3"));
        auto* name = dialog.findChild<QLineEdit*>("harmonyName");
        ASSERT_NE(name, nullptr);
        name->clear();
        QTest::keyClicks(name, "Dasma");
        testing::saveScreenshot(dialog, "synth", "harmony-dialog");
        clickIn("harmonyUse");
    });
    road.click("synthHarmonyEdit");
    EXPECT_TRUE(shown);
    const auto& harmony = road.page->state().window().play().harmony;
    EXPECT_EQ(harmony.name, "Dasma");
    ASSERT_EQ(harmony.voices.size(), 1U);
    EXPECT_EQ(harmony.voices.front().steps, -2);
    EXPECT_TRUE(harmony.iso);
}

// A part strip's dialogs from the home screen: voices and glide used and closed, the tune steps at the range's end,
// the ADSR rows back to the original, and a card of the patch picker put on the part.
TEST(SynthPage, APartStripOpensItsDialogsAndThePatchPicker)
{
    SynthRoad road;
    auto& s = road.playingFirstSound();
    road.click("synthPartFx0");
    testing::saveScreenshot(*road.page, "synth", "part-strip-expanded");

    // The dialog holds the sound designer's voices and glide editor, whose sliders move on a fine scale and which
    // redraws itself after every change it reports.
    const auto settle = [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    };
    // Takes a glide on the 0 to 127 scale and sets the matching position on the slider's finer
    // one. With a maximum of 1270, for example, 116 becomes 1160. Rounding gives the nearest step.
    const auto setGlide = [&settle](QDialog& d, int value) {
        auto* glide = d.findChild<QSlider*>("voiceGlide");
        ASSERT_NE(glide, nullptr);
        glide->setValue(static_cast<int>(std::lround(value / 127.0 * glide->maximum())));
        settle();
    };
    testing::onNextDialog("synthVoiceDialog", [&](QDialog& d) {
        setGlide(d, 116);
        EXPECT_EQ(d.findChild<QLabel*>("voiceGlideValue")->text(), "1.01 s");
        testing::saveScreenshot(d, "synth", "voice-glide");
        QTest::mouseClick(d.findChild<QAbstractButton*>("voiceCancel"), Qt::LeftButton);
    });
    road.click("synthPartVoice0");
    EXPECT_EQ(s.window().play().parts[0].voice.glide, 0); // "Mbyll" after a move changes nothing
    testing::onNextDialog("synthVoiceDialog", [&](QDialog& d) {
        auto* presets = d.findChild<QComboBox*>("voicePreset");
        ASSERT_NE(presets, nullptr);
        const int solo = presets->findData("f|Solo Legato");
        ASSERT_GE(solo, 0);
        presets->setCurrentIndex(solo);
        Q_EMIT presets->activated(solo);
        settle();
        EXPECT_EQ(d.findChild<QLabel*>("voiceGlideValue")->text(), "90 ms");
        EXPECT_EQ(d.findChild<QLineEdit*>("voiceSaveName")->text(), "Solo Legato");
        // Moved after the preset was chosen: mono and legato must come from the preset and the
        // glide of 64 from the slider, all put on the part by the OK button.
        setGlide(d, 64);
        QTest::mouseClick(d.findChild<QAbstractButton*>("voiceOk"), Qt::LeftButton);
    });
    road.click("synthPartVoice0");
    EXPECT_EQ(s.window().play().parts[0].voice.glide, 64);
    EXPECT_TRUE(s.window().play().parts[0].voice.mono && s.window().play().parts[0].voice.legato);

    testing::onNextDialog("synthTuneDialog", [&s](QDialog& d) {
        const auto tap = [&d](const char* key) {
            QTest::mouseClick(d.findChild<QAbstractButton*>(key), Qt::LeftButton);
        };
        // Ten steps of 10 reach the end of the range, so the single step up that follows must
        // leave 100 as it is. After the reset, one step of 10 up and one of 1 down give 9.
        for (int i = 0; i < 10; ++i)
            tap("tuneP10");
        tap("synthPartTuneUp0");
        // Unlike the voice dialog, this one changes the part while it is still open.
        EXPECT_EQ(s.window().play().parts[0].fine, 100);
        EXPECT_EQ(d.findChild<QLabel*>("tuneValue")->text(), "+100 cent");
        EXPECT_EQ(d.findChild<QSlider*>("tuneSlider")->value(), 100);
        tap("tuneReset");
        tap("tuneP10");
        tap("synthPartTuneDown0");
        EXPECT_EQ(d.findChild<QLabel*>("tuneValue")->text(), "+9 cent");
        testing::saveScreenshot(d, "synth", "tune");
        tap("tuneClose");
    });
    road.click("synthPartTune0");
    EXPECT_EQ(s.window().play().parts[0].fine, 9);
    EXPECT_DOUBLE_EQ(s.window().engine()->parts[0].tuneCents, 9);
    EXPECT_EQ(road.find<QAbstractButton>("synthPartTune0")->text(), "+9c");

    // What the renderer holds for the four controllers at 64: "Origjinali" must bring it back there.
    const auto envelope = [&s] {
        const auto& channel = s.window().engine()->parts[0];
        return std::array{channel.attackTime, channel.decayTime, channel.sustainLevel, channel.releaseTime};
    };
    const auto original = envelope();
    testing::onNextDialog("synthAdsrDialog", [&s, &envelope, &original](QDialog& d) {
        auto* attack = d.findChild<QSlider*>("adsr73_0");
        ASSERT_NE(attack, nullptr);
        attack->setValue(96);
        d.findChild<QSlider*>("adsr79_0")->setValue(32);
        // Both labels are relative to the original at 64: 32 is half of it and reads "50%", while
        // 96 reads "× 4.0".
        EXPECT_EQ(d.findChild<QLabel*>("adsr73_0Value")->text(), "× 4.0");
        EXPECT_EQ(d.findChild<QLabel*>("adsr79_0Value")->text(), "50%");
        EXPECT_EQ(s.window().play().parts[0].controller(73), 96);
        testing::saveScreenshot(d, "synth", "adsr");
        EXPECT_NE(envelope(), original);
        QTest::mouseClick(d.findChild<QAbstractButton*>("adsrReset"), Qt::LeftButton);
        EXPECT_EQ(envelope(), original);
        for (int c : {73, 75, 79, 72})
            EXPECT_EQ(s.window().play().parts[0].controller(c), 64) << c;
        EXPECT_EQ(d.findChild<QLabel*>("adsr79_0Value")->text(), "origjinal");
        QTest::mouseClick(d.findChild<QAbstractButton*>("adsrClose"), Qt::LeftButton);
    });
    road.click("synthPartAdsr0");
    EXPECT_FALSE(s.partStrips().envelopeChanged(0));

    // The card's name is built from the sound on the part now, before the pick further down
    // replaces it.
    const std::string current = "pick_" + s.partSound(0)->libraryKey();
    testing::onNextDialog("synthPatchPicker", [&current](QDialog& d) {
        auto* all = d.findChild<QAbstractButton*>("pickTab_all");
        ASSERT_NE(all, nullptr);
        EXPECT_TRUE(all->isChecked()); // no designed tones: the first tab is all sounds
        EXPECT_NE(d.findChild<QWidget*>(current.c_str()), nullptr);
        testing::saveScreenshot(d, "synth", "patch-picker");
        QTest::mouseClick(d.findChild<QAbstractButton*>("pickTab_fav"), Qt::LeftButton);
        QApplication::processEvents();
        auto* empty = d.findChild<QLabel*>("pickEmpty");
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->text(), "Asnjë tingull.");
        // Back to all sounds before the search, as the favourites tab was just seen to be empty.
        QTest::mouseClick(d.findChild<QAbstractButton*>("pickTab_all"), Qt::LeftButton);
        QTest::keyClicks(d.findChild<QLineEdit*>("pickSearch"), "violin");
        QApplication::processEvents();
        auto* violin = d.findChild<QAbstractButton*>("pick_TimGM6mb.sf2|0|40");
        ASSERT_NE(violin, nullptr);
        QTest::mouseClick(violin, Qt::LeftButton);
    });
    road.click("synthPartPick0");
    ASSERT_TRUE(s.partSound(0));
    EXPECT_EQ(s.partSound(0)->libraryKey(), "TimGM6mb.sf2|0|40");
    EXPECT_EQ(road.find<QLabel>("synthPartName0")->text().toStdString(), s.partSound(0)->name);
}

// Long work on a real worker: the overlay shows its text, its steps and Cancel, in both languages, and Cancel stops
// the work at its next checkpoint.
TEST(SynthPage, TheBusyOverlayShowsTheStepsAndItsCancelStopsTheWork)
{
    testing::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    devices::setAudioEnvironment({&fx.uiThread, &wave});
    shell::ThreadTaskRunner runner(fx.uiThread);
    // The fixture's own services, except that the threaded runner takes the place of its task
    // runner.
    shell::PageContext context{fx.fileDialogs, fx.interaction, runner,           fx.uiThread,
                               fx.settings,    fx.translator,  fx.context.modes, fx.context.log};
    {
        shell::HomeScreen home(context);
        registerSynthPage(home, [] {
            SynthScreenServices s;
            s.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
            return s;
        });
        home.resize(1500, 900);
        home.show();
        QTest::mouseClick(home.findChild<QAbstractButton*>("page:synth"), Qt::LeftButton);
        auto* page = dynamic_cast<SynthPage*>(home.pageWidget("synth"));
        ASSERT_NE(page, nullptr);
        auto& s = page->state();
        // Handles Qt's events and then what the worker has posted to the fake UI thread. It
        // returns true so that it can stand first in a wait condition and run at each try.
        const auto pump = [&] {
            QApplication::processEvents();
            fx.uiThread.runPending();
            return true;
        };
        // Written by the worker and read by the test's thread, hence atomic.
        std::atomic<bool> stopped{false};
        s.window().runWithBusyOverlay(
            {"Po paketohet performanca..."},
            synth_window::SynthWindow::BusyWork(
                [&](const synth_window::SynthWindow::BusyJob& job) -> synth_window::SynthWindow::BusyApply {
                    job.step(2, 5, "GM.sf2");
                    // Keeps the job running until Cancel is pressed, so the overlay can be
                    // examined at leisure. The short sleep keeps the loop from taking a whole
                    // core.
                    while (!job.cancelled())
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    stopped = true;
                    // The job is cancelled by now, so the work ends at this call and "u krye" is
                    // not reported; the status line reads "Cancelled." instead.
                    job.stopIfCancelled();
                    return synth_window::SynthWindow::busyReport({"u krye"});
                }),
            true);
        auto* overlay = home.findChild<QWidget*>("synthBusy");
        auto* bar = home.findChild<QProgressBar*>("synthBusyProgress");
        auto* cancel = home.findChild<QPushButton*>("synthBusyCancel");
        ASSERT_TRUE(overlay && bar && cancel);
        // The maximum turns to 5 once the worker's step(2, 5, ...) has come across to the UI
        // thread, so the value of 2 can be checked after it.
        BROVANE_WAIT_UNTIL(pump() && bar->maximum() == 5, 10'000);
        EXPECT_TRUE(overlay->isVisible());
        EXPECT_EQ(bar->value(), 2);
        EXPECT_TRUE(cancel->isVisible());
        EXPECT_EQ(home.findChild<QLabel*>("synthBusyText")->text().toStdString(), "Po paketohet performanca...");
        EXPECT_EQ(cancel->text().toStdString(), "Anulo");
        testing::saveScreenshot(*page, "synth", "busy");
        fx.translator.setLanguage("en");
        pump();
        EXPECT_EQ(cancel->text().toStdString(), "Cancel");
        testing::saveScreenshot(*page, "synth", "busy-en");

        QTest::mouseClick(cancel, Qt::LeftButton);
        BROVANE_WAIT_UNTIL(pump() && !overlay->isVisible(), 10'000);
        EXPECT_TRUE(stopped);
        EXPECT_FALSE(s.window().busy());
        EXPECT_EQ(s.statusLine(), "Cancelled.");
    }
    // The worker must be finished before the locals it refers to, and the audio environment, go
    // away.
    runner.waitForAll();
    devices::setAudioEnvironment({});
}

} // namespace
} // namespace brovane::synth_screen
