// From the home screen to the synth page: the ISO PADS dialog from the keyboard panel, and the live page's layer
// strip, side column, shortcut bar and MIKROTUNER dialog over the page's state in a bare window.
#include "app/players/ui/midi_analyzer_dialog.h"
#include "app/shell/app_settings.h"
#include "app/shell/ui/home_screen.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_screen/ui/iso_pads_dialog.h"
#include "app/synth_screen/ui/live_shortcut_bar.h"
#include "app/synth_screen/ui/live_side_column.h"
#include "app/synth_screen/ui/synth_page.h"

#include "app/devices/tests/audio_fakes.h"
#include "testing/qt/next_popup.h"
#include "testing/qt/screenshots.h"
#include "testing/qt/wait.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::synth_screen {
namespace {

namespace bt = brovane::testing;

// Plays the live controls as a user would and checks that the widgets, the shared SynthScreenState
// and the stored settings agree. SetUp opens the synth page on a fake audio output before each
// test; the tests then click widgets found by object name or change the state directly, and call
// settle() so that the redraw has happened before they look. Dialogs are handled by callbacks
// registered before the click that opens them, and a flag set inside shows that the callback ran.
// One test puts the strip, the side column and the bar in a window of their own over the page's
// state.
struct LiveControlsRoad : ::testing::Test {
    bt::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    // A pointer, so that the home screen is built in SetUp after the audio environment is set and
    // can be destroyed by TearDown.
    std::unique_ptr<shell::HomeScreen> home;
    SynthPage* page = nullptr;
    // Counts requests for the analyser; the scripted service counts and opens nothing.
    int analyzersOpened = 0;

    void SetUp() override
    {
        devices::setAudioEnvironment({&fx.uiThread, &wave});
        home = std::make_unique<shell::HomeScreen>(fx.context);
        registerSynthPage(*home, [this] {
            SynthScreenServices s;
            s.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
            s.showMidiAnalyzer = [this] { ++analyzersOpened; };
            return s;
        });
        home->resize(1500, 900);
        home->show();
        auto* pageButton = home->findChild<QAbstractButton*>("page:synth");
        ASSERT_NE(pageButton, nullptr);
        QTest::mouseClick(pageButton, Qt::LeftButton);
        settle();
        page = dynamic_cast<SynthPage*>(home->pageWidget("synth"));
        ASSERT_NE(page, nullptr);
    }
    // The home screen goes while the context and the fake output it was set up with still exist.
    void TearDown() override { home.reset(); }
    // Alternates Qt's events with the fake UI thread, as each can queue work for the other. Four
    // rounds are run whether or not anything is left.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QApplication::processEvents();
            fx.uiThread.runPending();
        }
    }
    // The default type is a button, so a label, slider or plain widget has to be asked for with
    // its own type or the result is null.
    template <typename T = QAbstractButton> T* find(QWidget& in, const char* key) { return in.findChild<T*>(key); }
    template <typename T = QAbstractButton> T* onPage(const char* key) { return home->findChild<T*>(key); }
    // Presses the centre of the button. A failed assertion leaves click() but not the test.
    void click(const char* key)
    {
        auto* button = onPage(key);
        ASSERT_NE(button, nullptr) << key;
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    // Loads the settings file afresh instead of asking the settings in memory, so it shows what
    // was really written.
    bool storedHideTop() { return shell::AppSettings::load(fx.settings.file()).getBool("synthHideTop"); }
};

TEST_F(LiveControlsRoad, TheMidiLightFollowsWhatArrivesAndItsTapOpensTheAnalyser)
{
    SynthScreenState& s = page->state();
    // The title bar's light as shown now: a change rebuilds the bar.
    const auto light = [this]() -> players::MidiActivityLight* {
        auto* bar = onPage<QWidget>("synthTitleBar");
        if (bar == nullptr)
            return nullptr;
        // Several lights can carry the same name, so the visible one is taken.
        for (auto* shown : home->findChildren<players::MidiActivityLight*>("midiLights"))
            if (shown->isVisible())
                return shown;
        return nullptr;
    };
    // A missing light counts as not lit, so a dark result alone does not prove that the light is
    // there; the LED lookups do.
    const auto lit = [&] { return light() != nullptr && light()->lit(); };
    const auto breathShown = [&] {
        return light() != nullptr && light()->findChild<QWidget*>("breathLed")->isVisible();
    };
    ASSERT_NE(light(), nullptr);
    EXPECT_FALSE(lit());
    // The LED's object name changes with its state, midiLedOff or midiLedOn.
    auto* dark = light()->findChild<QWidget*>("midiLedOff");
    ASSERT_NE(dark, nullptr);
    EXPECT_EQ(dark->toolTip(), "Analizuesi MIDI: çfarë pajisjesh sheh sistemi dhe çfarë dërgon secila");
    EXPECT_FALSE(breathShown());

    // A note from the pilot lights it at once; it goes dark again once nothing more comes. A message the intake
    // drops (a data byte above 127) is no activity.
    s.handleMidiInput({0x90, 60, 200});
    EXPECT_FALSE(lit());
    s.handleMidiInput({0x90, 60, 100});
    EXPECT_TRUE(lit());
    EXPECT_NE(light()->findChild<QWidget*>("midiLedOn"), nullptr);
    // The note-off is a message too, so the test waits for the light to go out instead of
    // expecting it at once.
    s.handleMidiInput({0x80, 60, 0});
    BROVANE_WAIT_UNTIL(!lit(), 2000);
    EXPECT_NE(light()->findChild<QWidget*>("midiLedOff"), nullptr);

    // A breath controller's level shows beside it, with the message that brings it.
    fx.settings.set("synthControllers", shell::Json::parse(R"({"source":"cc2","breath":{"volume":80}})"));
    s.window().setEngineOn(true);
    settle();
    // Turning the engine on does not show the level yet; it takes a first message.
    ASSERT_FALSE(breathShown());
    s.handleMidiInput({0xB0, 2, 64});
    // There is no settle() in between: the level must show as soon as the message is handled.
    ASSERT_TRUE(breathShown());
    EXPECT_TRUE(lit());
    // The level is a percentage of 127: 64 / 127 is 50.4 and shows as 50, and 127 gives 100.
    EXPECT_EQ(light()->findChild<QProgressBar*>("breathLed")->value(), 50);
    s.handleMidiInput({0xB0, 2, 127});
    EXPECT_EQ(light()->findChild<QProgressBar*>("breathLed")->value(), 100);

    QTest::mouseClick(light(), Qt::LeftButton, {}, QPoint(5, 5));
    BROVANE_WAIT_UNTIL(analyzersOpened == 1, 5000);

    // The slim bar of the live view carries it too.
    s.toggleLiveMode();
    settle();
    s.toggleTopBarHidden();
    settle();
    auto* slim = onPage<QWidget>("synthSlimBar");
    ASSERT_NE(slim, nullptr);
    // Searched below the slim bar, because light() gives null when the title bar is gone.
    auto* slimLight = slim->findChild<players::MidiActivityLight*>("midiLights");
    ASSERT_NE(slimLight, nullptr);
    QTest::mouseClick(slimLight, Qt::LeftButton, {}, QPoint(5, 5));
    BROVANE_WAIT_UNTIL(analyzersOpened == 2, 5000);
}

TEST_F(LiveControlsRoad, TheIsoPadsDialogHoldsPadsAndKeepsThePitchAtTheOctaveEnds)
{
    SynthScreenState& s = page->state();
    auto* toggle = home->findChild<QAbstractButton*>("isoPadToggle");
    ASSERT_NE(toggle, nullptr);
    // The button is a toggle, so it is pressed only when the panel is closed; a press on an open
    // panel would close it.
    if (!s.isoPads().panelOpen())
        QTest::mouseClick(toggle, Qt::LeftButton);
    settle();
    auto* open = home->findChild<QAbstractButton*>("synthIsoPadsOpen");
    ASSERT_NE(open, nullptr);

    // The expectations in the callback count for nothing if the dialog never opens, so this flag
    // is checked at the end.
    bool seen = false;
    bt::onNextDialog("isoPadsDialog", [&](QDialog& dialog) {
        seen = true;
        // The clear button exists only while a pad is held: absent here, present after two
        // presses, gone again after clearing.
        EXPECT_EQ(find(dialog, "isoBigClear"), nullptr);
        // The twelve pads span one octave, 48 to 59.
        EXPECT_EQ(s.isoPads().noteFor(0), 48);
        EXPECT_EQ(s.isoPads().noteFor(11), 59);
        QTest::mouseClick(find(dialog, "isoBigPad0"), Qt::LeftButton);
        settle();
        QTest::mouseClick(find(dialog, "isoBigPad7"), Qt::LeftButton);
        settle();
        EXPECT_EQ(s.isoPads().held(), (std::set<int>{0, 7}));
        ASSERT_NE(find(dialog, "isoBigClear"), nullptr);
        EXPECT_EQ(find(dialog, "isoBigPad0")->text(), "C\nISO");
        bt::saveScreenshot(dialog, "synth", "live-iso-pads");

        // Five presses run past the top. Pad 11 goes from 59 to 107, which is 48 semitones or four
        // octaves, so the start was octave 3 and the fifth press changes nothing.
        for (int i = 0; i < 5; ++i) {
            QTest::mouseClick(find(dialog, "isoBigOctUp"), Qt::LeftButton);
            settle();
        }
        EXPECT_EQ(s.isoPads().octave(), 7);
        EXPECT_EQ(s.isoPads().noteFor(11), 107);
        EXPECT_EQ(find<QLabel>(dialog, "isoBigOct")->text(), "7");
        // Eight presses from octave 7 are one more than it takes to reach 0, so the last one has
        // no effect.
        for (int i = 0; i < 8; ++i) {
            QTest::mouseClick(find(dialog, "isoBigOctDown"), Qt::LeftButton);
            settle();
        }
        EXPECT_EQ(s.isoPads().octave(), 0);
        EXPECT_EQ(s.isoPads().held().size(), 2U); // re-sounded, still held

        QTest::mouseClick(find(dialog, "isoBigClear"), Qt::LeftButton);
        settle();
        EXPECT_TRUE(s.isoPads().held().empty());
        EXPECT_EQ(find(dialog, "isoBigClear"), nullptr);
        // Closing from inside the callback lets the click that opened the dialog return.
        QTest::mouseClick(find(dialog, "isoBigClose"), Qt::LeftButton);
    });
    QTest::mouseClick(open, Qt::LeftButton);
    settle();
    EXPECT_TRUE(seen);
}

// Runs the three widgets outside the page, so that their own behaviour is checked without the page
// around them. They share one state: a step in the side column has to show in the bar as well.
TEST_F(LiveControlsRoad, TheSideColumnLayersAndBarFollowTheWindow)
{
    SynthScreenState& s = page->state();
    QWidget bare;
    auto* column = new QVBoxLayout(&bare);
    auto* strip = new LiveLayerStrip(s.liveControls(), s.keyboard(), &bare);
    bool isoPadsAsked = false;
    // The request for the pads dialog is replaced by a flag, so pressing the button below opens
    // nothing.
    auto* side = new LiveSideColumn(s.liveControls(), s.keyboard(), s.isoPads(),
                                    liveSideActionsOf(s, [&] { isoPadsAsked = true; }), &bare);
    auto* bar = new LiveShortcutBar(s.liveControls(), &bare);
    column->addWidget(strip);
    column->addWidget(side, 1);
    column->addWidget(bar);
    bare.resize(1100, 900);
    bare.show();
    settle();

    // Layers: the add button goes at 12 Uppers.
    ASSERT_NE(find(bare, "liveLayersUp"), nullptr);
    s.keyboard().setUppersInUse(12);
    settle();
    EXPECT_EQ(find(bare, "liveLayersUp"), nullptr);
    // Layers are numbered from 0, so the twelfth Upper is liveLayer11.
    ASSERT_NE(find(bare, "liveLayer11"), nullptr);
    s.keyboard().setUppersInUse(3);
    settle();
    QTest::mouseClick(find(bare, "liveLayer2"), Qt::LeftButton);
    settle();
    EXPECT_EQ(s.currentPart(), 2);

    // Steppers stop at their ends.
    for (int i = 0; i < 14; ++i)
        QTest::mouseClick(find(bare, "liveTransposeUp"), Qt::LeftButton);
    settle();
    EXPECT_EQ(find<QLabel>(bare, "liveTransposeValue")->text(), "+12");
    EXPECT_EQ(find<QLabel>(bare, "barTransValue")->text(), "+12");
    for (int i = 0; i < 5; ++i)
        QTest::mouseClick(find(bare, "liveOctaveDown"), Qt::LeftButton);
    settle();
    EXPECT_EQ(find<QLabel>(bare, "liveOctaveValue")->text(), "-3");

    // The up button at +12: nothing changes, nothing is redrawn.
    auto* up = find<QWidget>(bare, "barTransUp");
    auto* down = find<QWidget>(bare, "barTransDown");
    // Counts the bar's redraws, so that a press without effect can be told from one that redraws
    // the same value.
    const int refreshes = bar->refreshes();
    QTest::mousePress(up, Qt::LeftButton);
    QTest::mouseRelease(up, Qt::LeftButton);
    settle();
    EXPECT_EQ(bar->refreshes(), refreshes);
    EXPECT_EQ(s.window().play().transposeSemitones, 12);

    // Both held: 0 at the second press, releases leave it.
    QTest::mousePress(down, Qt::LeftButton);
    QTest::mousePress(up, Qt::LeftButton);
    settle();
    // Zero shows as two digits without a sign; other values carry one, as in "+5" and "-7".
    EXPECT_EQ(find<QLabel>(bare, "barTransValue")->text(), "00");
    QTest::mouseRelease(down, Qt::LeftButton);
    QTest::mouseRelease(up, Qt::LeftButton);
    settle();
    EXPECT_EQ(s.window().play().transposeSemitones, 0);

    // A press that ends with the window deactivated never steps.
    QTest::mousePress(up, Qt::LeftButton);
    // The event is sent straight to the window, so the test does not depend on the desktop really
    // moving the focus.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&bare, &deactivate);
    QTest::mouseRelease(up, Qt::LeftButton);
    settle();
    EXPECT_EQ(s.window().play().transposeSemitones, 0);
    // The interrupted press must not stay counted as held, or a later press of the other button
    // could pass for both held.
    EXPECT_EQ(s.liveControls().transposeKeysDown(), 0);
    for (const auto& [value, shown] : std::vector<std::pair<int, QString>>{{5, "+5"}, {-7, "-7"}}) {
        s.liveControls().setTranspose(value);
        // Read without settle(): the label has to change within setTranspose itself.
        EXPECT_EQ(find<QLabel>(bare, "barTransValue")->text(), shown);
    }

    // Held iso pads: the count and the level card.
    EXPECT_EQ(find(bare, "liveIsoPads")->text(), "ISO PADS");
    // The card is in the tree from the start and is merely hidden, so visibility is checked and
    // not presence.
    EXPECT_FALSE(find<QWidget>(bare, "liveIsoPadVolCard")->isVisible());
    s.isoPads().toggle(0);
    s.isoPads().toggle(4);
    settle();
    EXPECT_EQ(find(bare, "liveIsoPads")->text(), "ISO PADS · 2");
    EXPECT_TRUE(find<QWidget>(bare, "liveIsoPadVolCard")->isVisible());
    QTest::mouseClick(find(bare, "liveIsoPads"), Qt::LeftButton);
    EXPECT_TRUE(isoPadsAsked);

    // Two microtuned pitch classes: SCALA counts them, the MIKROTUNER button names the scale.
    s.tuning().setScaleOffset(4, -50);
    s.tuning().setScaleOffset(11, -50);
    settle();
    EXPECT_EQ(find(bare, "barScala")->text().toStdString(), "SCALA  2");
    EXPECT_EQ(find(bare, "liveMicroTuner")->text().toStdString(), "MIKROTUNER · " + s.window().play().scaleName);
    s.liveControls().setTercaHold(true);
    settle();
    // The button's state is read from its "lit" property.
    EXPECT_TRUE(find(bare, "barTercaHold")->property("lit").toBool());
    bt::saveScreenshot(bare, "synth", "live-side-column-and-bar");

    bool seen = false;
    bt::onNextDialog("microTunerDialog", [&](QDialog& dialog) {
        seen = true;
        // The dialog has to carry the control for pitch class 4, one of the two changed above.
        EXPECT_NE(dialog.findChild<QWidget*>("synthScaleNote4"), nullptr);
        bt::saveScreenshot(dialog, "synth", "live-microtuner");
        QTest::mouseClick(find(dialog, "microTunerClose"), Qt::LeftButton);
    });
    QTest::mouseClick(find(bare, "liveMicroTuner"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(seen);
}

// Checks that the live page itself holds the same pieces and that its buttons open the real
// dialogs, where the previous test had a flag in place of the pads dialog.
TEST_F(LiveControlsRoad, TheLivePageCarriesTheLayersTheSideColumnAndTheBar)
{
    SynthScreenState& s = page->state();
    auto* live = home->findChild<QAbstractButton*>("synthLive");
    ASSERT_NE(live, nullptr);
    QTest::mouseClick(live, Qt::LeftButton);
    settle();
    ASSERT_TRUE(s.liveMode());
    for (const char* key : {"liveLayers", "liveSide", "liveShortcuts", "liveLayer0", "barTransUp"})
        ASSERT_NE(home->findChild<QWidget*>(key), nullptr) << key;
    bt::saveScreenshot(*page, "synth", "live-page-controls");

    bool padsSeen = false;
    bt::onNextDialog("isoPadsDialog", [&](QDialog& dialog) {
        padsSeen = true;
        QTest::mouseClick(find(dialog, "isoBigPad9"), Qt::LeftButton);
        settle();
        QTest::mouseClick(find(dialog, "isoBigClose"), Qt::LeftButton);
    });
    QTest::mouseClick(home->findChild<QAbstractButton*>("liveIsoPads"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(padsSeen);
    EXPECT_EQ(s.isoPads().held(), std::set<int>{9}); // the drone goes on after the dialog closed
    // The count on the button comes from the held pads, so the one pad pressed in the dialog shows
    // as 1.
    EXPECT_EQ(home->findChild<QAbstractButton*>("liveIsoPads")->text(), "ISO PADS · 1");

    bool tunerSeen = false;
    bt::onNextDialog("microTunerDialog", [&](QDialog& dialog) {
        tunerSeen = true;
        QTest::mouseClick(find(dialog, "microTunerClose"), Qt::LeftButton);
    });
    // The bar's SCALA button leads to the same dialog as the MIKROTUNER button of the side column.
    QTest::mouseClick(home->findChild<QAbstractButton*>("barScala"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(tunerSeen);
}

TEST_F(LiveControlsRoad, InTheLiveViewTheTopBarGivesWayToASlimBarAndComesBack)
{
    SynthScreenState& s = page->state();
    EXPECT_EQ(onPage("synthTopHide"), nullptr); // the edit view keeps its bar
    click("synthLive");
    ASSERT_TRUE(s.liveMode());
    auto* hide = onPage("synthTopHide");
    ASSERT_NE(hide, nullptr);
    EXPECT_EQ(hide->toolTip(), "Fshih shiritin e funksioneve (më shumë vend për Live Play)");

    click("synthTopHide");
    EXPECT_TRUE(storedHideTop());
    // The full bar's controls must be out of the widget tree, not hidden: findChild would still
    // find hidden ones.
    for (const char* key : {"synthTitleBar", "synthTopHide", "synthPower", "synthLive", "synthPanic", "synthMasterPot",
                            "synthFx", "synthSettings", "synthHarmonyPad", "synthState"})
        EXPECT_EQ(onPage<QWidget>(key), nullptr) << key;
    auto* slim = onPage<QWidget>("synthSlimBar");
    ASSERT_NE(slim, nullptr);
    EXPECT_EQ(slim->height(), 28);
    EXPECT_EQ(onPage<QLabel>("synthSlimSetName")->text(), "SET: Set i ri (pa ruajtur)");
    EXPECT_NE(slim->findChild<QWidget*>("midiLights"), nullptr);
    ASSERT_NE(onPage("synthTopShow"), nullptr);
    EXPECT_EQ(onPage("synthTopShow")->text(), "Shfaq shiritin e funksioneve");
    auto* panic = onPage("synthPanicSlim");
    ASSERT_NE(panic, nullptr);
    EXPECT_EQ(panic->toolTip(), "Panic: ndal të gjitha notat");
    EXPECT_FALSE(panic->isEnabled()); // the synth is off
    s.window().setEngineOn(true);
    settle();
    ASSERT_TRUE(onPage("synthPanicSlim")->isEnabled());
    // Sustain is switched on so that panic has something visible to undo.
    s.keyboard().setSustain(true);
    click("synthPanicSlim");
    EXPECT_FALSE(s.keyboard().sustainOn());
    EXPECT_EQ(onPage<QLabel>("synthNote")->text(), "Të gjitha notat u ndalën.");
    bt::saveScreenshot(*home, "synth", "live-slim-bar");

    // The edit view always has the full bar, whatever is stored.
    s.toggleLiveMode();
    settle();
    EXPECT_EQ(onPage<QWidget>("synthSlimBar"), nullptr);
    EXPECT_NE(onPage<QWidget>("synthTitleBar"), nullptr);
    EXPECT_EQ(onPage("synthTopHide"), nullptr);
    // Leaving the live view brings the full bar back without touching the stored choice, so the
    // next click on Live shows the slim bar at once.
    EXPECT_TRUE(storedHideTop());
    click("synthLive");
    ASSERT_NE(onPage<QWidget>("synthSlimBar"), nullptr);

    click("synthTopShow");
    // Showing the bar again clears the stored choice as well, so it holds beyond this view.
    EXPECT_FALSE(storedHideTop());
    EXPECT_EQ(onPage<QWidget>("synthSlimBar"), nullptr);
    for (const char* key : {"synthTitleBar", "synthTopHide", "synthPower", "synthLive", "synthPanic"})
        EXPECT_NE(onPage<QWidget>(key), nullptr) << key;
}

// Moves the two volume sliders in turn and expects the other slider, both labels, the play state
// and the engine to follow, with the page's render count unchanged.
TEST_F(LiveControlsRoad, AMovedVolumeShowsInPlaceWithoutARebuildAndReachesTheRenderer)
{
    SynthScreenState& s = page->state();
    s.window().setEngineOn(true);
    click("synthLive");
    auto* card = onPage<QSlider>("liveVolume");
    auto* top = onPage<QSlider>("synthMasterPot");
    ASSERT_NE(card, nullptr);
    ASSERT_NE(top, nullptr);
    // Taken after the live page was built, so that the count covers the slider moves alone.
    const int renders = page->renders();

    struct Step {
        QSlider* moved;
        int value;
    };
    // The moved slider changes from step to step, so the value is seen to travel both ways; 0
    // covers the lower end.
    for (const Step& step : {Step{card, 35}, Step{top, 80}, Step{card, 0}}) {
        step.moved->setValue(step.value);
        settle();
        const QString percent = QString::number(step.value) + "%";
        // The sliders work in percent and the state in fractions: 35 becomes 0.35, in the play
        // state and in the engine alike.
        EXPECT_DOUBLE_EQ(s.window().play().masterVolume, step.value / 100.0);
        EXPECT_DOUBLE_EQ(s.window().engine()->masterVolume, step.value / 100.0);
        EXPECT_EQ(card->value(), step.value);
        EXPECT_EQ(top->value(), step.value);
        EXPECT_EQ(onPage<QLabel>("liveVolumeValue")->text(), percent);
        EXPECT_EQ(onPage<QLabel>("synthMasterPotValue")->text(), percent);
    }
    EXPECT_EQ(page->renders(), renders);

    // A rebuilt bar starts from the level that was left.
    s.toggleLiveMode();
    settle();
    // The last step left the level at 0, and the bar is looked up again because the earlier
    // pointers belong to the one that was replaced.
    EXPECT_EQ(onPage<QSlider>("synthMasterPot")->value(), 0);
    EXPECT_EQ(onPage<QLabel>("synthMasterPotValue")->text(), "0%");
}

} // namespace
} // namespace brovane::synth_screen
