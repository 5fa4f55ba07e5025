// The stems player through a real wave output into a JACK server of the test's own: what the listener hears keeps
// the stem's pitch at every speed, and the song's end closes the output once.
#include "app/devices/tests/jack/jack_fixture.h"
#include "app/shell/app_settings.h"
#include "app/stems/stems_player.h"
#include "testing/audio_measures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::stems_app {
namespace {

struct PlayerOnJack : devices::test::ListeningOnJack {
    PlayerOnJack() : ListeningOnJack("stems") {}
    testing::ScratchFolder folder;
    std::unique_ptr<shell::AppSettings> settings;

    void SetUp() override
    {
        ListeningOnJack::SetUp();
        settings = std::make_unique<shell::AppSettings>(folder / "cilesimet.json");
        settings->set("audioOut", listenerName);
        settings->set("sampleRate", 48000);
        settings->set("bufferFrames", 2048);
    }
};

TEST_F(PlayerOnJack, TheStemsPitchIsHeardAtEverySpeedAndTheEndClosesOnce)
{
    const std::int64_t frames = 44100 * 3 / 2;
    std::vector<float> tone(static_cast<std::size_t>(2 * frames));
    for (std::int64_t f = 0; f < frames; ++f)
        tone[std::size_t(2 * f)] = tone[std::size_t(2 * f + 1)] =
            float(0.5 * std::sin(2 * M_PI * 440.0 * double(f) / 44100));
    for (double speed : {1.0, 0.75, 1.25}) {
        StemsPlayer player(44100, frames,
                           {StemTrack::fromFloats({StemKind::piano, "Acc 1", "piano.f32", 0.3, false}, tone, frames)},
                           *ui, settings.get());
        int ends = 0;
        player.onEnd = [&] { ++ends; };
        player.setSpeed(speed);
        listener->startRecording(24000);
        player.play();
        ASSERT_TRUE(player.playing());
        EXPECT_EQ(player.outputRate(), 48000);
        ASSERT_TRUE(devices::test::runUntil([&] { return listener->finished(); }, 20'000));
        const auto heard = listener->left();
        std::vector<double> left(heard.begin(), heard.end());
        const auto onset = testing::onsetFrame(left, 0.2);
        ASSERT_TRUE(onset) << speed;
        EXPECT_NEAR(testing::dominantFrequency(left, 48000.0, *onset + 2048, 8192), 440.0, 4.4) << speed;
        ASSERT_TRUE(devices::test::runUntil([&] { return ends == 1; }, 20'000)) << speed;
        EXPECT_FALSE(player.playing());
        EXPECT_EQ(player.readPosition(), 0.0);
        devices::test::runUntil([] { return false; }, 100);
        EXPECT_EQ(ends, 1) << speed;
    }
}

} // namespace
} // namespace brovane::stems_app

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::unsetenv("BROVANE_VST_DLL");
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
