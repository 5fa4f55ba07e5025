// The synth window and a DAW's bridge block, the test playing the plug-in's side through the shared memory layer.
#include "app/synth_screen/synth_screen_state.h"

#include "app/devices/tests/audio_fakes.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_live/tests/fake_daw_plugin.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace brovane::synth_screen {
namespace {

namespace block = platform::bridge_block;

TEST(SynthWindowBridge, TheDawsBlockLinksPlaysItsMidiAndTheStopLetsItGo)
{
    testing::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    devices::setAudioEnvironment({&fx.uiThread, &wave});
    const synth_live::test::FakePlugin daw("/brovane-bridge-window-" + std::to_string(::getpid()), 0, 128);
    const auto& plugin = daw.memory;
    ASSERT_NE(plugin, nullptr);

    SynthScreenServices services;
    services.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
    services.audio.open = [](int bits, std::uint32_t device, int frames, int rate) {
        return devices::openAudioOutput(bits, device, frames, rate);
    };
    services.bridgeBlockName = daw.name;
    {
        SynthScreenState s(fx.context, services);
        s.initState();
        s.window().setEngineOn(true);
        ASSERT_TRUE(s.window().engineOn());
        s.window().bridge().bridgeWatchTick();
        ASSERT_TRUE(s.window().bridge().linked());
        EXPECT_EQ(s.window().play().statusText, "U lidh me DAW-in (Brovane Bridge, " +
                                                    std::to_string(s.window().engine()->outputSampleRate()) +
                                                    " Hz). Notat vijnë nga DAW-i dhe zëri shkon te DAW-i.");
        EXPECT_EQ(plugin->loadWord(block::appAttached), 1u);

        // A DAW note goes the way of an input port's.
        plugin->storeWord(block::midiRing, 0x90 | 60 << 8 | 100 << 16);
        plugin->storeWord(block::midiWrite, 1);
        fx.uiThread.advance(std::chrono::milliseconds(2));
        EXPECT_EQ(plugin->loadWord(block::midiRead), 1u);
        EXPECT_TRUE(s.window().play().heldKeys.contains(60));
        EXPECT_EQ(plugin->loadWord(block::audioWrite), 1280u);

        s.window().setEngineOn(false);
        EXPECT_FALSE(s.window().bridge().linked());
        EXPECT_EQ(plugin->loadWord(block::appAttached), 0u);
    }
    devices::setAudioEnvironment({});
}

} // namespace
} // namespace brovane::synth_screen
