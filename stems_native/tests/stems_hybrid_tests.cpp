// Separation by hybrid models, whose second input is the segment's spectrogram: the spectrogram and its inverse
// give the audio back, the segments are weighted by a triangle and a short last one is centred, a model of four
// sources leaves the last two stems silent, and a model of another shape is refused with its file named.

#include "stems_native/tests/stems_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace brovane::stems_native::testing {
namespace {

constexpr std::int64_t kSegment = 343980;
constexpr std::int64_t kStride = 257985;

class StemsHybrid : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(stems.open()) << "brovane_stems did not load"; }
    StemsLibrary stems;
};

// Partials of random frequency below 18 kHz, phase and level, rising and falling: the spectrogram drops the bin at
// half the sampling rate, so audio of that frequency would not come back.
std::vector<float> noise(std::int64_t frames, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<float> samples(static_cast<std::size_t>(2 * frames));
    for (int p = 0; p < 24; ++p) {
        const double frequency = 30.0 + unit(random) * 18000.0;
        const double phase = unit(random) * 2 * M_PI;
        const double level = 0.05 * unit(random);
        const double swell = 0.2 + unit(random) * 3.0;
        const int channel = p % 2;
        for (std::int64_t f = 0; f < frames; ++f) {
            const double t = static_cast<double>(f) / 44100.0;
            samples[static_cast<std::size_t>(2 * f + channel)] += static_cast<float>(
                level * (0.6 + 0.4 * std::sin(2 * M_PI * swell * t)) * std::sin(2 * M_PI * frequency * t + phase));
        }
    }
    return samples;
}

// The triangle of the segment weights, peak 1 at the middle.
double triangle(std::int64_t k)
{
    const std::int64_t half = kSegment / 2;
    return static_cast<double>(k <= half ? k + 1 : kSegment - k) / static_cast<double>(half + 1);
}

// The position a segment reports for `frame` blended over the segments that cover it, as the triangle weights
// and the centring of a short last segment place them.
double blendedPosition(std::int64_t frames, std::int64_t frame)
{
    double sum = 0.0;
    double weights = 0.0;
    for (std::int64_t offset = 0; offset < frames; offset += kStride) {
        const std::int64_t length = std::min(frames - offset, kSegment);
        if (frame < offset || frame >= offset + length)
            continue;
        const std::int64_t start = offset - (kSegment - length) / 2;
        const double w = triangle(frame - offset);
        sum += w * static_cast<double>(frame - start);
        weights += w;
    }
    return sum / weights;
}

TEST_F(StemsHybrid, StemsComeBackThroughTheSpectrogramAndTheSegmentsAreWeighted)
{
    struct Case {
        const char* model;
        int sources;
        std::int64_t frames;
    };
    // One short segment alone; two where the second is short and centred; four whole and overlapping.
    const Case cases[] = {{"hybrid_4.onnx", 4, 100000}, {"hybrid_4.onnx", 4, 400000}, {"hybrid_6.onnx", 6, 1000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + ", " + std::to_string(c.frames) + " frames");
        StSession model = stems.loadModel(modelPath(c.model));
        ASSERT_NE(model, nullptr) << utf8(stems.lastError());
        EXPECT_EQ(stems.sources(model), c.sources);
        const auto input = noise(c.frames, 11);
        std::vector<float> output(static_cast<std::size_t>(6 * 2 * c.frames), -5.0f);
        float progress = -1.0f;
        ASSERT_EQ(stems.separate(model, input.data(), c.frames, output.data(), &progress, nullptr), 0)
            << utf8(stems.lastError());
        EXPECT_EQ(progress, 1.0f);

        const auto at = [&](int source, int channel, std::int64_t frame) {
            return output[static_cast<std::size_t>((2 * source + channel) * c.frames + frame)];
        };
        // The first segment's first frames are framed only by the spectrogram's dropped edge frames: the model's
        // audio output carries them, not the spectra.
        const std::int64_t from = c.frames > kSegment ? 4096 : 0;
        double worst = 0.0;
        for (int s = 0; s + 1 < c.sources; ++s)
            for (int channel = 0; channel < 2; ++channel)
                for (std::int64_t f = from; f < c.frames; ++f)
                    worst = std::max(worst, std::abs(static_cast<double>(at(s, channel, f)) -
                                                     (s + 1) * input[static_cast<std::size_t>(2 * f + channel)]));
        // Where segments overlap, the edges of one (framed by dropped frames too) come in at a triangle weight of
        // at most 1536 / 171991: a few thousandths of the level at worst; a framing off by a sample is far more.
        EXPECT_LT(worst, 3e-3) << "the inverse of the spectrogram is the segment's audio";

        const int last = c.sources - 1;
        for (const std::int64_t f :
             {std::int64_t{0}, std::int64_t{1000}, kStride - 1, kStride + 5000, kSegment - 1, c.frames - 1}) {
            if (f >= c.frames)
                continue;
            EXPECT_NEAR(at(last, 0, f), blendedPosition(c.frames, f), 0.05) << "frame " << f;
            EXPECT_EQ(at(last, 0, f), at(last, 1, f)) << "frame " << f;
        }
        for (int s = c.sources; s < 6; ++s)
            for (const std::int64_t f : {std::int64_t{0}, c.frames / 2, c.frames - 1})
                EXPECT_EQ(at(s, 1, f), 0.0f) << "a source the model lacks is silent";
        stems.free(model);
    }
}

TEST_F(StemsHybrid, AModelOfAnotherShapeIsRefusedWithItsFileNamed)
{
    const auto path = modelPath("hybrid_short.onnx");
    StSession model = stems.loadModel(path);
    ASSERT_NE(model, nullptr) << utf8(stems.lastError());
    EXPECT_EQ(stems.sources(model), 0);
    const std::string refused = utf8(stems.lastError());
    EXPECT_NE(refused.find(path.string()), std::string::npos) << refused;
    EXPECT_NE(refused.find("[1, 4, 2048, 336]"), std::string::npos) << "what was expected: " << refused;
    EXPECT_NE(refused.find("[1, 4, 2048, 300]"), std::string::npos) << "what was found: " << refused;

    const auto input = noise(50000, 3);
    std::vector<float> output(static_cast<std::size_t>(6 * 2 * 50000), -5.0f);
    float progress = -1.0f;
    EXPECT_EQ(stems.separate(model, input.data(), 50000, output.data(), &progress, nullptr), 1);
    EXPECT_EQ(utf8(stems.lastError()), refused);
    EXPECT_EQ(progress, -1.0f);
    EXPECT_EQ(output[0], -5.0f) << "nothing written";
    stems.free(model);
}

TEST_F(StemsHybrid, ModelsOfOneInputAndOtherShapesAreNamedBySources)
{
    struct Case {
        const char* model;
        int sources;
    };
    const Case cases[] = {{"separation_standin.onnx", 6},
                          {"separation_5.onnx", 0},
                          {"separation_7.onnx", 0},
                          {"pitch_standin.onnx", 0},
                          {"hybrid_6.onnx", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        StSession model = stems.loadModel(modelPath(c.model));
        ASSERT_NE(model, nullptr) << utf8(stems.lastError());
        EXPECT_EQ(stems.sources(model), c.sources);
        if (c.sources == 0) {
            const std::string refused = utf8(stems.lastError());
            EXPECT_NE(refused.find(modelPath(c.model).string()), std::string::npos) << refused;
            EXPECT_NE(refused.find("[1, 6, 2, 343980]"), std::string::npos) << refused;
        }
        stems.free(model);
    }
}

TEST_F(StemsHybrid, CancelStopsBeforeTheNextSegment)
{
    StSession model = stems.loadModel(modelPath("hybrid_4.onnx"));
    ASSERT_NE(model, nullptr);
    const auto input = noise(600000, 5);
    std::vector<float> output(static_cast<std::size_t>(6 * 2 * 600000));
    float progress = -1.0f;
    std::int32_t cancel = 1;
    EXPECT_EQ(stems.separate(model, input.data(), 600000, output.data(), &progress, &cancel), 2);
    EXPECT_EQ(progress, -1.0f) << "no segment ran";
    stems.free(model);
}

} // namespace
} // namespace brovane::stems_native::testing
