// The synth window on a JACK server of the test's own, through the real audio engine library, with a stand-in
// outside engine making the sound: the engine state's tooltip says which renderer plays and counts the outside
// engine's voices, and a zone the outside engine refuses ends the start with its error. The engine library is
// chosen once per process, so every test runs in a process of its own (as ctest runs them).
#include "app/devices/tests/jack/jack_fixture.h"
#include "app/shell/translator.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_engine/tests/synth_test_sources.h"
#include "app/synth_screen/synth_screen_state.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace brovane::synth_screen {
namespace {

const std::string outsideEngineLine(int voices)
{
    return "Motori i shpejtë: zëri prodhohet brenda kartës (" + std::to_string(voices) + " zëra).";
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The window with the fast engine setting on, its output on the test's own JACK listener, and a sine on Upper 1.
struct NativeWindowOnJack : ::testing::Test {
    explicit NativeWindowOnJack(const char* engineLibrary)
        : listenerName("native-window-listen-" + std::to_string(::getpid()))
    {
        ::setenv("BROVANE_ENGINE_DLL", engineLibrary, 1);
    }

    void SetUp() override
    {
        server = std::make_unique<devices::test::JackServer>();
        ASSERT_TRUE(server->running()) << "jackd did not start";
        listener = std::make_unique<devices::test::JackListener>(listenerName.c_str());
        ASSERT_TRUE(listener->ok());
        devices::setAudioEnvironment({&ui, &devices::systemWaveOut(), nullptr, nullptr, nullptr});
        fx.settings.set("audioOut", listenerName);
        fx.settings.set("sampleRate", 48000);
        fx.settings.set("bufferFrames", 512);
        fx.settings.set("synthFast", true);
        state = std::make_unique<SynthScreenState>(fx.context, SynthScreenServices{});
        state->initState();
        auto sound = std::make_shared<synth_engine::SynthSound>();
        sound->library = "Test.sf2";
        sound->name = "Sine";
        sound->zoneSource = [zone = synth_engine::test::share(synth_engine::test::sineZone())](int, int) {
            return synth_engine::ZoneList{zone};
        };
        state->partActions().setPartSound(0, sound);
    }
    void TearDown() override
    {
        state.reset();
        devices::setAudioEnvironment({});
    }

    std::string listenerName;
    std::unique_ptr<devices::test::JackServer> server;
    std::unique_ptr<devices::test::JackListener> listener;
    shell::QtUiThread ui;
    brovane::testing::PageContextFixture fx;
    std::unique_ptr<SynthScreenState> state;
};

struct OutsideEngine : NativeWindowOnJack {
    OutsideEngine() : NativeWindowOnJack(BROVANE_VEX_ENGINE) {}
};

TEST_F(OutsideEngine, TheStateTooltipCountsTheOutsideEnginesVoicesInsteadOfTheLoadGuard)
{
    state->window().setEngineOn(true);
    ASSERT_TRUE(state->window().engineOn()) << state->statusLine();
    ASSERT_TRUE(state->window().nativeEngines().active()) << "the outside engine did not take over";
    EXPECT_TRUE(contains(state->engineStateTooltip(), outsideEngineLine(0))) << state->engineStateTooltip();
    EXPECT_FALSE(contains(state->engineStateTooltip(), "Roja e ngarkesës"));

    state->keyboard().keyDown(69);
    EXPECT_TRUE(devices::test::runUntil([&] { return state->window().nativeEngines().voiceCount() == 1; }, 20'000));
    EXPECT_TRUE(contains(state->engineStateTooltip(), outsideEngineLine(1))) << state->engineStateTooltip();
    state->keyboard().keyUp(69);

    // Handed back to the built-in renderer: its load guard is shown again.
    fx.settings.set("synthFast", false);
    state->window().syncNativeEngine(false);
    ASSERT_FALSE(state->window().nativeEngines().active());
    EXPECT_FALSE(contains(state->engineStateTooltip(), "Motori i shpejtë"));
    EXPECT_TRUE(contains(state->engineStateTooltip(), "Roja e ngarkesës: ")) << state->engineStateTooltip();
    state->window().setEngineOn(false);
}

struct RefusingEngine : NativeWindowOnJack {
    RefusingEngine() : NativeWindowOnJack(BROVANE_VEX_ENGINE_REFUSE_ZONE) {}
};

TEST_F(RefusingEngine, AZoneTheOutsideEngineRefusesEndsTheStartWithItsError)
{
    state->window().setEngineOn(true);
    EXPECT_FALSE(state->window().engineOn());
    EXPECT_FALSE(state->window().nativeEngines().active());
    EXPECT_EQ(state->statusLine(), "VexSynth nuk u ndez: Zona nuk u pranua nga motori");
    EXPECT_EQ(state->engineStateText(), "I fikur");
    EXPECT_TRUE(state->engineStateTooltip().empty());

    // Switched on from the Audio / MIDI settings while the built-in renderer plays: that renderer keeps playing and
    // the status line has the error.
    fx.settings.set("synthFast", false);
    state->window().setEngineOn(true);
    ASSERT_TRUE(state->window().engineOn()) << state->statusLine();
    state->openAudioMidiSettings([&] { fx.settings.set("synthFast", true); });
    EXPECT_TRUE(state->window().engineOn());
    EXPECT_FALSE(state->window().nativeEngines().active());
    EXPECT_EQ(state->statusLine(), "Gabim: Zona nuk u pranua nga motori");
    EXPECT_TRUE(contains(state->engineStateTooltip(), "Roja e ngarkesës: ")) << state->engineStateTooltip();
    state->window().setEngineOn(false);

    // The engine's error follows the page's language, also when it is chosen after the start failed.
    state->window().setEngineOn(true);
    EXPECT_EQ(state->statusLine(), "VexSynth nuk u ndez: Zona nuk u pranua nga motori");
    fx.translator.setLanguage("en");
    EXPECT_EQ(state->statusLine(), "VexSynth did not start: The engine did not accept the zone");
    fx.translator.setLanguage("sq");
}

} // namespace
} // namespace brovane::synth_screen

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    ::setenv("BROVANE_VST_DLL", BROVANE_VST_LIBRARY, 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
