// The metronome's sound-card click and the DJ decks into a JACK server of the test's own, heard by a JACK listener
// chosen as the settings' audio output.
#include "app/devices/tests/jack/jack_fixture.h"
#include "app/players/audio_click.h"
#include "app/players/two_deck_player.h"
#include "app/shell/app_settings.h"

#include "testing/screens/inline_task_runner.h"

#include <gtest/gtest.h>
#include <sndfile.h>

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

// On the UI thread's timers and on the render thread alike.
TEST_F(AudioOnJack, AClickReachesTheCardAtItsPeak)
{
    ::setenv("BROVANE_CLICK_AUDIO", "1", 1);
    for (const bool renderThread : {false, true}) {
        SCOPED_TRACE(renderThread);
        devices::AudioEnvironment environment{ui.get(), &devices::systemWaveOut(), nullptr, nullptr, nullptr};
        environment.renderThread = renderThread;
        devices::setAudioEnvironment(std::move(environment));
        setMetronomeVolume(1.0);
        setMetronomeSound(2); // the beep: its peak comes early
        listener->startRecording(48000);
        ASSERT_TRUE(playAudioClick(true));
        ASSERT_TRUE(dt::runUntil([&] { return listener->finished(); }, 20'000));
        const std::vector<float> left = listener->left();
        const std::vector<float> right = listener->right();
        float peak = 0;
        for (float v : left)
            peak = std::max(peak, std::abs(v));
        EXPECT_NEAR(peak, 0.9, 0.01);
        EXPECT_EQ(left, right); // the same on both sides
        closeClickOutput();
    }
    ::unsetenv("BROVANE_CLICK_AUDIO");
}

// On the UI thread's timers and on the render thread alike.
TEST_F(AudioOnJack, TheDecksPlayASongResampledAtTheCrossfadersLevel)
{
    for (const bool renderThread : {false, true}) {
        SCOPED_TRACE(renderThread);
        devices::AudioEnvironment environment{ui.get(), &devices::systemWaveOut(), nullptr, nullptr, nullptr};
        environment.renderThread = renderThread;
        devices::setAudioEnvironment(std::move(environment));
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
        ASSERT_TRUE(decks.outputOpen()) << shell::filledText(decks.deck(TwoDeckPlayer::Deck::A).error).value_or("");
        EXPECT_EQ(decks.output()->onRenderThread(), renderThread);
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
}

// Three seconds of a stereo 440 Hz sine at half scale, written by libsndfile.
void write440Wav(const std::filesystem::path& file)
{
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    std::vector<float> samples(2 * 48000 * 3);
    for (std::size_t f = 0; f < samples.size() / 2; ++f)
        samples[2 * f] = samples[2 * f + 1] =
            static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(f) / 48000));
    EXPECT_EQ(sf_writef_float(out, samples.data(), static_cast<sf_count_t>(samples.size() / 2)),
              static_cast<sf_count_t>(samples.size() / 2));
    sf_close(out);
}

TEST_F(AudioOnJack, DeckAsWavIsHeardAt440HzAndGoneAtCrossfadeOne)
{
    write440Wav(folder / "la.wav");
    if (HasFatalFailure())
        return;
    testing::InlineTaskRunner tasks;
    TwoDeckPlayer decks(*ui, tasks); // the program's own decoder
    decks.loadDeck(TwoDeckPlayer::Deck::A, folder / "la.wav");
    ASSERT_FALSE(decks.deck(TwoDeckPlayer::Deck::A).error)
        << *shell::filledText(decks.deck(TwoDeckPlayer::Deck::A).error);
    decks.setCrossfade(0.0);
    listener->startRecording(48000);
    decks.togglePlay(TwoDeckPlayer::Deck::A);
    ASSERT_TRUE(decks.outputOpen());
    ASSERT_TRUE(dt::runUntil([&] { return listener->finished(); }, 20'000));
    // The pitch from the frames that sounded: rising zero crossings per 48000 frames.
    const std::vector<float> heard = listener->left();
    std::size_t first = 0;
    while (first < heard.size() && std::abs(heard[first]) < 0.01f)
        ++first;
    ASSERT_LT(first + 24000, heard.size()) << "too little was heard";
    int rising = 0;
    for (std::size_t i = first + 1; i < heard.size(); ++i)
        if (heard[i - 1] < 0 && heard[i] >= 0)
            ++rising;
    EXPECT_NEAR(rising * 48000.0 / static_cast<double>(heard.size() - first), 440.0, 5.0);
    float peak = 0;
    for (std::size_t i = first; i < heard.size(); ++i)
        peak = std::max(peak, std::abs(heard[i]));
    EXPECT_NEAR(peak, 0.5 * 0.8, 0.01); // the deck's volume 0.8, all of deck A

    // Crossfade 1: what was queued still plays, then silence to the end, with deck A still playing.
    decks.setCrossfade(1.0);
    listener->startRecording(48000);
    ASSERT_TRUE(dt::runUntil([&] { return listener->finished(); }, 20'000));
    EXPECT_TRUE(decks.deck(TwoDeckPlayer::Deck::A).playing);
    const std::vector<float> after = listener->left();
    std::size_t lastSound = 0;
    for (std::size_t i = 0; i < after.size(); ++i)
        if (std::abs(after[i]) > 1e-4f)
            lastSound = i;
    EXPECT_LT(lastSound, 24000u);
    decks.stopDeck(TwoDeckPlayer::Deck::A);
    EXPECT_FALSE(decks.outputOpen());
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
