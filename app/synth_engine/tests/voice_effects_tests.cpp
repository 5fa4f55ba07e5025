#include "app/synth_engine/synth_zone.h"
#include "app/synth_engine/tests/synth_engine_rig.h"
#include "app/synth_engine/voice_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace brovane::synth_engine {
namespace {

constexpr double twoPi = 2 * std::numbers::pi;

SynthZone effectZone(const char* kind, double amount, double rate = 0.4)
{
    SynthZone z;
    z.effectKind = kind;
    z.effectAmount = amount;
    z.effectRate = rate;
    return z;
}

// One block of a fresh voice's effect over `input`.
std::vector<double> apply(const char* kind, double amount, std::vector<double> input, double rate = 0.4)
{
    const SynthZone z = effectZone(kind, amount, rate);
    SynthVoice v;
    v.envLevel = 1;
    VoicePitchOffsets pitch;
    const VoiceEffectBlock block = voiceEffectBlock(z, v, 48000, static_cast<double>(input.size()) / 48000, pitch);
    for (auto& x : input)
        x = voiceEffectFrame(block, v, x);
    return input;
}

std::vector<double> constant(double value, std::size_t frames = 4800)
{
    return std::vector<double>(frames, value);
}

std::vector<double> sine(double hz, double amplitude = 16000, std::size_t frames = 4800)
{
    std::vector<double> x(frames);
    for (std::size_t j = 0; j < frames; ++j)
        x[j] = amplitude * std::sin(twoPi * hz * static_cast<double>(j) / 48000);
    return x;
}

TEST(VoiceEffects, SampleKindsAtTheirAmountEdges)
{
    struct Case {
        const char* what;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"fold still shapes at 0, folds over at 1",
         [] {
             EXPECT_NEAR(apply("fold", 0, constant(16384))[0], std::sin(std::numbers::pi / 4) * 0.8 * 32768, 1e-9);
             EXPECT_NEAR(apply("fold", 1, constant(16384))[0], -0.8 * 32768, 1e-9);
         }},
        {"tube saturates the two halves differently",
         [] {
             EXPECT_NEAR(apply("tube", 0, constant(16384)).back(), std::tanh(0.5) * 0.75 * 32768, 1e-6);
             EXPECT_NEAR(apply("tube", 0, constant(-16384)).back(), std::tanh(-0.3) / 0.6 * 0.75 * 32768, 1e-6);
         }},
        {"drive gentle at 0, fuzz hard at 1",
         [] {
             EXPECT_NEAR(apply("drive", 0, constant(16384)).back(), std::tanh(0.25) / std::tanh(0.5) * 0.8 * 32768,
                         1e-6);
             // A small signal driven into the rails: fuzz reaches nearly 0.8 of full scale from 1/16 of it.
             EXPECT_GT(apply("fuzz", 1, constant(2048)).back(), 0.75 * 32768);
             EXPECT_LT(apply("drive", 1, constant(2048)).back(), 0.75 * 32768);
         }},
        {"ring, tremolo and autowah pass at 0",
         [] {
             const auto in = sine(440);
             for (const char* kind : {"ring", "tremolo", "autowah"}) {
                 const auto out = apply(kind, 0, in);
                 for (std::size_t j = 0; j < in.size(); ++j)
                     ASSERT_NEAR(out[j], in[j], 1e-9) << kind << " " << j;
             }
         }},
        {"ring at 1 is pure ring modulation",
         [] {
             // rate 0.4: carrier 1200 x 0.4 + 30 = 510 Hz over a constant.
             const auto out = apply("ring", 1, constant(10000, 48000));
             EXPECT_NEAR(testing::dominantFrequency(out, 48000), 510, 0.5);
             EXPECT_NEAR(out[0], 0, 1e-9);
         }},
        {"tremolo at 1 swings between silence and the full level",
         [] {
             const auto out = apply("tremolo", 1, constant(10000, 48000));
             EXPECT_NEAR(*std::min_element(out.begin(), out.end()), 0, 5);
             EXPECT_NEAR(*std::max_element(out.begin(), out.end()), 10000, 5);
         }},
        {"stutter fades in from silence at 0 and gates at 1",
         [] {
             const auto soft = apply("stutter", 0, constant(10000, 1000));
             EXPECT_DOUBLE_EQ(soft[0], 10000 * 0.01);
             EXPECT_NEAR(soft[299], 10000 * (1 - std::pow(0.99, 300)), 1e-6);
             // 11 x 0.4 + 0.5 = 4.9 Hz: the second half of the first cycle closes the gate.
             const auto gated = apply("stutter", 1, constant(10000, 9600));
             EXPECT_GT(gated[4000], 9000);
             EXPECT_LT(gated[9500], 100);
         }},
        {"crush takes every sample at 0, 32 levels held 31 frames at 1",
         [] {
             const auto fine = apply("crush", 0, sine(440, 10000.3, 200));
             const auto in = sine(440, 10000.3, 200);
             for (std::size_t j = 0; j < in.size(); ++j)
                 ASSERT_NEAR(fine[j], std::round(in[j] * 2) / 2, 1e-9) << j;
             const auto coarse = apply("crush", 1, sine(440, 20000, 200));
             const auto raw = sine(440, 20000, 200);
             for (std::size_t j = 0; j < coarse.size(); ++j) {
                 ASSERT_EQ(std::fmod(coarse[j], 1024.0), 0) << j;
                 ASSERT_EQ(coarse[j], coarse[j / 31 * 31]) << j; // sampled on the first frame, then every 31
             }
             EXPECT_EQ(coarse[31], std::round(raw[31] / 1024) * 1024);
         }},
        {"growl at 0 only saturates",
         [] { EXPECT_NEAR(apply("growl", 0, constant(16384))[100], std::tanh(0.5) * 32768, 1e-6); }},
        {"unknown kinds leave the samples alone",
         [] {
             const auto in = sine(440);
             EXPECT_EQ(apply("none", 1, in), in);
             EXPECT_EQ(apply("Fold", 1, in), in);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}

TEST(VoiceEffects, FormantPositionsOnTheVowelTable)
{
    struct Case {
        double amount;
        double first, second;
    };
    const double q = 10 * 0.4 + 4;
    for (const Case c : {Case{1, 325, 700}, Case{0.5, 270, 2300}, Case{0.625, 360, 1550}, Case{0, 800, 1150}}) {
        const SynthZone z = effectZone("formant", c.amount);
        SynthVoice v;
        VoicePitchOffsets pitch;
        const auto block = voiceEffectBlock(z, v, 48000, 0.01, pitch);
        const auto expected1 = svfCoefficients(c.first, q, 48000);
        const auto expected2 = svfCoefficients(c.second, q, 48000);
        EXPECT_NEAR(block.first.a1, expected1.a1, 1e-12) << c.amount;
        EXPECT_NEAR(block.first.a2, expected1.a2, 1e-12) << c.amount;
        EXPECT_NEAR(block.second.a2, expected2.a2, 1e-12) << c.amount;
    }
}

TEST(VoiceEffects, TrillIntervalAndTheUntouchedPitchOfOtherKinds)
{
    struct Case {
        const char* kind;
        double amount;
        double end;
    };
    for (const Case c : {Case{"trill", 0.49, 1}, Case{"trill", 0.5, 2}, Case{"fold", 1, 0}, Case{"none", 1, 0}}) {
        const SynthZone z = effectZone(c.kind, c.amount);
        SynthVoice v;
        VoicePitchOffsets pitch;
        const auto block = voiceEffectBlock(z, v, 48000, 512.0 / 48000, pitch);
        EXPECT_EQ(pitch.start, 0) << c.kind << c.amount; // sin(0) is not above 0
        EXPECT_EQ(pitch.end, c.end) << c.kind << c.amount;
        EXPECT_EQ(block.kind == VoiceEffect::None, c.kind != std::string("fold")) << c.kind;
    }
}

// The frequency of each stretch of `window` frames, from its zero crossings.
std::vector<double> localFrequencies(const std::vector<double>& x, std::size_t from, std::size_t window)
{
    std::vector<double> out;
    for (std::size_t start = from; start + window <= x.size(); start += window / 2) {
        double first = -1, last = -1;
        int crossings = 0;
        for (std::size_t j = start + 1; j < start + window; ++j) {
            if (x[j - 1] < 0 && x[j] >= 0) {
                const double t = static_cast<double>(j - 1) + x[j - 1] / (x[j - 1] - x[j]);
                if (first < 0)
                    first = t;
                last = t;
                ++crossings;
            }
        }
        if (crossings >= 3)
            out.push_back((crossings - 1) / (last - first) * 48000);
    }
    return out;
}

TEST(VoiceEffects, VibratoSwingsThePitchByItsAmountInSemitones)
{
    SynthZone z = test::sineZone(12000);
    z.effectKind = "vibrato";
    z.effectAmount = 1;
    z.effectRate = 0; // 3 Hz
    test::EngineRig rig({test::share(z)});
    rig.play({0x90, 69, 100});
    const auto out = rig.render(48000);
    // Windows of 1/60 s hardly smooth a 3 Hz swing.
    const auto f = localFrequencies(out.left, 14400, 800);
    ASSERT_GT(f.size(), 20U);
    const double high = testing::centsBetween(*std::max_element(f.begin(), f.end()), 440);
    const double low = testing::centsBetween(*std::min_element(f.begin(), f.end()), 440);
    EXPECT_NEAR(high, 100, 6);
    EXPECT_NEAR(low, -100, 6);
    // Before 0.25 s the depth is still fading in.
    const auto early = localFrequencies(out.left, 0, 800);
    EXPECT_LT(std::abs(testing::centsBetween(early.front(), 440)), 20);
}

TEST(VoiceEffects, TwoVoicesOfOneZoneKeepTheirOwnState)
{
    SynthZone z = test::levelZone(10000);
    z.effectKind = "stutter";
    z.effectAmount = 1;
    test::EngineRig rig({test::share(z)});
    rig.play({0x90, 60, 100});
    rig.render(2048);
    rig.play({0x90, 64, 100});
    rig.render(512);
    ASSERT_EQ(rig.engine.voices.size(), 2U);
    // The later voice fades in on its own while the first is already open.
    EXPECT_GT(rig.engine.voices[0].effectHold, 0.99);
    EXPECT_LT(rig.engine.voices[1].effectHold, 0.995);
    EXPECT_LT(rig.engine.voices[1].effectPhase, rig.engine.voices[0].effectPhase);
}

} // namespace
} // namespace brovane::synth_engine
