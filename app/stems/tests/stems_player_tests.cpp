// The stems player on a wave output that captures what it is given, driven by the hand clock, and through its
// render callback directly once its output rate is set.
#include "app/devices/tests/audio_fakes.h"
#include "app/shell/app_settings.h"
#include "app/stems/stems_player.h"
#include "testing/audio_measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace brovane::stems {
namespace {

// Wraps interleaved floats as a stem. `fromFloats` turns them into 16-bit samples, so expected
// values in these tests start from the rounded sample and not from the float.
StemTrack track(StemKind kind, std::vector<float> floats, std::int64_t frames)
{
    return StemTrack::fromFloats(StemInfo{kind, "", stemFileName(kind), 0.0, false}, floats, frames);
}

// Left and right of a stem as functions of the frame.
std::vector<float> stereo(std::int64_t frames, const std::function<float(std::int64_t, int)>& value)
{
    // Values are interleaved: frame f, channel c is at 2f + c, so the right channel of frame 3 is
    // at index 7.
    std::vector<float> floats(static_cast<std::size_t>(2 * frames));
    for (std::int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            floats[static_cast<std::size_t>(2 * f + c)] = value(f, c);
    return floats;
}

// The clock is built on `ui`, so `ui` must be declared before it. Time stands still until a test
// calls `ui.advance`, which makes every fill of the output happen at a chosen moment.
struct StemsPlayerRender : ::testing::Test {
    testing::ManualUiThread ui;
    devices::test::FakeWaveOut wave;
    devices::test::HandClock clock{ui};
    shell::AppSettings settings = shell::AppSettings::fromText(
        "/nonexistent/settings.json", R"({"sampleRate":44100,"bufferFrames":512,"bitDepth":16})");

    // The environment keeps the addresses of the fixture's members, so TearDown empties it before
    // they are destroyed.
    void SetUp() override { devices::setAudioEnvironment({&ui, &wave, &clock, nullptr, {}}); }
    void TearDown() override { devices::setAudioEnvironment({}); }

    // A player whose output rate is the stems' own, paused at frame 0.
    std::unique_ptr<StemsPlayer> make(std::vector<StemTrack> tracks, std::int64_t frames)
    {
        // Playing once opens the output, which settles the output rate that `render` depends on.
        // That first fill already consumes frames, so the player is paused and sent back to 0.
        auto player = std::make_unique<StemsPlayer>(44100, frames, std::move(tracks), ui, &settings);
        player->play();
        player->pause();
        player->seek(0);
        return player;
    }

    static std::vector<std::int16_t> render(StemsPlayer& player, std::size_t frames)
    {
        // Filled with a value that is not silence, so samples that `render` fails to write stand
        // out. The size passed on counts values, two per frame.
        std::vector<std::int16_t> out(2 * frames, 12345);
        player.render(out.data(), out.size());
        return out;
    }
};

// The expected mix: the sum of 16-bit samples scaled by 32768 on the way in and 32767 on the way
// out. A sum of 16384 at gain 1 gives 16383.5, rounded to 16384. The clamp comes before the cast,
// since a larger value does not fit 16 bits.
std::int16_t expectedSample(double sum, double gain)
{
    return static_cast<std::int16_t>(std::clamp(std::round(sum / 32768.0 * gain * 32767.0), -32768.0, 32767.0));
}

TEST_F(StemsPlayerRender, SpeedOneIsTheMixFrameForFrame)
{
    const std::int64_t frames = 5000;
    auto a =
        track(StemKind::vocals, stereo(frames, [](auto f, int c) { return c ? -0.3f : float(f % 100) / 400; }), frames);
    auto b =
        track(StemKind::drums, stereo(frames, [](auto f, int) { return std::sin(float(f) * 0.01f) * 0.4f; }), frames);
    // Copied before the tracks are moved into the player, as the comparison below needs the
    // samples afterwards.
    const auto sa = a.samples, sb = b.samples;
    auto player = make({std::move(a), std::move(b)}, frames);
    player->masterGain = 0.8;
    // 3000 frames are not a multiple of the 1024 at which the loop cases below see the player
    // jump, so both a crossed block border and a partly used block are covered.
    const auto out = render(*player, 3000);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], expectedSample(double(sa[i]) + sb[i], 0.8)) << "value " << i;
    EXPECT_EQ(player->positionFrames(), 3000);
}

TEST_F(StemsPlayerRender, PlayingAtTheEndStartsFromZeroAndTheSongEndsOnce)
{
    const std::int64_t frames = 3000;
    auto player = make({track(StemKind::bass, stereo(frames, [](auto, int) { return 0.5f; }), frames)}, frames);
    int ends = 0;
    player->onEnd = [&] { ++ends; };
    // The song stands at its end, so `play` has to go back to the beginning instead of ending
    // again at once.
    player->seek(double(frames));
    // Leaves out whatever `make` already wrote when it opened the output the first time.
    const std::size_t base = wave.writtenBytes.size();
    player->play();
    EXPECT_TRUE(player->playing());
    EXPECT_EQ(wave.openedIds.size(), 2u);
    // The first fill took every wave buffer: the song is 3000 frames, four buffers of 512 hold 2048 of them.
    ASSERT_EQ(wave.writtenBytes.size(), base + 4);
    // The two bytes of the first left sample: if either is set, the sample is not silence.
    EXPECT_NE(wave.writtenBytes[base][0] | wave.writtenBytes[base][1], 0) << "played from frame 0";
    // Marks the queued buffers as played, so the next turn of the clock finds them free and fills
    // them again.
    wave.playAll();
    ui.advance(std::chrono::milliseconds(5)); // the fill that reaches the end
    ASSERT_GE(wave.writtenBytes.size(), base + 6);
    const auto& last = wave.writtenBytes[base + 5]; // frames 2560..3071: 440 of song, then silence
    // A frame is 4 bytes and buffer 5 starts at frame 5 * 512 = 2560, so frame 439 in it is frame
    // 2999, the last of the song.
    EXPECT_NE(last[4 * 439] | last[4 * 439 + 1], 0);
    for (std::size_t i = 4 * 440; i < last.size(); ++i)
        ASSERT_EQ(last[i], 0) << i;
    // The end is reported through the UI thread, so its pending work has to run before the count
    // is read.
    ui.runPending();
    ui.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(wave.closes, 2) << "the output of the first play, and the one the end closed";
    EXPECT_FALSE(player->playing());
    EXPECT_EQ(player->readPosition(), 0.0);
}

TEST_F(StemsPlayerRender, LoopRules)
{
    const std::int64_t frames = 20000;
    // Each frame's value tells where it was read: the left channel counts frames.
    auto stem =
        track(StemKind::other, stereo(frames, [](auto f, int c) { return c ? 0.f : float(f) / 32767; }), frames);
    // One row per rule. A and B are optional, since a loop with just one point is not a loop.
    struct Case {
        const char* name;
        std::optional<std::int64_t> a, b;
        double seekTo;
        std::int64_t first, second; // the frames heard at output frames 0 and 1024
    };
    // In the first row the block from 4900 plays on past B at 5000, and the jump to 2000 comes
    // with the next block, at output frame 1024. In the second, a position already past B jumps
    // before any sound, so frame 1024 is 2000 + 1024 = 3024. In the fourth the loop is exactly
    // 2205 frames, still too short, and playback runs straight on to 3124.
    const std::vector<Case> cases = {
        {"an active loop wraps at the block after B", 2000, 5000, 4900, 4900, 2000},
        {"seeking past B jumps to A at the next block", 2000, 4300, 9000, 2000, 3024},
        {"points given the wrong way round are swapped", 4300, 2000, 9000, 2000, 3024},
        {"a loop of rate/20 frames is ignored", 2000, 2000 + 44100 / 20, 2100, 2100, 3124},
        {"B unset: no loop", 2000, std::nullopt, 9000, 9000, 10024},
    };
    // The scaling of the output lowers a value by 1/32768 of itself, which rounding undoes for the
    // frame numbers in these cases: 9000 becomes 8999.7 and then 9000 again.
    const auto heard = [](std::int64_t frame) { return std::int16_t(std::round(double(frame) * 32767 / 32768)); };
    for (const auto& c : cases) {
        auto player = make({stem}, frames);
        player->loopEnabled = true;
        player->setLoopPoints(c.a, c.b);
        // Swapped points must come back in order. The row without B has nothing to compare.
        if (c.a && c.b) {
            EXPECT_LE(*player->loopStart(), *player->loopEnd()) << c.name;
        }
        player->seek(c.seekTo);
        // One frame more than a block of 1024, so the last frame is the first of the second block.
        const auto out = render(*player, 1025);
        EXPECT_EQ(out[0], heard(c.first)) << c.name;
        EXPECT_EQ(out[2 * 1024], heard(c.second)) << c.name;
    }
    // An ignored loop lets the song end.
    auto player = make({stem}, frames);
    player->loopEnabled = true;
    // The loop is 2205 frames long and lies within the last 3000 frames, so it would catch the
    // position if it were active.
    player->setLoopPoints(frames - 3000, frames - 3000 + 2205);
    player->seek(double(frames - 3000));
    const auto out = render(*player, 4000);
    // Output frame 3500 is past the 3000 frames that were left. A live loop would still be playing
    // the ramp there, whose values are far from zero.
    EXPECT_EQ(out[2 * 3500], 0);
    ui.runPending();
    EXPECT_EQ(player->readPosition(), 0.0);
}

TEST_F(StemsPlayerRender, MixListOfSoloMuteAndLevel)
{
    const std::int64_t frames = 2048;
    // Each choice of these three values has a different sum, so a wrong set of stems cannot give
    // the right output.
    const float values[] = {0.01f, 0.02f, 0.04f};
    std::vector<StemTrack> tracks;
    for (int i = 0; i < 3; ++i)
        tracks.push_back(track(allStemKinds[i], stereo(frames, [&](auto, int) { return values[i]; }), frames));
    struct Case {
        const char* name;
        std::function<void(StemsPlayer&)> set;
        std::vector<int> heard;
    };
    // The row with a muted solo shows the order of the rules: the solo takes out the other two
    // stems, and the mute then takes out the soloed one, which leaves silence.
    const std::vector<Case> cases = {
        {"all", [](StemsPlayer&) {}, {0, 1, 2}},
        {"muted", [](StemsPlayer& p) { p.stems()[1].muted = true; }, {0, 2}},
        {"solo", [](StemsPlayer& p) { p.stems()[2].solo = true; }, {2}},
        {"a muted solo silences the rest and itself",
         [](StemsPlayer& p) {
             p.stems()[0].solo = true;
             p.stems()[0].muted = true;
         },
         {}},
        {"level 0 leaves the mix", [](StemsPlayer& p) { p.stems()[0].level = 0.0; }, {1, 2}},
    };
    for (const auto& c : cases) {
        // The tracks are copied into each player, so a mute or solo set in one case does not reach
        // the next.
        auto player = make(tracks, frames);
        c.set(*player);
        double sum = 0.0;
        for (int i : c.heard)
            sum += std::round(values[i] * 32767.0) * player->stems()[std::size_t(i)].level;
        const auto out = render(*player, 16);
        EXPECT_EQ(out[10], expectedSample(sum, 1.0)) << c.name;
    }
}

TEST_F(StemsPlayerRender, SpeedKeepsThePositionAndStretchedBlocksRiseFromSilence)
{
    const std::int64_t frames = 44100;
    auto player = make({track(StemKind::piano, stereo(frames, [](auto, int) { return 0.5f; }), frames)}, frames);
    // Moves away from the start, so a position lost by the change of speed would be noticed.
    render(*player, 3000);
    const auto before = player->positionFrames();
    player->setSpeed(0.77); // rounds to a step of 0.05
    EXPECT_DOUBLE_EQ(player->speed(), 0.75);
    // The position counts frames of the song, not of the output, so a new speed leaves it as it
    // is.
    EXPECT_EQ(player->positionFrames(), before);
    const auto out = render(*player, 2048);
    // The first segment fades in along the window's first half; the second overlaps the first to a flat level.
    const double full = std::round(0.5 * 32767) / 32768 * 32767;
    EXPECT_NEAR(out[0], 0.0, 1.0);
    // Frame 512 is halfway up a rise of 1024 frames, where the window stands at one half.
    EXPECT_NEAR(out[2 * 512], full * 0.5, 2.0);
    // By frame 1536 the falling half of the first segment and the rising half of the second add up
    // to the full level.
    EXPECT_NEAR(out[2 * 1536], full, 2.0);
    // The rise must not step back anywhere, since the signal is constant and any dip would come
    // from the segments.
    for (std::size_t j = 1; j < 1024; ++j)
        ASSERT_GE(out[2 * j], out[2 * (j - 1)]) << j;

    player->setSpeed(1.0);
    // Speed 1.0 goes around the stretching, so there is no fade and full level comes at once.
    const auto flat = render(*player, 4);
    EXPECT_NEAR(flat[0], full, 1.0) << "at speed 1.0 the first block starts at full level";
    // Positions outside the song are held at its two ends: 0 here, the frame count below.
    player->seek(-50);
    EXPECT_EQ(player->positionFrames(), 0);
    player->seek(double(frames + 50));
    EXPECT_EQ(player->positionFrames(), frames);
}

TEST_F(StemsPlayerRender, FullScaleStemsClipInsteadOfWrapping)
{
    const std::int64_t frames = 2048;
    // Two such stems add up to 65534 on the left. Cast to 16 bits without a clamp, the scaled
    // 65532 would wrap to -4, near silence instead of full scale.
    auto up = stereo(frames, [](auto, int c) { return c ? -1.f : 1.f; });
    auto player = make({track(StemKind::vocals, up, frames), track(StemKind::drums, up, frames)}, frames);
    const auto out = render(*player, 8);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
}

TEST_F(StemsPlayerRender, StretchKeepsThePitchAndChangesTheLength)
{
    const std::int64_t frames = 2 * 44100;
    const auto tone = stereo(frames, [](auto f, int) { return 0.5f * std::sin(2 * M_PI * 440.0 * double(f) / 44100); });
    for (double speed : {0.75, 1.25}) {
        auto player = make({track(StemKind::vocals, tone, frames)}, frames);
        player->setSpeed(speed);
        std::vector<double> left;
        std::vector<std::int16_t> block(1024);
        bool ended = false;
        // The second condition bounds the loop, so a player that never reports its end fails the
        // test instead of hanging it.
        while (!ended && left.size() < std::size_t(4 * frames)) {
            // A value other than zero, so that samples left unwritten would count as sound in the
            // length measured below.
            std::fill(block.begin(), block.end(), std::int16_t(7));
            player->render(block.data(), block.size());
            for (std::size_t j = 0; j < 512; ++j)
                left.push_back(block[2 * j] / 32768.0);
            ui.runPending();
            // The end sends the position back to 0 through the UI thread, hence the call before
            // this line. While the song plays the position is past 0, so 0 can serve as the sign
            // of the end.
            ended = player->readPosition() == 0.0;
        }
        ASSERT_TRUE(ended) << speed;
        // The song's audible length: the output up to the silence after the last stretched segment.
        std::size_t heard = left.size();
        while (heard > 0 && left[heard - 1] == 0.0)
            --heard;
        // 88200 frames last 117600 at speed 0.75 and 70560 at 1.25, with one percent allowed for
        // the last segment.
        EXPECT_NEAR(double(heard), double(frames) / speed, 0.01 * double(frames) / speed) << speed;
        // Leaves 4096 frames out at each end, where segments fade. Changing the rate without
        // stretching would give 330 or 550 Hz here.
        EXPECT_NEAR(testing::dominantFrequency(left, 44100.0, 4096, heard - 8192), 440.0, 4.4) << speed;
    }
}

} // namespace
} // namespace brovane::stems

namespace brovane::stems {
namespace {

// Where the program renders on the render thread, the player plays on from there while the UI thread does nothing,
// and a mute taken under the player's hold silences what reaches the device.
TEST(StemsPlayerOnTheRenderThread, PlaysWithoutTheUiThreadAndAMuteUnderTheHoldTakes)
{
    testing::ManualUiThread ui; // never turned
    devices::test::PlayingWaveOut wave;
    devices::AudioEnvironment environment{&ui, &wave, nullptr, nullptr, nullptr};
    // Has to be set before the environment is handed over, because the player's output is opened
    // from it.
    environment.renderThread = true;
    devices::setAudioEnvironment(std::move(environment));
    const shell::AppSettings settings = shell::AppSettings::fromText(
        "/nonexistent/settings.json", R"({"sampleRate":44100,"bufferFrames":512,"bitDepth":16})");
    // One minute of constant level, so each block has the same peak wherever it was read.
    const std::int64_t frames = 44100 * 60;
    std::vector<StemTrack> tracks;
    tracks.push_back(track(StemKind::vocals, stereo(frames, [](std::int64_t, int) { return 0.5f; }), frames));
    StemsPlayer player(44100, frames, std::move(tracks), ui, &settings);
    player.play();
    ASSERT_TRUE(player.output()->onRenderThread());

    // Polls by sleeping, since nothing turns the UI thread here. After 10 seconds it gives up and
    // returns false, so a render thread that stands still fails the test instead of blocking it.
    const auto waitFor = [](const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return true;
    };
    ASSERT_TRUE(waitFor([&] { return player.positionFrames() > 4096; }));
    // Half of full scale after the player's scaling is 16383.5; the tolerance covers the rounding.
    EXPECT_NEAR(wave.lastPeak.load(), 16383, 2);

    {
        // The render thread reads the same stems, so the mute is set under the hold. The braces
        // end the hold before the wait below, which depends on the render thread going on.
        const auto held = player.hold();
        player.stems()[0].muted = true;
    }
    // What was queued before the mute plays out first; then only silence comes.
    const int after = wave.writes.load();
    // Both conditions matter: more than 40 further writes show that the output still runs, and a
    // peak of 0 shows that it carries silence and has not just stopped.
    ASSERT_TRUE(waitFor([&] { return wave.writes.load() > after + 40 && wave.lastPeak.load() == 0; }));
    const std::int64_t position = player.positionFrames();
    player.pause();
    EXPECT_FALSE(player.playing());
    // Not an exact match, because the render thread may move on between the reading above and the
    // pause.
    EXPECT_GE(player.positionFrames(), position);
    // The environment holds addresses of this test's locals, so it is emptied before they go.
    devices::setAudioEnvironment({});
}

} // namespace
} // namespace brovane::stems
