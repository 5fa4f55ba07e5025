/*
 * Checks a codec that stores each 16-bit sample as one byte. A code picks a step from a 256-entry
 * table, and the decoder adds it to a weighted sum of its last two outputs, then rounds and
 * clamps. The first tests pin the table and this recurrence to known numbers; the later ones send
 * encoder output back through the decoder and compare samples. Codes decode properly only with the
 * coefficient pair they were encoded with.
 */
#include "app/formats/predictive8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace brovane::formats {
namespace {

// The loop runs over the reference, so test must be at least as long. Identical signals give 200
// dB instead of a division by zero.
double snrDb(std::span<const std::int16_t> reference, std::span<const std::int16_t> test)
{
    double signal = 0;
    double error = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        signal += double(reference[i]) * reference[i];
        const double d = double(reference[i]) - test[i];
        error += d * d;
    }
    return error == 0 ? 200.0 : 10 * std::log10(signal / error);
}

TEST(Predictive8, StepTableTellingRows)
{
    const auto& t = predictiveStepTable();
    EXPECT_EQ(t[0], 0.0);
    EXPECT_NEAR(t[1], 5.686967, 1e-6);
    EXPECT_DOUBLE_EQ(t[16], 128.45);
    EXPECT_DOUBLE_EQ(t[32], 385.35);
    EXPECT_DOUBLE_EQ(t[64], 1926.75);
    EXPECT_NEAR(t[127], 31360.61, 0.01);
    EXPECT_DOUBLE_EQ(t[128], -32754.75);
    EXPECT_NEAR(t[129], -31360.61, 0.01);
    EXPECT_NEAR(t[255], -5.686967, 1e-6);
    // Codes j and 256 - j are opposite steps, like signed bytes. Codes 0 and 128 have no partner,
    // so the loop runs from 1 to 127.
    for (int j = 1; j < 128; ++j) {
        EXPECT_EQ(t[static_cast<std::size_t>(j)], -t[static_cast<std::size_t>(256 - j)]) << j;
    }
}

TEST(Predictive8, DecodesWithTheFormula)
{
    // Code 240 is 256 - 16, hence the step -128.45. The last two outputs are 657.22 - 109.31 =
    // 547.91 -> 548 and 997.67 - 308.30 - 128.45 = 560.92 -> 561.
    const ByteVector codes{16, 16, 0, 240};
    const auto out = decodePredictive8(codes, 100);
    ASSERT_EQ(out.size(), 4u);
    // 128.45 -> 128; then 1.820556640625 * 128 + 128.45 = 361.48 -> 361; ...
    const double a1 = 1.820556640625;
    const double a2 = -0.85400390625;
    double y1 = 0;
    double y2 = 0;
    const double steps[] = {128.45, 128.45, 0.0, -128.45};
    for (int i = 0; i < 4; ++i) {
        const double y = std::round(a1 * y1 + a2 * y2 + steps[i]);
        EXPECT_EQ(out[static_cast<std::size_t>(i)], y) << i;
        // The rounded output is fed back, not the exact sum; y2 must take the old y1 before it is
        // overwritten.
        y2 = y1;
        y1 = y;
    }
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[1], 361);
}

TEST(Predictive8, TakesAtMostTheMaximumFrameCount)
{
    const ByteVector codes(10, 1);
    EXPECT_EQ(decodePredictive8(codes, 4).size(), 4u);
    EXPECT_EQ(decodePredictive8(codes, 10).size(), 10u);
    EXPECT_EQ(decodePredictive8(codes, 1000).size(), 10u);
    EXPECT_TRUE(decodePredictive8({}, 10).empty());
}

TEST(Predictive8, ClampsAndRoundsHalfAwayFromZero)
{
    // The second output would already be about 88454 (1.82 * 31361 + 31360.61), so the clamp holds
    // from there on.
    const ByteVector up(50, 127);
    const auto high = decodePredictive8(up, 50);
    EXPECT_EQ(high.back(), 32767);
    const ByteVector down(50, 128);
    EXPECT_EQ(decodePredictive8(down, 50).back(), -32768);
    // With no predictor, an output is the step alone: 5.69 -> 6, -5.69 -> -6.
    const auto single = decodePredictive8(ByteVector{1, 255}, 2, PredictorCoefficients{0, 0});
    EXPECT_EQ(single[0], 6);
    EXPECT_EQ(single[1], -6);
}

TEST(Predictive8, UsesTheCoefficientsItIsGiven)
{
    const ByteVector codes{40, 10, 250, 3, 200};
    EXPECT_NE(decodePredictive8(codes, 5, {31066, -14785}), decodePredictive8(codes, 5));
    EXPECT_EQ(decodePredictive8(codes, 5, kDefaultPredictor), decodePredictive8(codes, 5));
    EXPECT_DOUBLE_EQ(kDefaultPredictor.a1(), 1.820556640625);
    EXPECT_DOUBLE_EQ(kDefaultPredictor.a2(), -0.85400390625);
    // A row holding two zeros stands for the default pair, whereas {0, 0} passed straight to the
    // decoder switches prediction off.
    EXPECT_EQ(predictorForRow(0, 0), kDefaultPredictor);
    EXPECT_EQ(predictorForRow(31066, -14785), (PredictorCoefficients{31066, -14785}));
}

std::vector<std::int16_t> tone(std::size_t n, double hz, double amplitude, double noise, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0, noise);
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double v = amplitude * std::sin(2 * M_PI * hz * double(i) / 44100.0) + (noise > 0 ? gauss(rng) : 0.0);
        // Noise can push a loud tone past 16 bits, so the value is clamped before narrowing.
        out[i] = static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
    }
    return out;
}

TEST(Predictive8, EncoderReproducesWhatTheDecoderCanProduce)
{
    std::mt19937 rng(3);
    for (int trial = 0; trial < 20; ++trial) {
        ByteVector codes(500);
        for (auto& c : codes) {
            c = static_cast<std::uint8_t>(rng() % 256);
        }
        // The subtraction wraps in unsigned arithmetic and narrows to the signed value: a
        // remainder of 5 gives -19995.
        const PredictorCoefficients k{static_cast<std::int16_t>(rng() % 40000 - 20000),
                                      static_cast<std::int16_t>(-(static_cast<int>(rng() % 16000)))};
        const auto samples = decodePredictive8(codes, codes.size(), k);
        const ByteVector again = encodePredictive8(samples, k);
        // Samples are compared, not codes, because different codes can give the same sample, for
        // instance once the output is clamped.
        EXPECT_EQ(decodePredictive8(again, again.size(), k), samples) << trial;
    }
}

TEST(Predictive8, EncoderKeepsTonesClean)
{
    struct Case {
        const char* what;
        std::vector<std::int16_t> samples;
        double minSnr;
    };
    const Case cases[] = {
        {"sine 440 Hz", tone(44100, 440, 20000, 0, 1), 60},
        {"sine with noise", tone(44100, 1000, 12000, 300, 2), 30},
        {"quiet sine", tone(20000, 200, 300, 0, 3), 30},
        {"full-scale sine", tone(20000, 100, 32767, 0, 4), 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a given pair the encoder chooses one and returns it beside the codes; decoding
        // needs that same pair.
        const Predictive8Encoding enc = encodePredictive8(c.samples);
        EXPECT_NE(enc.coefficients, PredictorCoefficients{});
        ASSERT_EQ(enc.codes.size(), c.samples.size());
        const auto decoded = decodePredictive8(enc.codes, enc.codes.size(), enc.coefficients);
        EXPECT_GT(snrDb(c.samples, decoded), c.minSnr);
    }
    const std::vector<std::int16_t> silence(1000, 0);
    const Predictive8Encoding quiet = encodePredictive8(silence);
    EXPECT_EQ(decodePredictive8(quiet.codes, 1000, quiet.coefficients), silence);
    EXPECT_TRUE(encodePredictive8(std::vector<std::int16_t>{}).codes.empty());
}

} // namespace
} // namespace brovane::formats
