// Segmented separation with the stand-in model: sources 0..4 are the input times 1..5 and source 5 is the
// position inside the segment, so the blend of overlapping segments shows in source 5.

#include "stems_native/tests/stems_library.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace brovane::stems_native::testing {
namespace {

constexpr std::int64_t kSegment = 343980;
constexpr std::int64_t kStep = 257985;

// The weights written out from their definition: linear fades of 85995 frames over 85996 steps, none at the
// start of the audio or at its end.
double weight(std::int64_t segment, std::int64_t segments, std::int64_t k)
{
    const double rise = k < 85995 ? static_cast<double>(k + 1) / 85996.0 : 1.0;
    const double fall = k >= kStep ? static_cast<double>(kSegment - k) / 85996.0 : 1.0;
    return (segment == 0 ? 1.0 : rise) * (segment == segments - 1 ? 1.0 : fall);
}

std::int64_t segmentsFor(std::int64_t frames)
{
    std::int64_t n = 1;
    while ((n - 1) * kStep + kSegment < frames)
        ++n;
    return n;
}

std::vector<float> song(std::int64_t frames)
{
    std::vector<float> samples(static_cast<std::size_t>(2 * frames));
    for (std::int64_t t = 0; t < frames; ++t) {
        samples[static_cast<std::size_t>(2 * t)] = 0.5f * std::sin(0.001f * static_cast<float>(t % 100000));
        samples[static_cast<std::size_t>(2 * t + 1)] = 0.25f * std::cos(0.003f * static_cast<float>(t % 100000));
    }
    return samples;
}

class StemsSeparation : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(stems.open()) << stems.library.lastError();
        model = stems.loadModel(modelPath("separation_standin.onnx"));
        ASSERT_NE(model, nullptr) << utf8(stems.lastError());
    }
    void TearDown() override { stems.free(model); }

    StemsLibrary stems;
    StSession model = nullptr;
};

TEST_F(StemsSeparation, LengthsAroundTheSegmentBoundaries)
{
    EXPECT_EQ(stems.segment(), kSegment);
    EXPECT_EQ(stems.sources(model), 6);
    EXPECT_EQ(stems.sources(nullptr), 0);

    const std::int64_t lengths[] = {1, 2, kSegment - 1, kSegment, kSegment + 1, kSegment + kStep, kSegment + kStep + 1};
    for (std::int64_t frames : lengths) {
        SCOPED_TRACE(frames);
        const std::vector<float> input = song(frames);
        std::vector<float> output(static_cast<std::size_t>(12 * frames), -7.0f);
        float progress = -1.0f;
        ASSERT_EQ(stems.separate(model, input.data(), frames, output.data(), &progress, nullptr), 0)
            << utf8(stems.lastError());
        EXPECT_EQ(progress, 1.0f);

        const std::int64_t n = segmentsFor(frames);
        EXPECT_EQ(n, std::max<std::int64_t>(1, (frames + 171989) / kStep)) << "segment count";
        auto at = [&](int stem, int channel, std::int64_t t) {
            return output[static_cast<std::size_t>((2 * stem + channel) * frames + t)];
        };
        // Step through every frame near a segment edge and a sparse sample elsewhere.
        for (std::int64_t t = 0; t < frames; t += (t % kStep < 90000 || t % kStep > kStep - 10) ? 7 : 4999) {
            for (int c = 0; c < 2; ++c) {
                const float x = input[static_cast<std::size_t>(2 * t + c)];
                for (int s = 0; s < 5; ++s)
                    ASSERT_NEAR(at(s, c, t), static_cast<float>(s + 1) * x, 2e-6) << "stem " << s << " frame " << t;
            }
            double sum = 0.0, weighted = 0.0;
            for (std::int64_t i = 0; i < n; ++i) {
                const std::int64_t k = t - i * kStep;
                if (k < 0 || k >= kSegment)
                    continue;
                const double g = weight(i, n, k);
                sum += g;
                weighted += g * static_cast<double>(k);
            }
            ASSERT_NEAR(at(5, 0, t), weighted / sum, 0.02 + 1e-6 * weighted / sum) << "frame " << t;
            ASSERT_EQ(at(5, 0, t), at(5, 1, t));
        }
    }
}

TEST_F(StemsSeparation, OverlapOfTwoSegmentsBlendsTheirPositions)
{
    // In the overlap of segments 0 and 1, source 5 blends positions k and k - step with the fade weights, so
    // frame step + j shows exactly where the fade stands.
    const std::int64_t frames = kSegment + 1;
    const std::vector<float> input = song(frames);
    std::vector<float> output(static_cast<std::size_t>(12 * frames));
    ASSERT_EQ(stems.separate(model, input.data(), frames, output.data(), nullptr, nullptr), 0);
    const float* position = output.data() + 10 * frames;
    for (std::int64_t j : {0, 1, 42997, 85994}) {
        const double fadeOut = static_cast<double>(kSegment - (kStep + j)) / 85996.0;
        const double fadeIn = static_cast<double>(j + 1) / 85996.0;
        const double expected =
            (fadeOut * static_cast<double>(kStep + j) + fadeIn * static_cast<double>(j)) / (fadeOut + fadeIn);
        EXPECT_NEAR(position[kStep + j], expected, 0.05) << j;
    }
    // The last frame belongs to segment 1 alone, without a fade-out.
    EXPECT_NEAR(position[frames - 1], static_cast<double>(frames - 1 - kStep), 0.01);
}

TEST_F(StemsSeparation, CancelStopsBetweenSegments)
{
    const std::int64_t frames = 8 * kStep;
    const std::vector<float> input = song(frames);
    std::vector<float> output(static_cast<std::size_t>(12 * frames), -7.0f);

    // Set before the call: nothing runs, the output is cleared and the progress untouched.
    std::int32_t cancel = 1;
    float progress = -1.0f;
    EXPECT_EQ(stems.separate(model, input.data(), frames, output.data(), &progress, &cancel), 2);
    EXPECT_EQ(progress, -1.0f);
    EXPECT_EQ(output[0], 0.0f);
    EXPECT_EQ(output.back(), 0.0f);

    // Set by another thread once the first segment is done.
    cancel = 0;
    progress = 0.0f;
    std::thread canceller([&] {
        while (std::atomic_ref<float>(progress).load() == 0.0f)
            std::this_thread::yield();
        std::atomic_ref<std::int32_t>(cancel).store(1);
    });
    EXPECT_EQ(stems.separate(model, input.data(), frames, output.data(), &progress, &cancel), 2);
    canceller.join();
    EXPECT_GT(progress, 0.0f);
    EXPECT_LT(progress, 1.0f);
}

TEST_F(StemsSeparation, ModelsWithOtherOutputSizes)
{
    const std::int64_t frames = 5000;
    const std::vector<float> input = song(frames);
    std::vector<float> output(static_cast<std::size_t>(12 * frames), -7.0f);

    StSession larger = stems.loadModel(modelPath("separation_7.onnx"));
    ASSERT_NE(larger, nullptr);
    float progress = -1.0f;
    EXPECT_EQ(stems.separate(larger, input.data(), frames, output.data(), &progress, nullptr), 1);
    EXPECT_EQ(utf8(stems.lastError()), "Dalja e modelit më e madhe se buferi");
    EXPECT_EQ(progress, -1.0f);
    stems.free(larger);

    // Five sources fill the first five stems; the sixth stays silent.
    StSession smaller = stems.loadModel(modelPath("separation_5.onnx"));
    ASSERT_NE(smaller, nullptr);
    EXPECT_EQ(stems.separate(smaller, input.data(), frames, output.data(), nullptr, nullptr), 0);
    EXPECT_NEAR(output[static_cast<std::size_t>(2 * frames + 100)], 2.0f * input[200], 1e-6);
    EXPECT_EQ(output[static_cast<std::size_t>(8 * frames + 100)], 100.0f);
    for (std::int64_t i = 10 * frames; i < 12 * frames; ++i)
        ASSERT_EQ(output[static_cast<std::size_t>(i)], 0.0f);
    stems.free(smaller);

    // A model whose input has another shape fails its first run.
    StSession pitch = stems.loadModel(modelPath("pitch_standin.onnx"));
    ASSERT_NE(pitch, nullptr);
    EXPECT_EQ(stems.separate(pitch, input.data(), frames, output.data(), nullptr, nullptr), 1);
    EXPECT_NE(utf8(stems.lastError()), "Dalja e modelit më e madhe se buferi");
    EXPECT_FALSE(stems.lastError().empty());
    stems.free(pitch);
}

TEST_F(StemsSeparation, BadArguments)
{
    stems.loadModel("/nonexistent/model.onnx");
    const std::u16string before = stems.lastError();
    std::vector<float> input(4), output(24, -7.0f);
    EXPECT_EQ(stems.separate(nullptr, input.data(), 2, output.data(), nullptr, nullptr), -1);
    EXPECT_EQ(stems.separate(model, nullptr, 2, output.data(), nullptr, nullptr), -1);
    EXPECT_EQ(stems.separate(model, input.data(), 2, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(stems.separate(model, input.data(), 0, output.data(), nullptr, nullptr), -1);
    EXPECT_EQ(stems.separate(model, input.data(), -3, output.data(), nullptr, nullptr), -1);
    EXPECT_EQ(output[0], -7.0f) << "nothing written";
    EXPECT_EQ(stems.lastError(), before);
}

} // namespace
} // namespace brovane::stems_native::testing
