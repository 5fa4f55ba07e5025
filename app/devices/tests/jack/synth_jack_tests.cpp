// The built-in synth heard through its MIDI port and the real audio output on a JACK server of the test's own:
// what the listener hears is the note the same engine renders offline.
#include "app/devices/engine_binding.h"
#include "app/devices/tests/jack/jack_fixture.h"
#include "app/devices/virtual_outputs.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_engine/tests/synth_engine_rig.h"

#include <algorithm>

namespace brovane::devices {
namespace {

using synth_engine::test::EngineRig;

struct SynthOnJack : test::ListeningOnJack {
    SynthOnJack() : ListeningOnJack("synth") {}
};

// The longest stretch of the recording without a dropped period (a run of exact zeros a late refill leaves).
std::pair<std::size_t, std::size_t> longestSoundingStretch(const std::vector<double>& x)
{
    std::size_t bestFrom = 0, bestLength = 0, from = 0, zeros = 0;
    for (std::size_t i = 0; i <= x.size(); ++i) {
        const bool gap = i == x.size() || (x[i] == 0 && ++zeros >= 8);
        if (i < x.size() && x[i] != 0)
            zeros = 0;
        if (gap) {
            const std::size_t end = i == x.size() ? i : i - 7;
            if (end > from && end - from > bestLength) {
                bestFrom = from;
                bestLength = end - from;
            }
            from = i + 1;
        }
    }
    return {bestFrom, bestLength};
}

TEST_F(SynthOnJack, AHeldA4SoundsAsItRendersOffline)
{
    const auto zones = synth_engine::ZoneList{synth_engine::test::share(synth_engine::test::sineZone())};
    EngineRig offline(zones);
    offline.play({0x90, 69, 100});
    const auto expected = offline.render(48000);
    const double expectedLevel = testing::rmsLevel(expected.left, 4800) / 32768;

    EngineRig live(zones);
    auto engine = std::make_unique<synth_engine::SynthEngine>(synth_engine::SoundSourceList{live.source}, 48000);
    synth_engine::SynthEngine* renderer = engine.get();
    auto output = openAudioOutput(16, listenerPosition(), 512, 48000);
    output->start([renderer](std::int16_t* samples, std::size_t count) { renderer->render(samples, count); });
    SynthMidiPort port(std::move(engine), output, nullptr, false);
    port.send({0x90, 69, 100});
    ASSERT_EQ(port.access()->voices.size(), 1U);
    listener->startRecording(48000 * 2);
    ASSERT_TRUE(test::runUntil([&] { return listener->finished(); }, 20'000));
    port.close();

    const std::vector<float> heardFloat = listener->left();
    const std::vector<double> heard(heardFloat.begin(), heardFloat.end());
    const auto onset = testing::onsetFrame(heard, 0.01);
    ASSERT_TRUE(onset.has_value()) << "nothing heard";
    std::vector<double> after(heard.begin() + static_cast<long>(*onset), heard.end());
    const auto [from, length] = longestSoundingStretch(after);
    ASSERT_GT(length, 16384U) << "no steady second of sound";
    const double pitch = testing::dominantFrequency(after, 48000, from + 2400, length - 2400);
    EXPECT_NEAR(testing::centsBetween(pitch, 440), 0, 5);
    const double level = testing::rmsLevel(after, from + 2400, from + length);
    EXPECT_NEAR(testing::decibels(level / expectedLevel), 0, 0.5);
}

} // namespace
} // namespace brovane::devices

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::unsetenv("BROVANE_VST_DLL");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
