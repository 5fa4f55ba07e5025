// The Vex Synth window's state over a scripted page context, with the built-in synth on a wave output that records
// what it is given and MIDI inputs that are fakes.
#include "app/synth_screen/tests/synth_screen_fixture.h"

#include "app/devices/tests/audio_fakes.h"
#include "app/shell/text_helpers.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_model/set_synth_sounds.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace brovane::synth_screen {
namespace {

using namespace fixture;

TEST_F(SynthScreenTest, AFreshWindow)
{
    auto& s = make();
    const auto& p = s.window().play();
    ASSERT_EQ(p.parts.size(), 13u);
    for (std::size_t j = 0; j < p.parts.size(); ++j) {
        EXPECT_EQ(p.parts[j].on, j == 0) << j;
        EXPECT_EQ(p.parts[j].vol, 110);
        EXPECT_EQ(p.parts[j].pan, 64);
        EXPECT_EQ(p.parts[j].velLo, 1);
        EXPECT_EQ(p.parts[j].velHi, 127);
        EXPECT_EQ(p.parts[j].lo, 0);
        EXPECT_EQ(p.parts[j].hi, 127);
        EXPECT_EQ(p.parts[j].velCurve, "normal");
        EXPECT_TRUE(p.parts[j].harm && p.parts[j].scaleOn && !p.parts[j].hold && !p.parts[j].bend);
        EXPECT_EQ(p.parts[j].fine, 0);
    }
    EXPECT_EQ(p.uppersInUse, 3);
    EXPECT_FALSE(p.lowerOn || p.splitOn);
    EXPECT_EQ(p.splitKey, 60);
    EXPECT_EQ(p.scaleName, "Equal");
    EXPECT_EQ(p.scaleCents, (std::array<int, 12>{}));
    EXPECT_EQ(p.harmony.name, "Pa harmoni");
    EXPECT_EQ(p.harmonyMode, "scale");
    EXPECT_EQ(p.harmonyKey, -1);
    EXPECT_DOUBLE_EQ(p.masterVolume, 0.7);
    EXPECT_DOUBLE_EQ(s.liveControls().harmonyVolume(), 1.0);
    EXPECT_TRUE(s.isoPads().held().empty());
    EXPECT_EQ(s.isoPads().part(), 12);
    EXPECT_EQ(s.isoPads().octave(), 3);
    EXPECT_DOUBLE_EQ(s.isoPads().volume(), 0.8);
    EXPECT_TRUE(s.isoPads().hold());
    EXPECT_FALSE(s.isoPads().loop());
    EXPECT_DOUBLE_EQ(s.isoPads().loopSeconds(), 4.0);
    EXPECT_FALSE(s.window().engineOn());
    EXPECT_EQ(s.engineStateText(), "I fikur");
    EXPECT_EQ(s.statusLine(), "Ndize VexSynth me çelësin lart djathtas për të luajtur me tastierën MIDI ose me miun.");
}

TEST_F(SynthScreenTest, TheBusyOverlayShowsTheOutcomeOrTheError)
{
    auto& s = make();
    synth_window::SynthWindow::BusyFinish later;
    s.window().runWithBusyOverlay({"Po hapet Set-i Bazë..."},
                                  [&](synth_window::SynthWindow::BusyFinish f) { later = std::move(f); });
    EXPECT_TRUE(s.window().busy());
    EXPECT_EQ(s.statusLine(), "Po hapet Set-i Bazë...");
    fx.translator.setLanguage("en"); // chosen while the work runs
    EXPECT_EQ(s.statusLine(), "Opening the Base set...");
    fx.translator.setLanguage("sq");
    later(std::nullopt, nullptr);
    EXPECT_FALSE(s.window().busy());
    EXPECT_EQ(s.statusLine().rfind("Ndize VexSynth", 0), 0u); // the hint again

    s.window().runWithBusyOverlay(
        {"x"}, [](synth_window::SynthWindow::BusyFinish) { throw std::runtime_error("disku plot"); });
    EXPECT_FALSE(s.window().busy());
    EXPECT_EQ(s.statusLine(), "Gabim: disku plot");

    // The outcome and the error read in a language chosen after the work ended.
    s.window().runWithBusyOverlay({"z"}, [&](synth_window::SynthWindow::BusyFinish f) { later = std::move(f); });
    later(synth_model::StatusText{"Biblioteka \"{n}\" u hoq.", {{"n", "Band"}}}, nullptr);
    EXPECT_EQ(s.statusLine(), "Biblioteka \"Band\" u hoq.");
    fx.translator.setLanguage("en");
    EXPECT_EQ(s.statusLine(), "The library \"Band\" was removed.");
    fx.translator.setLanguage("sq");
    s.window().runWithBusyOverlay(
        {"x"}, [](synth_window::SynthWindow::BusyFinish) { throw std::runtime_error("disku plot"); });
    fx.translator.setLanguage("en");
    EXPECT_EQ(s.statusLine(), "Error: disku plot");
    fx.translator.setLanguage("sq");

    s.window().runWithBusyOverlay({"y"}, [&](synth_window::SynthWindow::BusyFinish f) { later = std::move(f); });
    const int revision = s.window().revision();
    s.dispose();
    later(synth_model::StatusText{"u krye"}, nullptr);
    EXPECT_EQ(s.window().revision(), revision); // a window that is gone changes nothing
    EXPECT_EQ(s.statusLine(), "y");
}

TEST_F(SynthScreenTest, ASynthThatDidNotStartSaysSoInALanguageChosenLater)
{
    auto& s = make();
    wave.refuseCode = 4;
    s.window().setEngineOn(true);
    wave.refuseCode = 0;
    ASSERT_FALSE(s.window().engineOn());
    const std::string albanian = s.statusLine();
    EXPECT_EQ(albanian.rfind("VexSynth nuk u ndez: ", 0), 0u) << albanian;
    fx.translator.setLanguage("en");
    EXPECT_EQ(s.statusLine().rfind("VexSynth did not start: ", 0), 0u) << s.statusLine();
    fx.translator.setLanguage("sq");
    EXPECT_EQ(s.statusLine(), albanian);
}

// The long work of the window on a real worker: the UI thread only starts it, hears its steps, and takes its end.
struct SynthScreenOnWorkerTest : SynthScreenTest {
    shell::ThreadTaskRunner runner{fx.uiThread};
    shell::PageContext context{fx.fileDialogs, fx.interaction, runner,           fx.uiThread,
                               fx.settings,    fx.translator,  fx.context.modes, fx.context.log};
    SynthScreenState& makeOnWorker()
    {
        state = std::make_unique<SynthScreenState>(context, services);
        state->initState();
        return *state;
    }
    ~SynthScreenOnWorkerTest() override
    {
        runner.waitForAll();
        fx.uiThread.runPending();
        state.reset();
    }
};

TEST_F(SynthScreenOnWorkerTest, BusyWorkRunsOnTheWorkerShowsItsStepsAndStopsOnCancel)
{
    struct Case {
        const char* name;
        bool cancel;
        bool fail;
        std::string status;
    } cases[] = {
        {"to its end", false, false, "u krye"},
        {"cancelled", true, false, "U anulua."},
        {"failing", false, true, "Gabim: disku plot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& s = makeOnWorker();
        std::atomic<bool> onUi{true};
        std::atomic<bool> release{false};
        std::atomic<int> stepsDone{0};
        bool applied = false;
        s.window().runWithBusyOverlay(
            {"Po punohet..."},
            synth_window::SynthWindow::BusyWork(
                [&](const synth_window::SynthWindow::BusyJob& job) -> synth_window::SynthWindow::BusyApply {
                    onUi = fx.uiThread.onUiThread();
                    job.step(1, 4, "një");
                    while (!release)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    for (int i = 2; i <= 4; ++i) {
                        job.stopIfCancelled();
                        if (c.fail && i == 3)
                            throw std::runtime_error("disku plot");
                        job.step(i, 4);
                        stepsDone = i;
                    }
                    return [&](const synth_window::SynthWindow::BusyFinish& finish) {
                        applied = fx.uiThread.onUiThread();
                        finish(synth_model::StatusText{"u krye"}, nullptr);
                    };
                }),
            true);
        // The command returned while the work waits on its worker: the overlay is up, with Cancel.
        EXPECT_TRUE(s.window().busy());
        EXPECT_TRUE(s.window().busyCancellable());
        EXPECT_EQ(s.statusLine(), "Po punohet...");
        while (!s.window().busyProgress()) {
            fx.uiThread.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(*s.window().busyProgress(), (shell::TaskProgress{1, 4, "një"}));
        // A second job while this one runs is not started.
        bool second = false;
        s.window().runWithBusyOverlay(
            {"Tjetër"},
            synth_window::SynthWindow::BusyWork(
                [&](const synth_window::SynthWindow::BusyJob&) -> synth_window::SynthWindow::BusyApply {
                    second = true;
                    return {};
                }),
            false);
        EXPECT_FALSE(second);
        EXPECT_EQ(s.statusLine(), "Po punohet...");
        if (c.cancel) {
            s.window().cancelBusyWork();
            EXPECT_TRUE(s.window().busyCancelRequested());
        }
        release = true;
        runner.waitForAll();
        fx.uiThread.runPending();
        EXPECT_FALSE(onUi);
        EXPECT_FALSE(s.window().busy());
        EXPECT_FALSE(s.window().busyProgress());
        EXPECT_EQ(s.statusLine(), c.status);
        EXPECT_EQ(applied, !c.cancel && !c.fail);
        EXPECT_EQ(stepsDone, c.cancel ? 0 : c.fail ? 2 : 4);
    }
}

TEST_F(SynthScreenOnWorkerTest, AWindowGoneBeforeTheWorkEndsTakesNoResult)
{
    auto& s = makeOnWorker();
    std::atomic<bool> release{false};
    bool applied = false;
    s.window().runWithBusyOverlay(
        {"Po punohet..."},
        synth_window::SynthWindow::BusyWork(
            [&](const synth_window::SynthWindow::BusyJob&) -> synth_window::SynthWindow::BusyApply {
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return [&](const synth_window::SynthWindow::BusyFinish&) { applied = true; };
            }),
        false);
    EXPECT_FALSE(s.window().busyCancellable());
    const int revision = s.window().revision();
    s.dispose();
    release = true;
    runner.waitForAll();
    fx.uiThread.runPending();
    EXPECT_FALSE(applied);
    EXPECT_EQ(s.window().revision(), revision);
}

TEST_F(SynthScreenTest, TheUnsavedPollFollowsSavesAndTheSignatureFollowsKeyOrder)
{
    auto& s = make();
    // A set never saved nor opened is what the program started with: no unsaved mark, no question at the close.
    EXPECT_FALSE(s.synthSetSession().unsaved());
    EXPECT_EQ(fx.settings.getText("synthSetSig"), s.synthSetSession().synthSetSignature());
    EXPECT_TRUE(s.synthSetSession().confirmSetReplace());
    EXPECT_TRUE(fx.interaction.asked().empty());

    const std::string empty = s.synthSetSession().synthSetSignature();
    ASSERT_EQ(empty.size(), 40u);
    fx.settings.set("synthPresets", shell::Json::parse(R"({"a":{},"b":{}})"));
    const std::string ab = s.synthSetSession().synthSetSignature();
    fx.settings.set("synthPresets", shell::Json::parse(R"({"b":{},"a":{}})"));
    const std::string ba = s.synthSetSession().synthSetSignature();
    EXPECT_NE(ab, empty);
    EXPECT_NE(ab, ba);

    // A save without a change in any collection's size still recomputes once; unsaved rebuilds only on a flip.
    fx.settings.set("synthPresets", shell::Json::object());
    fx.settings.set("synthSetSig", empty);
    fx.uiThread.advance(std::chrono::seconds(1));
    EXPECT_FALSE(s.synthSetSession().unsaved());
    fx.settings.set("synthPresets", shell::Json::parse(R"({"a":{"x":1}})"));
    fx.uiThread.advance(std::chrono::seconds(1));
    EXPECT_TRUE(s.synthSetSession().unsaved());
    fx.settings.set("synthPresets", shell::Json::parse(R"({"a":{"x":2}})"));
    const int revision = s.window().revision();
    fx.uiThread.advance(std::chrono::seconds(1));
    EXPECT_EQ(s.window().revision(), revision); // same sizes, no save: nothing recomputed
    ASSERT_TRUE(fx.settings.save());
    fx.uiThread.advance(std::chrono::seconds(1));
    EXPECT_TRUE(s.synthSetSession().unsaved());
    EXPECT_EQ(s.window().revision(), revision); // still unsaved: no rebuild
}

struct BridgeModeTest : SynthScreenTest {
    BridgeModeTest() : SynthScreenTest({.bridge = true, .synth = true}) {}
};

TEST_F(BridgeModeTest, TheSynthStartsAfterTheFirstFrameOnce)
{
    auto& s = make();
    EXPECT_FALSE(s.window().engineOn());
    s.firstFrameShown();
    EXPECT_FALSE(s.window().engineOn()); // after the frame, not during it
    fx.uiThread.runPending();
    EXPECT_TRUE(s.window().engineOn());
    s.firstFrameShown();
    fx.uiThread.runPending();
    EXPECT_EQ(audioOpens, 1);
}

TEST_F(SynthScreenTest, PartsHandTheirControllersToTheRendererOnTheirChannels)
{
    synth_model::SynthPart fresh;
    const synth_model::ControllerValues expected{{74, 64}, {71, 64}, {73, 64}, {75, 64}, {79, 64}, {72, 64}, {91, 40},
                                                 {93, 0},  {94, 0},  {1, 0},   {5, 0},   {65, 0},  {68, 0},  {127, 0}};
    EXPECT_EQ(fresh.controllerMap(), expected);
    synth_model::SynthPart mono;
    mono.voice.mono = true;
    mono.voice.legato = true;
    mono.voice.glide = 40;
    const auto map = mono.controllerMap();
    const synth_model::ControllerValues tail(map.end() - 4, map.end());
    EXPECT_EQ(tail, (synth_model::ControllerValues{{5, 40}, {65, 127}, {68, 127}, {126, 0}}));

    // 0-based channels 8, 10 and 13 are MIDI channels 9, 11 and 14; channel 10 is never used.
    auto& s = on();
    s.window().play().recorder().start();
    for (const int part : {8, 9, 12})
        s.pushPartToEngine(part);
    std::set<int> statuses;
    for (const auto& e : s.window().play().recorder().events())
        statuses.insert(e.message[0]);
    EXPECT_EQ(statuses, (std::set<int>{0xB8, 0xBA, 0xBD}));
    ASSERT_EQ(sent.size(), 3 * expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(sent[i], (std::vector<int>{0xB8, expected[i].first, expected[i].second}));

    s.window().engine()->setPartTuneCents(3, 1500);
    EXPECT_DOUBLE_EQ(s.window().engine()->parts[3].tuneCents, 1200);
}

TEST_F(SynthScreenTest, IsoPadsPlayOnTheIsoChannelWithTheirSourcesSound)
{
    auto& s = on();
    s.partActions().pickSoundForPart(librarySound("Kaval", 0, 73));
    fx.uiThread.advance(std::chrono::seconds(1)); // the preview's note-off
    sent.clear();
    s.isoPads().setSource(std::nullopt, 7);
    EXPECT_EQ(s.isoPads().noteFor(11), 107);
    s.isoPads().setSource(std::nullopt, 3);
    EXPECT_EQ(s.isoPads().noteFor(0), 48);
    EXPECT_EQ(s.isoPads().sourcePart(), 0); // the Lower has no sound: the current part lends its own

    s.isoPads().toggle(2);
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[0], (std::vector<int>{0xCE, 14}));
    EXPECT_EQ(sent[1], (std::vector<int>{0xBE, 7, 110}));
    EXPECT_EQ(sent[2], (std::vector<int>{0xBE, 10, 64}));
    for (const auto& m : sent)
        EXPECT_TRUE(m.size() < 2 || m[0] != 0xBE || (m[1] != 5 && m[1] != 65)) << m[1];
    EXPECT_EQ(sent.back(), (std::vector<int>{0x9E, 50, 100, 12}));
    EXPECT_EQ(s.window().partSoundSlots()->isoPadSound, s.partSound(0));
    s.isoPads().toggle(7);
    EXPECT_EQ(s.isoPads().preparations(), 1); // a second pad while the first sounds does not prepare again
    EXPECT_EQ(sent.back(), (std::vector<int>{0x9E, 55, 100, 17}));

    // Octave buttons stop at 7 and 0 and sound the held pads at the new pitch.
    s.isoPads().setSource(std::nullopt, 9);
    EXPECT_EQ(s.isoPads().octave(), 7);
    s.isoPads().setSource(std::nullopt, -1);
    EXPECT_EQ(s.isoPads().octave(), 0);
    EXPECT_EQ(sent.back(), (std::vector<int>{0x9E, 19, 100, 17}));

    s.isoPads().clear();
    EXPECT_TRUE(s.isoPads().held().empty());
    // Hold on: two taps are one note on and one note off; Hold off: press and release do the same.
    for (const bool hold : {true, false}) {
        s.isoPads().setOptions(hold, std::nullopt, std::nullopt);
        sent.clear();
        if (hold) {
            s.isoPads().toggle(4);
            s.isoPads().toggle(4);
        }
        else {
            s.isoPads().pointer(4, true);
            s.isoPads().pointer(4, true);
            s.isoPads().pointer(4, false);
        }
        int ons = 0, offs = 0;
        for (const auto& m : sent) {
            ons += m[0] == 0x9E;
            offs += m[0] == 0x8E;
        }
        EXPECT_EQ(ons, 1) << hold;
        EXPECT_EQ(offs, 1) << hold;
    }

    s.isoPads().setOptions(std::nullopt, true, 0.2);
    EXPECT_DOUBLE_EQ(s.isoPads().loopSeconds(), 0.5);
    sent.clear();
    fx.uiThread.advance(std::chrono::milliseconds(1600));
    EXPECT_TRUE(sent.empty()); // no pads held: the loop sends nothing
    EXPECT_EQ(s.isoPads().loopCount(), 0);
    s.isoPads().setOptions(true, std::nullopt, std::nullopt);
    s.isoPads().toggle(0);
    fx.uiThread.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(s.isoPads().loopCount(), 2);
}

TEST_F(SynthScreenTest, KeyboardPartControlsKeepTheirBounds)
{
    auto& s = make();
    s.keyboard().setUppersInUse(0);
    EXPECT_EQ(s.window().play().uppersInUse, 1);
    s.keyboard().setUppersInUse(13);
    EXPECT_EQ(s.window().play().uppersInUse, 12);
    s.keyboard().setUppersInUse(5);
    s.setCurrentPart(4);
    s.keyboard().setUppersInUse(4);
    EXPECT_EQ(s.currentPart(), 3);
    s.keyboard().setLowerSwitch(true);
    s.setCurrentPart(12);
    s.keyboard().setLowerSwitch(false);
    EXPECT_EQ(s.currentPart(), 0);

    s.keyboard().setSplit(true);
    s.window().play().splitKey = 36;
    s.keyboard().stepSplitKey(-1);
    EXPECT_EQ(s.window().play().splitKey, 36);
    s.window().play().splitKey = 96;
    s.keyboard().stepSplitKey(1);
    EXPECT_EQ(s.window().play().splitKey, 96);
    for (int i = 0; i < 14; ++i)
        s.keyboard().stepTranspose(1);
    EXPECT_EQ(s.window().play().transposeSemitones, 12);
    for (int i = 0; i < 30; ++i)
        s.keyboard().stepTranspose(-1);
    EXPECT_EQ(s.window().play().transposeSemitones, -12);
    s.keyboard().setMouseVelocity(63.6);
    EXPECT_EQ(s.keyboard().mouseVelocity(), 64);

    s.keyboard().setUppersInUse(5);
    s.keyboard().setLowerSwitch(true);
    EXPECT_EQ(s.partActions().activePartIndexes(), (std::vector<int>{0, 1, 2, 3, 4, 12}));

    s.window().play().recorder().start();
    s.keyboard().setSustain(true);
    const auto& events = s.window().play().recorder().events();
    ASSERT_EQ(events.size(), 13u);
    std::vector<int> channels;
    for (const auto& e : events) {
        EXPECT_EQ(e.message[1], 64);
        EXPECT_EQ(e.message[2], 127);
        channels.push_back((e.message[0] & 15) + 1);
    }
    EXPECT_EQ(channels, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14}));
}

TEST_F(SynthScreenTest, ComputerKeysPlayFromTheirBaseNote)
{
    auto& s = make();
    EXPECT_FALSE(s.keyboard().handleComputerKey('a', true, false)); // synth off: not taken
    EXPECT_FALSE(s.keyboard().handleComputerKey('x', true, false));
    EXPECT_EQ(s.keyboard().computerKeysBase(), 60);
    on();
    s.partActions().pickSoundForPart(librarySound("Piano", 0, 0));
    fx.uiThread.advance(std::chrono::seconds(1));
    sent.clear();

    EXPECT_TRUE(s.keyboard().handleComputerKey('P', true, false));
    EXPECT_EQ(sent.back(), (std::vector<int>{0x90, 75, 100}));
    EXPECT_TRUE(s.keyboard().handleComputerKey('P', false, false));
    EXPECT_TRUE(s.keyboard().handleComputerKey('a', true, false));
    EXPECT_TRUE(s.keyboard().handleComputerKey('a', true, true)); // a repeat sends nothing
    EXPECT_EQ(sent.back(), (std::vector<int>{0x90, 60, 100}));
    EXPECT_TRUE(s.keyboard().handleComputerKey('x', true, false));
    EXPECT_TRUE(s.keyboard().handleComputerKey('a', false, false));
    EXPECT_EQ(sent.back(), (std::vector<int>{0x80, 60, 0})); // the note A started
    EXPECT_TRUE(s.keyboard().handleComputerKey('A', true, false));
    EXPECT_EQ(sent.back(), (std::vector<int>{0x90, 72, 100}));
    EXPECT_FALSE(s.keyboard().handleComputerKey('1', true, false));

    for (int up = 0; up < 2; ++up) // to 96
        s.keyboard().handleComputerKey('x', true, false);
    s.keyboard().handleComputerKey('x', true, false);
    EXPECT_EQ(s.keyboard().computerKeysBase(), 96);
    for (int down = 0; down < 6; ++down) // to 24
        s.keyboard().handleComputerKey('z', true, false);
    s.keyboard().handleComputerKey('z', true, false);
    EXPECT_EQ(s.keyboard().computerKeysBase(), 24);
    EXPECT_EQ(s.statusLine().substr(s.statusLine().size() - 5), " C1).");
}

TEST_F(SynthScreenTest, KeyShadesShowSplitChordHeldAndHarmony)
{
    auto& s = on();
    s.partActions().pickSoundForPart(librarySound("Piano", 0, 0));
    s.keyboard().setSplit(true);
    EXPECT_EQ(s.keyboard().keyShade(40), KeyShade::LeftOfSplit);
    EXPECT_EQ(s.keyboard().keyShade(37), KeyShade::Black);
    EXPECT_EQ(s.keyboard().keyShade(64), KeyShade::White);
    s.window().play().harmony.chord = true;
    s.window().play().chordPitchClasses = {0, 4, 7};
    EXPECT_EQ(s.keyboard().keyShade(36), KeyShade::Chord);
    EXPECT_EQ(s.keyboard().keyShade(55), KeyShade::Chord);
    EXPECT_EQ(s.keyboard().keyShade(38), KeyShade::LeftOfSplit);
    EXPECT_EQ(s.keyboard().keyShade(67), KeyShade::White); // right of the split
    s.window().play().heldKeys.insert(64);
    s.window().play().harmonyByMelody[64] = {67};
    EXPECT_EQ(s.keyboard().keyShade(64), KeyShade::Held);
    EXPECT_EQ(s.keyboard().keyShade(67), KeyShade::Harmony);
}

TEST_F(SynthScreenTest, APickPreviewsAndEndsTheEarlierPreviewFirst)
{
    auto& s = on();
    s.window().play().parts[0].oct = 1;
    synth_engine::SynthSound kit = librarySound("Standard", 128, 0);
    s.partActions().pickSoundForPart(kit);
    EXPECT_EQ(sent.back(), (std::vector<int>{0x90, 50, 100}));
    s.partActions().pickSoundForPart(librarySound("Piano", 0, 0));
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[sent.size() - 2], (std::vector<int>{0x80, 50, 0}));
    EXPECT_EQ(sent.back(), (std::vector<int>{0x90, 72, 100}));
    sent.clear();
    fx.uiThread.advance(std::chrono::milliseconds(600));
    EXPECT_EQ(sent, (Messages{{0x80, 72, 0}}));
    EXPECT_TRUE(s.window().play().parts[0].on);
    EXPECT_EQ(s.partSound(0)->name, "Piano");
    ASSERT_TRUE(s.window().play().parts[0].sound);
    EXPECT_EQ(s.window().play().parts[0].sound->key, "GM.sf2|0|0");

    s.keyboard().setAuditionOnPick(false);
    sent.clear();
    s.partActions().pickSoundForPart(kit);
    EXPECT_TRUE(sent.empty());
}

TEST_F(SynthScreenTest, TheBrowserFiltersPagesAndNumbers)
{
    for (int i = 0; i < 57; ++i)
        sounds.push_back(librarySound("Sound " + std::to_string(i), 0, i % 128));
    sounds.push_back(librarySound("Warm Pad", 0, 40, "Other.sf2"));
    auto& s = make();

    EXPECT_FALSE(soundPaging(175, 57).paged);
    EXPECT_EQ(soundPaging(176, 57).rowsPerPage, 4);
    EXPECT_EQ(soundPaging(1000, 57).rowsPerPage, 28);

    s.soundBrowser().setLibraryFilter("GM.sf2");
    auto page = s.soundBrowser().pageFor(1000);
    EXPECT_EQ(page.paging.pages, 3);
    s.soundBrowser().turnPage(5);
    page = s.soundBrowser().pageFor(1000);
    EXPECT_EQ(page.pageLine, "Faqja 3/3 · 57-57");
    s.soundBrowser().wheelPage(120); // forward on the last page stays there
    EXPECT_EQ(s.soundBrowser().page(), 2);
    s.soundBrowser().wheelPage(0); // a delta of 0 goes back
    EXPECT_EQ(s.soundBrowser().page(), 1);

    s.soundBrowser().setLibraryFilter(std::nullopt);
    s.soundBrowser().setSearch(" 0:40 ");
    const auto found = s.soundBrowser().filtered();
    ASSERT_EQ(found.size(), 2u); // by key text: the GM one and the other library's
    EXPECT_EQ(s.soundList().sounds()[found[1]].name, "Warm Pad");
    EXPECT_EQ(s.soundBrowser().page(), 0);
    s.soundBrowser().setSearch("WARM");
    EXPECT_EQ(s.soundBrowser().filtered().size(), 1u);
    s.soundBrowser().setSearch("");

    s.soundBrowser().setFamilyFilter("Ensemble");
    EXPECT_EQ(s.soundBrowser().filtered().size(), 8u);
    s.soundBrowser().setLibraryFilter("Other.sf2");
    EXPECT_EQ(s.soundBrowser().familyEntries(), (std::vector<std::string>{"Strings"}));
    EXPECT_FALSE(s.soundBrowser().familyFilter());

    s.soundBrowser().setLibraryFilter(std::nullopt);
    s.soundBrowser().setFavouritesOnly(true);
    EXPECT_TRUE(s.soundBrowser().filtered().empty());
    EXPECT_EQ(s.soundBrowser().emptyText(), "Asnjë tingull me këtë kërkim.");
    s.soundBrowser().toggleFavourite(sounds[12]);
    EXPECT_EQ(s.soundBrowser().filtered().size(), 1u);
    EXPECT_EQ(s.soundList().numbers().at(sounds[12].libraryKey()), 13);
    s.soundBrowser().setFavouritesOnly(false);

    s.soundBrowser().setSearch("Sound 1"); // 1, 10..19
    s.soundBrowser().pageFor(176);
    s.soundBrowser().goToNumber(35);
    EXPECT_EQ(s.statusLine(), "S'ka tingull me numrin 35 te kjo listë.");
    s.soundBrowser().goToNumber(19); // sound 18, the 10th row shown: page 2 of 4 rows
    EXPECT_EQ(s.soundBrowser().page(), 2);
    EXPECT_EQ(s.partSound(0)->name, "Sound 18");
}

TEST(SynthSoundFamily, SetSoundsFirstThenOwnTextThenGeneralMidi)
{
    synth_engine::SynthSound s = librarySound("x", 0, 127);
    EXPECT_EQ(s.category(), "SFX");
    s.program = 40;
    EXPECT_EQ(s.category(), "Strings");
    s.programCode = 128;
    EXPECT_EQ(s.category(), "Drums");
    s.categoryText = "Vex Patch";
    EXPECT_EQ(s.category(), "Vex Patch");
    s.fromSet = true;
    s.isDrum = true;
    EXPECT_EQ(s.category(), "USER Drum Kit");
    s.isDrum = false;
    EXPECT_EQ(s.category(), "USER");
    s.fromSet = false;
    s.categoryText.clear();
    s.isKorgFactory = true;
    EXPECT_EQ(s.category(), "Korg");
    EXPECT_EQ(s.key(), "1-0-40");
}

TEST_F(SynthScreenTest, InputsAllPortsOrTheChosenOneSkippingThoseThatFail)
{
    ports.names = {"A", "B", "C"};
    fx.settings.set("midiIn", "*");
    auto& s = on();
    EXPECT_EQ(s.midiInputs().name(), "3 hyrje (A, B, C)");
    EXPECT_EQ(s.engineStateText(), "MIDI IN: 3 hyrje (A, B, C)");
    s.window().setEngineOn(false);
    EXPECT_TRUE(ports.closed["A"] && ports.closed["B"] && ports.closed["C"]);
    EXPECT_FALSE(s.midiInputs().name());

    ports.failing = {"C"};
    fx.settings.set("midiIn", "B"); // no longer listed: all ports, the failing one left out
    ports.names = {"A", "C", "D"};
    s.window().setEngineOn(true);
    EXPECT_EQ(s.midiInputs().name(), "2 hyrje (A, D)");
    s.window().setEngineOn(false);

    ports.failing.clear();
    ports.names = {"A"};
    fx.settings.set("midiIn", "*");
    s.window().setEngineOn(true);
    EXPECT_EQ(s.midiInputs().name(), "A");
    s.window().setEngineOn(false);

    // A chosen port that fails leaves no main input.
    ports.names = {"A", "B"};
    ports.failing = {"B"};
    fx.settings.set("midiIn", "B");
    s.window().setEngineOn(true);
    EXPECT_EQ(s.midiInputs().openCount(), 0u);
    EXPECT_EQ(s.engineStateText(), "MIDI IN: s'u gjet");
}

TEST_F(SynthScreenTest, ADeviceChangeReopensTheInputsOnlyWhileTheSynthIsOn)
{
    std::function<void()> changed;
    services.watchMidiDevices = [&changed](std::function<void()> listener) {
        changed = std::move(listener);
        return shell::Subscription([&changed] { changed = {}; });
    };
    // Whether the window's input on A was closed each time the idle inputs were closed.
    std::vector<bool> idleClosedWithA;
    services.closeIdleMidiInputPorts = [&] { idleClosedWithA.push_back(ports.closed["A"]); };
    ports.names = {"A"};
    auto& s = make();
    ASSERT_TRUE(changed);
    changed();
    EXPECT_TRUE(ports.listeners.empty()); // off: nothing opens
    EXPECT_TRUE(idleClosedWithA.empty());
    on();
    ports.names = {"A", "B"};
    changed();
    // Closed, then the idle inputs closed, then opened again.
    EXPECT_EQ(idleClosedWithA, std::vector<bool>{true});
    EXPECT_TRUE(ports.closed["A"] == false && ports.listeners.contains("B"));
    EXPECT_EQ(s.midiInputs().name(), "2 hyrje (A, B)");
    s.dispose();
    EXPECT_FALSE(changed); // the subscription ends with the window
}

TEST_F(SynthScreenTest, ABreathControllerOnAnotherPortPassesOnlyItsController)
{
    ports.names = {"A", "B"};
    fx.settings.set("midiIn", "A");
    fx.settings.set("synthControllers", shell::Json::parse(R"({"source":"cc2","breath":{"volume":80}})"));
    auto& s = on();
    ASSERT_EQ(s.midiInputs().openCount(), 2u);
    ASSERT_TRUE(ports.listeners.contains("B"));
    s.partActions().pickSoundForPart(librarySound("Sax", 0, 65));
    fx.uiThread.advance(std::chrono::seconds(1));
    const int before = s.window().play().midiActivity;
    ports.listeners["B"]({0x90, 60, 100});
    EXPECT_TRUE(s.window().play().heldKeys.empty());
    ports.listeners["B"]({0xB0, 2, 90});
    EXPECT_GT(s.window().play().midiActivity, before);
    ports.listeners["A"]({0x90, 62, 100});
    EXPECT_TRUE(s.window().play().heldKeys.contains(62));

    for (const char* source : {"at", "off"}) {
        s.window().setEngineOn(false);
        fx.settings.set("synthControllers", shell::Json{{"source", source}, {"breath", {{"volume", 80}}}});
        s.window().setEngineOn(true);
        EXPECT_EQ(s.midiInputs().openCount(), 1u) << source;
    }
}

TEST_F(SynthScreenTest, ANoteOnAnotherPageTakesIsIgnoredAndBadMessagesAreDropped)
{
    ports.names = {"A"};
    ports.sharedPorts = {"A"};
    auto& s = on();
    s.partActions().pickSoundForPart(librarySound("Piano", 0, 0));
    fx.uiThread.advance(std::chrono::seconds(1));
    sent.clear();
    auto& input = ports.listeners["A"];
    s.window().setPageShown(false);
    input({0x90, 60, 100});
    EXPECT_TRUE(sent.empty());
    s.window().setPageShown(true);
    input({0x90, 60, 100});
    EXPECT_EQ(sent.back(), (std::vector<int>{0x90, 60, 100}));
    s.window().setPageShown(false);
    input({0x80, 60, 0}); // the note-off still passes
    EXPECT_EQ(sent.back(), (std::vector<int>{0x80, 60, 0}));
    s.window().setPageShown(true);

    sent.clear();
    for (const std::vector<int>& bad : std::vector<std::vector<int>>{
             {}, {0xB0, 7}, {0x90, 60}, {0x90, 128, 100}, {0x90, 60, 200}, {0x45, 1, 2}, {0xC0}})
        input(bad);
    EXPECT_TRUE(sent.empty());
    // A note pushed above 127 by the transposition is not sent.
    s.keyboard().stepTranspose(12);
    s.window().play().parts[0].oct = 3;
    input({0x90, 120, 100});
    for (const auto& m : sent)
        for (std::size_t i = 1; i < std::min<std::size_t>(3, m.size()); ++i)
            EXPECT_LE(m[i], 127);
    s.window().setEngineOn(false);
    sent.clear();
    input({0x90, 60, 100});
    EXPECT_TRUE(sent.empty());
}

TEST_F(SynthScreenTest, PartEditsKeepTheirRangesAndMonoForgetsLegato)
{
    auto& s = on();
    s.window().play().parts[1].oct = -3;
    s.partActions().stepPartOctave(1, -1);
    EXPECT_EQ(s.window().play().parts[1].oct, -3);
    s.window().play().parts[1].oct = 3;
    s.partActions().stepPartOctave(1, 1);
    EXPECT_EQ(s.window().play().parts[1].oct, 3);

    EXPECT_FALSE(s.partStrips().effectsChanged(1));
    s.window().play().parts[1].voice.legato = true;
    s.partActions().setPartMono(1, true);
    EXPECT_TRUE(s.window().play().parts[1].voice.legato);
    EXPECT_TRUE(s.partStrips().effectsChanged(1)); // a mono part's FX shows, every controller at its default
    s.partActions().setPartMono(1, false);
    EXPECT_FALSE(s.window().play().parts[1].voice.legato);
    s.partActions().setPartMono(1, true);
    EXPECT_FALSE(s.window().play().parts[1].voice.legato);

    // Controller 5 is the glide time; the others are kept in the part's map and sent on its channel.
    sent.clear();
    s.partActions().setPartCc(9, 74, 300);
    EXPECT_EQ(s.window().play().parts[9].controller(74), 127);
    EXPECT_EQ(sent.back(), (std::vector<int>{0xBA, 74, 127}));
    s.partActions().setPartCc(9, 5, 40);
    EXPECT_EQ(s.window().play().parts[9].voice.glide, 40);
    EXPECT_EQ(s.window().play().parts[9].controller(5, -1), -1);
    EXPECT_FALSE(s.partStrips().envelopeChanged(9));
    s.partActions().setPartCc(9, 73, 20);
    EXPECT_TRUE(s.partStrips().envelopeChanged(9));
    s.partActions().setPartVolume(12, 63.6);
    EXPECT_EQ(s.window().play().parts[12].vol, 64);
    EXPECT_EQ(sent.back(), (std::vector<int>{0xBD, 7, 64}));
    for (const auto& m : sent)
        EXPECT_NE(m[0] & 15, 9); // never MIDI channel 10
}

TEST_F(SynthScreenTest, ASoundWhoseLibraryIsGoneStaysSilentWithItsNameAndAFailedSaveSaysSo)
{
    auto& s = on();
    synth_engine::SynthSound gone = librarySound("Lost Strings", 0, 48, "Gone.sf2");
    gone.zoneSource = [](int, int) { return synth_engine::ZoneList{}; };
    s.partActions().pickSoundForPart(gone);
    fx.uiThread.advance(std::chrono::seconds(1));
    s.keyboard().keyDown(60);
    EXPECT_TRUE(s.window().engine()->voices.empty());
    s.keyboard().keyUp(60);
    ASSERT_TRUE(s.partSound(0));
    EXPECT_EQ(s.partSound(0)->name, "Lost Strings");

    // The settings file cannot be replaced: the favourite stays in memory and the status line says why.
    std::filesystem::create_directories(fx.settings.file());
    s.soundBrowser().toggleFavourite(gone);
    EXPECT_TRUE(s.soundBrowser().isFavourite(gone));
    EXPECT_EQ(s.statusLine().rfind("Gabim: ", 0), 0u) << s.statusLine();
}

// The outside engine's table written out by hand from its layout for a window whose listed parts play every key
// at its own pitch with the plain velocity and pressure curves, on every channel of the keyboard.
std::vector<std::uint8_t> plainRoutingTable(const std::vector<int>& playing)
{
    std::vector<std::uint8_t> t(6563, 0);
    t[0] = 1;
    for (int c = 0; c < 16; ++c)
        t[1 + c] = 1;
    for (int k = 0; k < 128; ++k) {
        t[17 + k] = static_cast<std::uint8_t>(playing.size());
        for (std::size_t s = 0; s < playing.size(); ++s) {
            t[145 + 16 * k + s] = static_cast<std::uint8_t>(playing[s]);
            t[2193 + 16 * k + s] = static_cast<std::uint8_t>(k);
        }
    }
    for (const int c : playing)
        for (int v = 1; v < 128; ++v)
            t[4241 + 128 * c + v] = static_cast<std::uint8_t>(v);
    t[6289] = 1;
    for (const int c : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13})
        t[6290 + c] = 1;
    for (const int n : {1, 11, 64})
        t[6306 + n] = 1;
    for (int v = 0; v < 128; ++v)
        t[6434 + v] = static_cast<std::uint8_t>(v);
    t[6562] = 255;
    return t;
}

// The targets of one key as (channel, note) pairs.
std::vector<std::pair<int, int>> keyTargets(const std::vector<std::uint8_t>& t, int key)
{
    std::vector<std::pair<int, int>> found;
    for (int s = 0; s < t[17 + key]; ++s)
        found.emplace_back(t[145 + 16 * key + s], t[2193 + 16 * key + s]);
    return found;
}

struct RoutingTableTest : SynthScreenTest {
    SynthScreenState& threeUppers()
    {
        auto& s = on();
        for (const int p : {0, 1, 2}) {
            s.window().play().parts[static_cast<std::size_t>(p)].sound =
                synth_model::PartSound{"GM.sf2:" + std::to_string(p)};
            s.window().play().parts[static_cast<std::size_t>(p)].on = true;
        }
        return s;
    }
    // The table as bytes, or none.
    std::optional<std::vector<std::uint8_t>> table()
    {
        const auto* t = state->buildRoutingTable();
        return t ? std::optional(*t) : std::nullopt;
    }
};

TEST_F(RoutingTableTest, ThreeUppersGiveTheWholeTableByteForByte)
{
    threeUppers();
    const auto t = table();
    ASSERT_TRUE(t);
    const auto expected = plainRoutingTable({0, 1, 2});
    ASSERT_EQ(t->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(int((*t)[i]), int(expected[i])) << "byte " << i;
    EXPECT_EQ(keyTargets(*t, 60), (std::vector<std::pair<int, int>>{{0, 60}, {1, 60}, {2, 60}}));
}

TEST_F(RoutingTableTest, OctavesSplitAndVelocityWindowsShapeTheirSections)
{
    auto& s = threeUppers();
    auto& parts = s.window().play().parts;
    parts[0].oct = 1;
    parts[2].velLo = 64;
    auto t = table();
    ASSERT_TRUE(t);
    EXPECT_EQ(keyTargets(*t, 60), (std::vector<std::pair<int, int>>{{0, 72}, {1, 60}, {2, 60}}));
    EXPECT_EQ(keyTargets(*t, 120), (std::vector<std::pair<int, int>>{{1, 120}, {2, 120}})); // 132 is dropped
    for (int v = 1; v < 64; ++v)
        EXPECT_EQ((*t)[4241 + 128 * 2 + v], 0) << v;
    EXPECT_EQ((*t)[4241 + 128 * 2 + 64], 64);
    EXPECT_EQ((*t)[4241 + 128 * 1 + 1], 1);

    parts[0].oct = 0;
    parts[lowerPart].sound = synth_model::PartSound{"GM.sf2:bass"};
    parts[lowerPart].on = true;
    s.keyboard().setLowerSwitch(true);
    s.keyboard().setSplit(true);
    t = table();
    ASSERT_TRUE(t);
    EXPECT_EQ(keyTargets(*t, 59), (std::vector<std::pair<int, int>>{{13, 59}}));
    EXPECT_EQ(keyTargets(*t, 60), (std::vector<std::pair<int, int>>{{0, 60}, {1, 60}, {2, 60}}));
    EXPECT_EQ((*t)[4241 + 128 * 13 + 100], 100);
    // The Lower's channel keeps its velocities only while the Lower plays.
    s.keyboard().setLowerSwitch(false);
    t = table();
    ASSERT_TRUE(t);
    EXPECT_TRUE(keyTargets(*t, 59).empty());
    EXPECT_EQ((*t)[4241 + 128 * 13 + 100], 0);
    EXPECT_EQ((*t)[6290 + 13], 1); // its channel is still a part channel
}

TEST_F(RoutingTableTest, ControllersLeaveOutWhatTheMapBreathOrRibbonTake)
{
    auto& s = threeUppers();
    s.window().play().updateControllerSettings([](synth_engine::ControllerResponse& r) {
        r.source = "cc11";
        r.setBreath("volume", 50);
    });
    auto t = table();
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)[6562], 11);
    EXPECT_EQ((*t)[6306 + 11], 0);
    EXPECT_EQ((*t)[6306 + 1], 1);

    synth_model::SynthMidiMap map;
    map.ccs[11] = "master";
    s.window().play().saveMidiMap(map);
    t = table();
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)[6562], 255);
    EXPECT_EQ((*t)[6306 + 11], 0);

    fx.settings.set("ribbonCc", 1);
    t = table();
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)[6306 + 1], 0);
    EXPECT_EQ((*t)[6306 + 64], 1);
}

TEST_F(RoutingTableTest, StatesTheTableCannotSayGiveNone)
{
    auto& s = threeUppers();
    ASSERT_TRUE(table());
    auto& parts = s.window().play().parts;
    parts[5].hold = true; // not in use: no matter
    EXPECT_TRUE(table());
    parts[1].hold = true;
    EXPECT_FALSE(table());
    parts[1].hold = false;

    s.keyboard().applyHarmonyNamed("Tercë sipër");
    ASSERT_FALSE(s.window().play().harmony.voices.empty());
    EXPECT_FALSE(table());
    s.keyboard().applyHarmonyNamed("Pa harmoni");
    EXPECT_EQ(table(), plainRoutingTable({0, 1, 2}));

    s.partActions().setToneGeneratorOpen(true);
    EXPECT_FALSE(table());
    s.partActions().setToneGeneratorOpen(false);
    s.window().setPageShown(false);
    EXPECT_FALSE(table());
    s.window().setPageShown(true);

    synth_model::SynthMidiMap map;
    for (int c = 0; c < 16; ++c)
        map.channels[c] = c % 2 ? "off" : "part:" + std::to_string(c % 13);
    s.window().play().saveMidiMap(map);
    EXPECT_FALSE(table());
    map.channels.erase(4); // a channel without a role plays the keyboard
    s.window().play().saveMidiMap(map);
    const auto t = table();
    ASSERT_TRUE(t);
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ((*t)[1 + c], c == 4 ? 1 : 0) << c;

    s.window().setEngineOn(false);
    EXPECT_FALSE(table());
}

} // namespace
} // namespace brovane::synth_screen
