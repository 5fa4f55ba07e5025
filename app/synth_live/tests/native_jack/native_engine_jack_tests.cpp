// The outside engine's session on a JACK server of the test's own, through the real audio engine library and the
// stand-in engine: the listener hears the engine's sine while the window's own render callback delivers zeros.
// The built-in synth is detuned by a fifth, so its sound would show at another pitch.
#include "app/devices/tests/jack/jack_fixture.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_engine/tests/synth_test_sources.h"
#include "app/synth_live/native_engine_session.h"
#include "app/synth_live/synth_engine_switch.h"

namespace brovane::synth_live {
namespace {

TEST(NativeEngineOnJack, TheEnginesNoteIsHeardWhileTheWindowRendersZeros)
{
    devices::test::JackServer server;
    ASSERT_TRUE(server.running()) << "jackd did not start";
    const std::string listenerName = "native-listen-" + std::to_string(::getpid());
    devices::test::JackListener listener(listenerName.c_str());
    ASSERT_TRUE(listener.ok());
    ASSERT_TRUE(devices::engineAvailable());
    shell::QtUiThread ui;
    devices::setAudioEnvironment({&ui, &devices::systemWaveOut(), nullptr, nullptr, nullptr});
    brovane::testing::ScratchFolder scratch;
    shell::AppSettings settings(scratch.path() / "settings.json");
    settings.set("audioOut", listenerName);
    settings.set("sampleRate", 48000);
    settings.set("bufferFrames", 512);
    settings.set("synthFast", true);

    std::unique_ptr<NativeEngineSwitch> engines;
    SynthEngineSwitch* synthPointer = nullptr;
    int windowBlocks = 0;
    SynthWindowHooks hooks;
    hooks.partCount = [] { return 13; };
    hooks.otherRendererActive = [&] {
        ++windowBlocks;
        return engines && engines->active();
    };
    hooks.syncNativeEngine = [&](bool fast) {
        NativeEngineConditions c;
        c.useEngine = fast;
        c.synth = synthPointer->engine().get();
        c.hasAudioOutput = synthPointer->port() && synthPointer->port()->output();
        c.engineStreamOutput = c.hasAudioOutput && synthPointer->port()->output()->isEngineStream();
        c.partCount = 13;
        engines->syncNativeEngine(c);
    };
    hooks.closeNativeSession = [&] { engines->close(); };
    SynthEngineSwitch synth(settings, hooks);
    synthPointer = &synth;
    engines = std::make_unique<NativeEngineSwitch>(ui, RoutingTableBuilder{}, partSoundLookup(synth.partSlots()));
    auto sound = std::make_shared<synth_engine::SynthSound>();
    auto zone = synth_engine::test::sineZone();
    zone.tuneCents = 702;
    sound->zoneSource = [shared = synth_engine::test::share(zone)](int, int) { return synth_engine::ZoneList{shared}; };
    synth.partSlots()->sounds[0] = sound;

    synth.setEngineOn(true);
    ASSERT_NE(synth.port(), nullptr) << synth.errorText().value_or("");
    ASSERT_TRUE(synth.port()->output()->isEngineStream());
    ASSERT_TRUE(engines->active());

    synth.port()->send({0x90, 69, 100});
    listener.startRecording(48000);
    ASSERT_TRUE(devices::test::runUntil([&] { return listener.finished(); }, 20'000));
    const std::vector<float> heardFloat = listener.left();
    const std::vector<double> heard(heardFloat.begin(), heardFloat.end());
    const auto onset = brovane::testing::onsetFrame(heard, 0.01);
    ASSERT_TRUE(onset.has_value()) << "nothing heard";
    ASSERT_GT(heard.size(), *onset + 16384);
    EXPECT_NEAR(brovane::testing::centsBetween(brovane::testing::dominantFrequency(heard, 48000, *onset, 16384), 440),
                0, 5);
    EXPECT_GT(windowBlocks, 0);
    EXPECT_EQ(engines->voiceCount(), 1);

    synth.setEngineOn(false);
    EXPECT_FALSE(engines->active());
    devices::setAudioEnvironment({});
}

} // namespace
} // namespace brovane::synth_live

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    ::setenv("BROVANE_VST_DLL", BROVANE_VST_LIBRARY, 1);
    ::setenv("BROVANE_ENGINE_DLL", BROVANE_VEX_ENGINE, 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
