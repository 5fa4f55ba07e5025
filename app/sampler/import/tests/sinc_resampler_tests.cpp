// The sample-rate converter: a tone keeps its pitch and level, the float and 16-bit forms run the same kernel, and
// channels stay apart.
#include "app/sampler/import/sinc_resampler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brovane::sampler {
namespace {

TEST(SincResampler, ResampledToneKeepsItsPitchAndLevel)
{
    const int from = 44100;
    const int to = 48000;
    std::vector<std::int16_t> tone(from / 2);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<std::int16_t>(std::lround(16000.0 * std::sin(2.0 * M_PI * 1000.0 * i / from)));
    }
    for (const auto& [a, b] : {std::pair{from, to}, std::pair{to, from}}) {
        const std::vector<std::int16_t> input = a == from ? tone : resampleSinc(tone, from, to);
        const std::vector<std::int16_t> out = resampleSinc(input, a, b);
        ASSERT_EQ(out.size(), resampledLength(input.size(), a, b));
        // Away from the edges the output is the same sine at the new rate, within the 16-bit rounding and the
        // kernel's ripple: above 60 dB of signal to difference.
        double signal = 0.0;
        double difference = 0.0;
        for (std::size_t j = 200; j + 200 < out.size(); ++j) {
            const double ideal = 16000.0 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(j) / b);
            signal += ideal * ideal;
            difference += (out[j] - ideal) * (out[j] - ideal);
        }
        EXPECT_GT(10.0 * std::log10(signal / difference), 60.0) << a << " -> " << b;
    }
    EXPECT_EQ(resampleSinc({1, 2, 3}, 44100, 44100), (std::vector<std::int16_t>{1, 2, 3}));
    EXPECT_EQ(resampleSinc({1, 2, 3}, 0, 48000), (std::vector<std::int16_t>{1, 2, 3}));
    EXPECT_TRUE(resampleSinc({}, 44100, 48000).empty());
}

TEST(SincResampler, FloatFramesRunTheSameKernelAndKeepTheirChannelsApart)
{
    std::vector<std::int16_t> tone(9000);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(2.0 * M_PI * 440.0 * i / 32000.0)));
    }
    for (const auto& [from, to] : {std::pair{32000, 44100}, std::pair{48000, 22050}, std::pair{44100, 48000}}) {
        SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
        const std::vector<std::int16_t> mono = resampleSinc(tone, from, to);
        // The tone on the left, silence on the right, and the left again in a third channel.
        std::vector<float> three(3 * tone.size());
        for (std::size_t i = 0; i < tone.size(); ++i) {
            three[3 * i] = tone[i];
            three[3 * i + 2] = tone[i];
        }
        const std::vector<float> out = resampleSinc(three, 3, from, to, mono.size());
        ASSERT_EQ(out.size(), 3 * mono.size());
        for (std::size_t j = 0; j < mono.size(); ++j) {
            // The same sum, once rounded to 16 bits and once kept as a float.
            ASSERT_LE(std::abs(out[3 * j] - mono[j]), 0.5f + 1e-3f) << j;
            ASSERT_EQ(out[3 * j + 1], 0.0f) << j;
            ASSERT_EQ(out[3 * j + 2], out[3 * j]) << j;
        }
    }
    // The caller chooses the length: one frame short of the rounded one, or a few beyond the input's end (silence
    // fading in from the edge).
    const std::vector<float> stereo(2 * 100, 0.25f);
    EXPECT_EQ(resampleSinc(stereo, 2, 44100, 48000, 108).size(), 2u * 108);
    EXPECT_EQ(resampleSinc(stereo, 2, 44100, 48000, 120).size(), 2u * 120);
    const std::vector<float> odd = {0.1f, 0.2f, 0.3f};
    EXPECT_EQ(resampleSinc(odd, 2, 44100, 44100, 7), odd) << "equal rates: the samples as they are";
    EXPECT_EQ(resampleSinc(odd, 0, 44100, 48000, 7), odd);
    EXPECT_EQ(resampleSinc(odd, 2, 0, 48000, 7), odd);
    EXPECT_TRUE(resampleSinc(std::vector<float>{}, 2, 44100, 48000, 0).empty());
}

} // namespace
} // namespace brovane::sampler
