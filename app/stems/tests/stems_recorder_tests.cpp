// The stems player's mix recorder: the rendered blocks as a 16-bit WAV file, the audio input laid over them, and the
// recording's ends.
#include "app/devices/tests/audio_fakes.h"
#include "app/devices/tests/capture_fakes.h"
#include "app/shell/app_settings.h"
#include "app/stems/stems_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace brovane::stems {
namespace {

// The stems are at 44100 and the output at 48000, so a recording that carries 48000 in its header
// shows that it follows the output and not the stems.
struct StemsRecorder : ::testing::Test {
    testing::ManualUiThread ui;
    devices::test::FakeWaveOut wave;
    devices::test::HandClock clock{ui};
    devices::test::FakeCaptureSystem capture;
    shell::AppSettings settings = shell::AppSettings::fromText(
        "/nonexistent/settings.json", R"({"sampleRate":48000,"bufferFrames":512,"bitDepth":16})");
    std::unique_ptr<StemsPlayer> player;

    StemsRecorder()
    {
        devices::setAudioEnvironment({&ui, &wave, &clock, nullptr, {}});
        // A single input, so index 0 in the tests below means this one. Its rate equals the
        // output's.
        capture.inputs = {{"Mic", "mic"}};
        capture.stream->rate = 48000;
        const std::int64_t frames = 48000;
        std::vector<float> floats(2 * frames, 0.25f);
        player = std::make_unique<StemsPlayer>(
            44100, frames,
            std::vector<StemTrack>{
                StemTrack::fromFloats(StemInfo{StemKind::vocals, "Vocal", "vocals.f32", 0.1, false}, floats, frames)},
            ui, &settings);
        // Playing already: the blocks an output renders as it opens stay out of the recordings.
        player->play();
    }
    ~StemsRecorder() override
    {
        // The player goes first, while the environment it plays through still stands; only then is
        // the environment emptied.
        player.reset();
        devices::setAudioEnvironment({});
    }

    // The data of a 16-bit WAV file as samples.
    static std::vector<std::int16_t> samplesOf(const std::vector<std::uint8_t>& wav)
    {
        // 44 bytes is the header this recorder writes; everything after it is sample data, two
        // bytes each.
        EXPECT_GE(wav.size(), 44u);
        std::vector<std::int16_t> samples((wav.size() - 44) / 2);
        std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
        return samples;
    }
    static std::uint32_t rateOf(const std::vector<std::uint8_t>& wav)
    {
        // Bytes 24 to 27 hold the sample rate, low byte first: 48000 is 80 BB 00 00.
        return static_cast<std::uint32_t>(wav[24] | wav[25] << 8 | wav[26] << 16 | wav[27] << 24);
    }
};

TEST_F(StemsRecorder, WithoutInputTheBlocksComeBackOneStepNearerZeroAboveHalfScale)
{
    // No input is chosen, so the capture system must not be opened at all, which the next line
    // checks.
    player->startRecording(std::nullopt, capture);
    EXPECT_TRUE(capture.openedIds.empty());
    // Values at both ends of the range and on either side of half scale, where the scaling by
    // 32767/32768 begins to matter.
    const std::vector<std::int16_t> block = {32767, -32768, 16384, -16384, 16385, 0, 1, -1};
    player->recordBlock(block.data(), block.size());
    // What the player renders is recorded as it goes to the card.
    std::vector<std::int16_t> rendered(2 * 256);
    player->render(rendered.data(), rendered.size());
    const auto wav = player->stopRecording();
    ASSERT_TRUE(wav);
    EXPECT_EQ(rateOf(*wav), 48000u);
    const auto samples = samplesOf(*wav);
    ASSERT_EQ(samples.size(), block.size() + rendered.size());
    // 32767 becomes 32766.00003 and so 32766. 16384 becomes 16383.5, which rounds back up to
    // 16384, while 16385 falls just short of 16384.5 and also ends at 16384.
    const std::vector<std::int16_t> expected = {32766, -32767, 16384, -16384, 16384, 0, 1, -1};
    EXPECT_EQ(std::vector<std::int16_t>(samples.begin(), samples.begin() + 8), expected);
    // The step of 37 is odd, so the checks alternate between left and right. The first 8 samples
    // are the block recorded by hand.
    for (std::size_t i = 0; i < rendered.size(); i += 37)
        EXPECT_EQ(samples[8 + i], static_cast<std::int16_t>(std::round(rendered[i] * 32767.0 / 32768.0))) << i;

    EXPECT_FALSE(player->stopRecording()) << "a second stop has nothing";
    EXPECT_TRUE(player->playing()) << "stopping the recording leaves playback alone";
}

TEST_F(StemsRecorder, TheInputIsLaidOverTheMixFromTheFirstSample)
{
    struct Case {
        const char* name;
        int inputFrames;
        int mixFrames;
    };
    // The first case has 6144 input frames over 2148 of mix, the second 2048 over 3000, so each
    // side runs out once.
    for (const Case& c : {Case{"longer input", 3 * 2048, 2048 + 100}, Case{"shorter input", 2048, 3000}}) {
        SCOPED_TRACE(c.name);
        // The stream is shared by both cases; without this, packets left from the longer input
        // could end up in the second recording.
        capture.stream->packets.clear();
        player->startRecording(0, capture);
        ASSERT_TRUE(player->recordingInput());
        capture.feed(c.inputFrames, [](int, int ch) { return ch == 0 ? 0.5 : -0.25; });
        // Gives the input time to collect its packets before the mix block arrives, since the
        // block is laid over the input gathered so far.
        ui.advance(std::chrono::milliseconds(15));
        const std::vector<std::int16_t> mix(2 * static_cast<std::size_t>(c.mixFrames), 8192);
        player->recordBlock(mix.data(), mix.size());
        const auto wav = player->stopRecording();
        ASSERT_TRUE(wav);
        EXPECT_TRUE(capture.stream->stopped);
        const auto samples = samplesOf(*wav);
        // The mix alone sets the length: input beyond it is dropped and missing input does not
        // shorten the file.
        ASSERT_EQ(samples.size(), mix.size()) << "the file is as long as the mix";
        // The input arrives as 16-bit samples: 0.5 and -0.25 of 32767, rounded.
        const auto sum = [](double input) {
            // The input is rounded to 16 bits first and added to the mix, and the sum is then
            // scaled. For 0.5 that is 16384 + 8192 = 24576, which scales to 24575.25 and is stored
            // as 24575.
            const double s = std::round(input * 32767.0);
            return static_cast<std::int16_t>(std::round((8192.0 + s) / 32768.0 * 32767.0));
        };
        const std::int16_t left = sum(0.5), right = sum(-0.25), alone = sum(0.0);
        // Counts whole input pieces of 2048 frames, two values each, up to the length of the file:
        // 4296 in the first case, which is all of it, and 4096 of 6000 in the second.
        const std::size_t covered = std::min<std::size_t>(samples.size(), 2u * 2048u * (c.inputFrames / 2048));
        // An odd step again, so both channels are checked, each against its own input level.
        for (std::size_t i = 0; i < samples.size(); i += 101) {
            if (i < covered)
                EXPECT_EQ(samples[i], i % 2 == 0 ? left : right) << i;
            else
                EXPECT_EQ(samples[i], alone) << i << ": past the input the mix stays";
        }
    }
}

TEST_F(StemsRecorder, TheSumIsClampedAndADeadInputRecordsTheMixAlone)
{
    player->startRecording(0, capture);
    capture.feed(2048, [](int, int) { return 0.9; });
    ui.advance(std::chrono::milliseconds(15));
    // 4096 values are 2048 frames, as long as the input, so the last sample is a sum as well.
    // 30000 + 29490 is far above 32767 and would turn negative without the clamp.
    const std::vector<std::int16_t> loud(4096, 30000);
    player->recordBlock(loud.data(), loud.size());
    const auto clipped = samplesOf(*player->stopRecording());
    EXPECT_EQ(clipped.front(), 32767);
    EXPECT_EQ(clipped.back(), 32767);

    // The device now refuses to open. The recording must still start, with the mix as its one
    // source.
    capture.refuseOpen = true;
    player->startRecording(0, capture);
    EXPECT_TRUE(player->recording());
    EXPECT_FALSE(player->recordingInput()) << "the recording goes on without input";
    const std::vector<std::int16_t> quiet(8, 100);
    player->recordBlock(quiet.data(), quiet.size());
    // At this level the scaling vanishes in rounding, 99.997 to 100, so the block comes back
    // unchanged.
    EXPECT_EQ(samplesOf(*player->stopRecording()), quiet);
}

TEST_F(StemsRecorder, DroppingTheRecordingStopsTheInputAndGivesNoFile)
{
    player->startRecording(0, capture);
    ASSERT_TRUE(player->recordingInput());
    // Unlike `stopRecording`, this gives the samples up, so the stop that follows has nothing to
    // return.
    player->dropRecording();
    EXPECT_TRUE(capture.stream->stopped);
    EXPECT_EQ(ui.activeTimers() > 0, player->playing()) << "only the output's timer is left";
    EXPECT_FALSE(player->stopRecording());

    // A stopped player starts playing, and what its output renders is recorded; paused, nothing is.
    player->pause();
    // Starting a recording on a paused player also starts playback, and the blocks the output
    // renders while it opens are recorded.
    player->startRecording(std::nullopt, capture);
    EXPECT_TRUE(player->playing());
    // What the opening output rendered, kept as the mark that must not move once the player is
    // paused.
    const std::size_t opening = player->recordedSamples();
    EXPECT_GT(opening, 0u);
    player->pause();
    // Plenty of time for further fills if the pause had left the output running.
    ui.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(player->recordedSamples(), opening);
    const auto wav = player->stopRecording();
    ASSERT_TRUE(wav);
    // The count is in single 16-bit values, so the file is two bytes for each plus its header.
    EXPECT_EQ(wav->size(), 44u + 2u * opening);
}

} // namespace
} // namespace brovane::stems
