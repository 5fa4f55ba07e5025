// The separation job with the engine library's decoder, which reads every format and every channel count.
#include "stems_job_harness.h"
#include "testing/ffmpeg_tone.h"

namespace brovane::stems {
namespace {

using testing::JobEnvironment;
using testing::runJob;
using testing::writeWav;

// Runs the whole separation job on songs written to a scratch folder, then checks the mix left in
// the session folder or the error of a failed decode. Each test creates its JobEnvironment first,
// because the song's path lies in that environment's scratch folder, and then reads a session or
// an error from runJob. The variables naming the engine library are set in main before the tests
// run.
TEST(SeparationJobWithEngine, ThreeChannelsKeepTheFirstTwo)
{
    JobEnvironment env;
    const auto song = env.scratch / "three.wav";
    std::vector<int> values;
    for (int f = 0; f < 44100; ++f)
        for (int c = 0; c < 3; ++c)
            values.push_back((c + 1) * 1000 + f % 7);
    writeWav(song, values, 3, 44100);
    const auto run = runJob(song);
    ASSERT_TRUE(run.session) << run.errorText();
    const auto mix = readFloatFile(run.session->folder / "mix.f32");
    ASSERT_EQ(mix.size(), 2u * 44100);
    // The channels sit near 1000, 2000 and 3000, so a wrong or blended channel misses by far more
    // than 1e-6.
    for (std::size_t f = 0; f < 44100; ++f) {
        ASSERT_NEAR(mix[2 * f], values[3 * f] / 32768.0, 1e-6) << f;
        ASSERT_NEAR(mix[2 * f + 1], values[3 * f + 1] / 32768.0, 1e-6) << f;
    }
}

TEST(SeparationJobWithEngine, AnM4aSongIsDecodedAndResampled)
{
    if (!brovane::testing::ffmpegHasEncoder("aac"))
        GTEST_SKIP() << "ffmpeg without its aac encoder";
    JobEnvironment env;
    const auto song = env.scratch / "tone.m4a";
    ASSERT_TRUE(brovane::testing::writeFfmpegTone(song, "aac", 48000, 2.0));
    const auto run = runJob(song);
    ASSERT_TRUE(run.session) << run.errorText();
    // Two seconds at 48 kHz become about two seconds at 44.1 kHz (the codec adds its priming frames).
    EXPECT_NEAR(double(run.session->frames), 88200.0, 2048.0);
    EXPECT_GT(rootMeanSquare(readFloatFile(run.session->folder / "mix.f32")), 0.2);
}

TEST(SeparationJobWithEngine, ADecoderRefusalCarriesItsText)
{
    JobEnvironment env;
    const auto song = env.scratch / "noise.ogg";
    std::ofstream(song) << "this is not audio at all, only text that no decoder takes";
    const auto run = runJob(song);
    ASSERT_TRUE(run.error);
    EXPECT_NE(run.errorText(), noDecoderText);
    EXPECT_FALSE(run.errorText().empty());
    // A refused song must leave no stems folder behind.
    EXPECT_FALSE(std::filesystem::exists(stemsFolderFor(song)));
}

} // namespace
} // namespace brovane::stems

// The variables are set before the first test can start a job; the last argument of 1 replaces
// values inherited from the shell.
int main(int argc, char** argv)
{
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    ::setenv("BROVANE_VST_DLL", BROVANE_VST_LIBRARY, 1);
    ::setenv("BROVANE_VST_SILENT", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
