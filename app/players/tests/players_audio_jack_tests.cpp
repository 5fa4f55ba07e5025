// The metronome's sound-card click and the DJ decks into a JACK server of the test's own, heard by a JACK listener
// chosen as the settings' audio output.
#include "app/devices/tests/jack/jack_fixture.h"
#include "app/players/audio_click.h"
#include "app/players/two_deck_player.h"
#include "app/shell/app_settings.h"

#include "testing/screens/inline_task_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace brovane::players {
namespace {

namespace dt = devices::test;

struct AudioOnJack : dt::SettingsOutputOnJack {
    AudioOnJack() : SettingsOutputOnJack("players") {}
    void TearDown() override
    {
        closeClickOutput();
        SettingsOutputOnJack::TearDown();
    }
};

TEST_F(AudioOnJack, AClickReachesTheCardAtItsPeak)
{
    ::setenv("BROVANE_CLICK_AUDIO", "1", 1);
    setMetronomeVolume(1.0);
    setMetronomeSound(2); // the beep: its peak comes early
    listener->startRecording(48000);
    ASSERT_TRUE(playAudioClick(true));
    ASSERT_TRUE(dt::runUntil([&] { return listener->finished(); }, 20'000));
    ::unsetenv("BROVANE_CLICK_AUDIO");
    const std::vector<float> left = listener->left();
    const std::vector<float> right = listener->right();
    float peak = 0;
    for (float v : left)
        peak = std::max(peak, std::abs(v));
    EXPECT_NEAR(peak, 0.9, 0.01);
    EXPECT_EQ(left, right); // the same on both sides
}

TEST_F(AudioOnJack, TheDecksPlayASongResampledAtTheCrossfadersLevel)
{
    testing::InlineTaskRunner tasks;
    TwoDeckPlayer decks(*ui, tasks, [](const std::filesystem::path&) {
        DeckAudio audio;
        audio.sampleRate = 44100;
        audio.stereo.assign(2 * 44100 * 3, 0.5f);
        return audio;
    });
    decks.loadDeck(TwoDeckPlayer::Deck::A, "/songs/still.wav");
    listener->startRecording(48000);
    decks.togglePlay(TwoDeckPlayer::Deck::A);
    ASSERT_TRUE(decks.outputOpen()) << decks.deck(TwoDeckPlayer::Deck::A).errorText.value_or("");
    ASSERT_TRUE(dt::runUntil([&] { return listener->finished(); }, 20'000));
    decks.stopDeck(TwoDeckPlayer::Deck::A);
    EXPECT_FALSE(decks.outputOpen());
    // Volume 0.8 at the crossfader's middle: 0.5 x 0.8 x 0.7071 on every frame that sounded.
    const std::vector<float> left = listener->left();
    int sounding = 0;
    for (float v : left)
        if (std::abs(v) > 0.01f) {
            ++sounding;
            EXPECT_NEAR(v, 0.5 * 0.8 * std::cos(std::numbers::pi / 4), 0.001);
        }
    EXPECT_GT(sounding, 24000);
}

} // namespace
} // namespace brovane::players

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::unsetenv("BROVANE_VST_DLL");
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
