// The synth window's synth switched on over the real audio output on a JACK server of the test's own, with a fake
// window: the chosen output plays what part 0's sound slot answers, and switching off silences it.
#include "app/devices/tests/jack/jack_fixture.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_engine/tests/synth_test_sources.h"
#include "app/synth_live/synth_engine_switch.h"
#include "testing/scratch_folder.h"

namespace brovane::synth_live {
namespace {

// Plays a note through a SynthEngineSwitch whose saved output is the fixture's listener, and
// judges it by what that listener records. The sound goes into part 0's slot before the switch is
// turned on, the note goes in through the port, and the recording must show its pitch. The switch
// is then turned off twice and a second recording must hold nothing.
struct SynthSwitchOnJack : devices::test::ListeningOnJack {
    SynthSwitchOnJack() : ListeningOnJack("synth-switch") {}
};

TEST_F(SynthSwitchOnJack, ANoteOfPartZeroIsHeardAndStoppingSilencesIt)
{
    brovane::testing::ScratchFolder scratch;
    shell::AppSettings settings(scratch.path() / "settings.json");
    settings.set("audioOut", listenerName);
    settings.set("bufferFrames", 512);
    SynthWindowHooks hooks;
    hooks.partCount = [] { return 13; };
    SynthEngineSwitch synth(settings, hooks);
    auto sine = std::make_shared<synth_engine::SynthSound>();
    sine->zoneSource = [](int, int) {
        return synth_engine::ZoneList{synth_engine::test::share(synth_engine::test::sineZone())};
    };
    synth.partSlots()->sounds[0] = sine;
    synth.setEngineOn(true);
    ASSERT_NE(synth.port(), nullptr) << synth.errorText().value_or("");
    ASSERT_NE(synth.port()->output(), nullptr);

    // 0x90 is a note-on for channel 0, and key 69 is the A at 440 Hz that the pitch check below
    // expects.
    synth.port()->send({0x90, 69, 100});
    ASSERT_EQ(synth.engine()->voices.size(), 1u);
    listener->startRecording(48000);
    ASSERT_TRUE(devices::test::runUntil([&] { return listener->finished(); }, 20'000));
    const std::vector<float> heardFloat = listener->left();
    const std::vector<double> heard(heardFloat.begin(), heardFloat.end());
    const auto onset = brovane::testing::onsetFrame(heard, 0.01);
    ASSERT_TRUE(onset.has_value()) << "nothing heard";
    // The analysis window must fit behind the onset: of 48000 recorded frames it takes 16384, so
    // the note has to start before frame 31616.
    ASSERT_GT(heard.size(), *onset + 16384);
    EXPECT_NEAR(brovane::testing::centsBetween(brovane::testing::dominantFrequency(heard, 48000, *onset, 16384), 440),
                0, 5);

    synth.setEngineOn(false);
    EXPECT_EQ(synth.port(), nullptr);
    // The port is already gone here, so a repeated stop has to cope with having nothing to close.
    synth.setEngineOn(false);
    // After the stop the listener hears only silence.
    listener->startRecording(4800);
    ASSERT_TRUE(devices::test::runUntil([&] { return listener->finished(); }, 20'000));
    const std::vector<float> after = listener->left();
    ASSERT_EQ(after.size(), 4800u);
    // The peak is compared with exactly 0, so even a faint release tail would fail.
    EXPECT_EQ(brovane::testing::peakLevel(std::vector<double>(after.begin(), after.end())), 0);
}

} // namespace
} // namespace brovane::synth_live

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::unsetenv("BROVANE_VST_DLL");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
