// The job's audio steps on their own: channels to stereo, the resampler against libsoxr, levels and labels, raw
// float files and the cancel token's mirror cell.
#include "app/stems/separation_job.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>
#include <soxr.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace brovane::stems_app {
namespace {

// Checks the separation job's audio helpers one at a time on small inputs with results worked out
// by hand, except the resampler, which is measured against libsoxr on two generated tones. Stereo
// samples are interleaved floats, so a sample's index is twice its frame plus its channel. The
// tests share no state: the file test writes into its own scratch folder, and the token test holds
// its own cells.
TEST(SeparationAudio, ChannelsBecomeStereo)
{
    EXPECT_EQ(toStereo({1, 2, 3, 4}, 2), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(toStereo({1, 2, 3}, 1), (std::vector<float>{1, 1, 2, 2, 3, 3}));
    // Seven values at three channels make two whole frames; the seventh value is dropped with its
    // incomplete frame, and 3 and 6 go as the third channel.
    EXPECT_EQ(toStereo({1, 2, 3, 4, 5, 6, 7}, 3), (std::vector<float>{1, 2, 4, 5})) << "whole frames, first two kept";
    EXPECT_EQ(toStereo({1, 2, 3, 4, 5, 6, 7, 8}, 4), (std::vector<float>{1, 2, 5, 6}));
}

TEST(SeparationAudio, ResamplingAgreesWithLibsoxr)
{
    for (int rate : {48000, 22050, 32000}) {
        // The 7 extra frames make the output length fractional at two of the rates: 96007 frames
        // at 48000 Hz give 88206.43, which must be cut to 88206.
        const std::size_t frames = std::size_t(rate) * 2 + 7;
        std::vector<float> tone(2 * frames);
        for (std::size_t f = 0; f < frames; ++f) {
            // Each channel has its own frequency and level, so swapped or mixed channels would
            // show up as a large difference.
            tone[2 * f] = float(0.5 * std::sin(2 * M_PI * 997.0 * double(f) / rate));
            tone[2 * f + 1] = float(0.3 * std::cos(2 * M_PI * 1499.0 * double(f) / rate));
        }
        const auto ours = resampleTo44100(tone, rate);
        // The product needs 64 bits: 96007 * 44100 is about 4.2 billion.
        const std::size_t expectedFrames = std::size_t(std::int64_t(frames) * 44100 / rate);
        ASSERT_EQ(ours.size(), 2 * expectedFrames) << rate;

        std::vector<float> theirs(ours.size() + 64);
        std::size_t done = 0;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
        // soxr counts frames per channel, hence the halved buffer size, and returns null on
        // success.
        ASSERT_EQ(soxr_oneshot(rate, 44100, 2, tone.data(), frames, nullptr, theirs.data(), theirs.size() / 2, &done,
                               &io, &quality, nullptr),
                  nullptr);
        // Away from both edges, where the two converters treat the missing neighbours differently.
        double signal = 0, difference = 0;
        // The bounds skip 2000 frames at each end. The subtraction is unsigned, so both results
        // must be longer than that; here they hold about 88200 frames.
        for (std::size_t i = 2 * 2000; i < 2 * (std::min(done, expectedFrames) - 2000); ++i) {
            signal += double(theirs[i]) * theirs[i];
            difference += std::pow(double(ours[i]) - theirs[i], 2);
        }
        // Both tones lie well inside the pass band, where the two converters agree far below the float rounding of
        // a loud track.
        EXPECT_GT(10 * std::log10(signal / difference), 90.0) << rate;
    }
    const std::vector<float> same = {0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_EQ(resampleTo44100(same, 44100), same);
    // A rate of 0 gives no usable ratio, so the samples come back unchanged.
    EXPECT_EQ(resampleTo44100(same, 0), same);
}

TEST(SeparationAudio, LevelsLabelsAndQuietStems)
{
    const std::vector<StemLevel> levels = {
        {StemKind::drums, "drums.f32", 0.2},     {StemKind::bass, "bass.f32", 0.1},
        {StemKind::other, "other.f32", 0.05},    {StemKind::vocals, "vocals.f32", 0.3},
        {StemKind::guitar, "guitar.f32", 0.001}, {StemKind::piano, "piano.f32", 0.04},
    };
    const auto labels = [](const std::vector<StemInfo>& stems) {
        std::vector<std::string> out;
        for (const auto& s : stems)
            out.push_back(std::string(memberName(s.kind)) + ":" + s.label + (s.quiet ? ":quiet" : ""));
        return out;
    };
    // Quiet below 3 % of the mix: guitar at 0.001 of 1.0; the audible accompaniment counts in display order.
    EXPECT_EQ(labels(stemInfosFromLevels(levels, 1.0)),
              (std::vector<std::string>{"vocals:Vocal", "drums:Drums", "bass:Bass", "piano:Acc 1", "guitar:Acc:quiet",
                                        "other:Acc 2"}));
    EXPECT_EQ(labels(stemInfosFromLevels(levels, 0.0)),
              (std::vector<std::string>{"vocals:Vocal:quiet", "drums:Drums:quiet", "bass:Bass:quiet", "piano:Acc:quiet",
                                        "guitar:Acc:quiet", "other:Acc:quiet"}));
    // With a mix level that is not a number no stem counts as quiet, so piano, guitar and other
    // are numbered 1 to 3.
    const auto unknown = stemInfosFromLevels(levels, std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::none_of(unknown.begin(), unknown.end(), [](const StemInfo& s) { return s.quiet; }));
    EXPECT_EQ(unknown[5].label, "Acc 3");
    // Vocals come fourth in the input, so 0.3 at index 0 shows that a level moves with its stem.
    EXPECT_DOUBLE_EQ(stemInfosFromLevels(levels, 1.0)[0].level, 0.3);

    EXPECT_EQ(rootMeanSquare({}), 0.0);
    EXPECT_DOUBLE_EQ(rootMeanSquare({3, -4}), std::sqrt(12.5));
}

TEST(SeparationAudio, FloatFilesAreRawLittleEndian)
{
    testing::ScratchFolder scratch;
    const auto file = scratch / "x.f32";
    writeFloatFile(file, {1.0f, -0.5f});
    // 1.0f is 0x3F800000 and -0.5f is 0xBF000000, each stored low byte first.
    EXPECT_EQ(testing::readTree(scratch.path()).at("x.f32"),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xBF}));
    // The temporary stream closes at the end of the statement, so all ten bytes are in the file
    // before it is read.
    std::ofstream(file, std::ios::app) << "ab"; // a torn last value is left out
    EXPECT_EQ(readFloatFile(file), (std::vector<float>{1.0f, -0.5f}));
    writeFloatFile(file, {});
    EXPECT_EQ(std::filesystem::file_size(file), 0u) << "replaced, not appended";
    EXPECT_THROW(writeFloatFile(scratch / "missing" / "x.f32", {1.0f}), std::filesystem::filesystem_error);
}

TEST(SeparationAudio, TheTokenMirrorsIntoItsCell)
{
    CancelToken token;
    std::int32_t cell = 7;
    // The cell starts at 7 so that the 0 below can only come from attach.
    token.attach(&cell);
    EXPECT_EQ(cell, 0);
    token.cancel();
    EXPECT_EQ(cell, 1);
    token.detach();
    std::int32_t later = 0;
    token.cancel();
    EXPECT_EQ(later, 0);
    token.attach(&later);
    EXPECT_EQ(later, 1) << "a cancel that came first stops the worker at its first look";
    EXPECT_TRUE(token.cancelled());
}

TEST(SeparationAudio, MemoryIsReported)
{
    EXPECT_GT(totalPhysicalMemoryMb(), 64);
}

} // namespace
} // namespace brovane::stems_app
