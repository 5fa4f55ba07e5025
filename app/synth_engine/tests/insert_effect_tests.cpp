#include "app/synth_engine/insert_effect.h"
#include "app/synth_engine/mixer_strip.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_engine/tests/synth_engine_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>

namespace brovane::synth_engine {
namespace {

constexpr double twoPi = 2 * std::numbers::pi;

struct Signal {
    std::vector<double> left, right;
};

Signal sine(double hz, double amplitude, std::size_t frames, double rate = 48000)
{
    Signal s{std::vector<double>(frames), std::vector<double>(frames)};
    for (std::size_t j = 0; j < frames; ++j)
        s.left[j] = s.right[j] = amplitude * std::sin(twoPi * hz * static_cast<double>(j) / rate);
    return s;
}

Signal constant(double value, std::size_t frames)
{
    return {std::vector<double>(frames, value), std::vector<double>(frames, value)};
}

Signal impulse(std::size_t frames, double left = 10000, double right = 0)
{
    Signal s{std::vector<double>(frames), std::vector<double>(frames)};
    s.left[0] = left;
    s.right[0] = right;
    return s;
}

Signal noise(std::size_t frames, double amplitude = 10000, unsigned seed = 3)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-amplitude, amplitude);
    Signal s{std::vector<double>(frames), std::vector<double>(frames)};
    for (std::size_t j = 0; j < frames; ++j) {
        s.left[j] = value(random);
        s.right[j] = value(random);
    }
    return s;
}

// Runs a fresh slot of `kind` over the signal in 512-frame blocks.
Signal run(const char* kind, double amount, double speed, Signal s, double rate = 48000)
{
    InsertEffect e;
    e.setKind(kind);
    e.amount = amount;
    e.speed = speed;
    for (std::size_t done = 0; done < s.left.size(); done += 512) {
        const std::size_t n = std::min<std::size_t>(512, s.left.size() - done);
        e.process(s.left.data() + done, s.right.data() + done, n, rate);
    }
    return s;
}

double rmsRatio(const char* kind, double amount, double speed, double hz, double amplitude = 1000,
                std::size_t frames = 9600)
{
    const Signal in = sine(hz, amplitude, frames);
    const Signal out = run(kind, amount, speed, in);
    return testing::rmsLevel(out.left, frames / 2) / testing::rmsLevel(in.left, frames / 2);
}

// The wet part of a kind whose output is (dry + wet) / scale.
Signal wetOf(const Signal& in, const Signal& out, double scale)
{
    Signal wet{std::vector<double>(in.left.size()), std::vector<double>(in.left.size())};
    for (std::size_t j = 0; j < in.left.size(); ++j) {
        wet.left[j] = out.left[j] * scale - in.left[j];
        wet.right[j] = out.right[j] * scale - in.right[j];
    }
    return wet;
}

// The lag in [from, to] at which `wet` best matches `dry`.
std::size_t bestLag(const std::vector<double>& dry, const std::vector<double>& wet, std::size_t from, std::size_t to,
                    std::size_t start, std::size_t length)
{
    std::size_t best = from;
    double bestScore = -1e300;
    for (std::size_t lag = from; lag <= to; ++lag) {
        double score = 0;
        for (std::size_t j = start; j < start + length; ++j)
            score += wet[j] * dry[j - lag];
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

std::size_t firstNonZero(const std::vector<double>& x, std::size_t from)
{
    for (std::size_t j = from; j < x.size(); ++j)
        if (std::abs(x[j]) > 1e-9)
            return j;
    return x.size();
}

TEST(InsertEffect, EachKindMeasured)
{
    struct Case {
        const char* kind;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"drive",
         [] {
             // Full scale saturates to exactly 0.7 of full scale once the tone memory settled.
             const Signal out = run("drive", 0.5, 0.4, constant(32768, 2048));
             EXPECT_NEAR(out.left.back(), 0.7 * 32768, 1e-6);
         }},
        {"phaser",
         [] {
             EXPECT_NEAR(rmsRatio("phaser", 0, 0, 894.4), 1, 1e-9);
             // At the chain's own frequency (894 Hz while the slow LFO starts) the four stages turn a whole cycle
             // and the feedback lifts it.
             EXPECT_GT(rmsRatio("phaser", 1, 0, 894.4, 1000, 2400), 1.8);
         }},
        {"wah",
         [] {
             // A quiet signal leaves the follower low: the band sits at 300 Hz.
             EXPECT_GT(rmsRatio("wah", 1, 0.4, 300, 100), 5 * rmsRatio("wah", 1, 0.4, 3000, 100));
         }},
        {"tremolo",
         [] {
             const Signal out = run("tremolo", 0.6, 0.5, constant(10000, 48000));
             EXPECT_NEAR(*std::min_element(out.left.begin(), out.left.end()), 4000, 5);
             EXPECT_NEAR(*std::max_element(out.left.begin(), out.left.end()), 10000, 5);
         }},
        {"autopan",
         [] {
             const Signal out = run("autopan", 0.6, 0.5, constant(10000, 9600));
             for (std::size_t j = 0; j < out.left.size(); j += 97)
                 EXPECT_NEAR(out.left[j] + out.right[j], (2 - 0.6) * 10000, 1e-6);
             EXPECT_NEAR(*std::min_element(out.right.begin(), out.right.end()), 4000, 5);
         }},
        {"flanger",
         [] {
             // S 0: the LFO has hardly moved, left at base + sweep / 2, right (cosine) at base + sweep.
             const Signal in = noise(4096);
             const Signal wet = wetOf(in, run("flanger", 1, 0, in), 1.5);
             EXPECT_NEAR(static_cast<double>(bestLag(in.left, wet.left, 50, 300, 400, 1000)), 120 + 48, 1);
             EXPECT_NEAR(static_cast<double>(bestLag(in.right, wet.right, 50, 300, 400, 1000)), 120 + 96, 1);
         }},
        {"chorus",
         [] {
             // The sweep moves a few frames over the window: the expected lags are taken at its middle.
             const Signal in = noise(4096);
             const Signal wet = wetOf(in, run("chorus", 1, 0, in), 1.5);
             const double phi = 0.2 * twoPi * 950 / 48000;
             EXPECT_NEAR(static_cast<double>(bestLag(in.left, wet.left, 600, 800, 800, 300)),
                         576 + 192 * (std::sin(phi) + 1) / 2, 1);
             EXPECT_NEAR(static_cast<double>(bestLag(in.right, wet.right, 600, 800, 800, 300)),
                         576 + 192 * (std::cos(phi) + 1) / 2, 1);
         }},
        {"rotary",
         [] {
             // Both sides start at base + sweep / 2 (sine and minus sine agree at 0).
             const Signal in = noise(4096);
             const Signal out = run("rotary", 1, 0, in);
             std::vector<double> wetL(in.left.size());
             for (std::size_t j = 0; j < wetL.size(); ++j)
                 wetL[j] = out.left[j] - (in.left[j] + in.right[j]) / 2 * 0.5;
             EXPECT_NEAR(static_cast<double>(bestLag(in.left, wetL, 10, 120, 200, 100)), 43.2 + 14.4, 1);
         }},
        {"crusher",
         [] {
             const Signal in = noise(2048);
             const Signal out = run("crusher", 1, 0, in);
             for (std::size_t j = 0; j < out.left.size(); ++j) {
                 EXPECT_EQ(std::fmod(out.left[j], 2048.0), 0) << j;                 // 16 steps a half of full scale
                 EXPECT_EQ(out.left[j], std::round(in.left[j] / 2048) * 2048) << j; // sampled anew every frame
             }
         }},
        {"comp",
         [] {
             // amount 1: threshold -36 dB, ratio 10, make-up 14 dB.
             const Signal out = run("comp", 1, 0.4, constant(16384, 48000));
             const double T = std::pow(10.0, -36.0 / 20) * 32768;
             EXPECT_NEAR(out.left.back(), 16384 * std::pow(16384 / T, 0.1 - 1) * std::pow(10.0, 0.7), 1);
         }},
        {"echo",
         [] {
             const Signal out = run("echo", 1, 1, impulse(24600));
             EXPECT_EQ(firstNonZero(out.left, 1), 24000U);
             const Signal fast = run("echo", 1, 1, impulse(33000), 96000);
             EXPECT_EQ(firstNonZero(fast.left, 1), 32766U);
         }},
        {"exciter",
         [] {
             EXPECT_LT(rmsRatio("exciter", 1, 0.4, 50), 1.005);
             EXPECT_GT(rmsRatio("exciter", 1, 0.4, 9000), 1.05);
             EXPECT_NEAR(rmsRatio("exciter", 0, 0.4, 9000), 1, 1e-12);
         }},
        {"widener",
         [] {
             // speed 0: no Haas delay, the right side is the plain mid minus the widened side.
             const Signal in = noise(1024);
             const Signal out = run("widener", 1, 0, in);
             for (std::size_t j = 0; j < in.left.size(); ++j) {
                 const double mid = (in.left[j] + in.right[j]) / 2;
                 const double side = (in.left[j] - in.right[j]) / 2 * 2.6;
                 EXPECT_NEAR(out.left[j], mid + side, 1e-9);
                 EXPECT_NEAR(out.right[j], mid - side, 1e-9);
             }
         }},
        {"ring",
         [] {
             // amount 1 on a constant: the carrier alone, at 1200 S^2 + 30 Hz.
             const Signal out = run("ring", 1, 0.5, constant(10000, 48000));
             EXPECT_NEAR(testing::dominantFrequency(out.left, 48000), 330, 0.5);
             EXPECT_NEAR(testing::peakLevel(out.left), 10000, 1);
         }},
        {"lofi",
         [] {
             EXPECT_LT(rmsRatio("lofi", 1, 0.4, 60), 0.5);
             EXPECT_GT(rmsRatio("lofi", 1, 0.4, 1200), 0.8);
         }},
        {"gate",
         [] {
             const Signal out = run("gate", 0.5, 0.2, constant(10000, 300));
             EXPECT_EQ(out.left[0], 10000 * 0.004);
             EXPECT_NEAR(out.left[249] / 10000, 1 - std::exp(-1.0), 0.005);
         }},
        {"vibe",
         [] {
             const Signal out = run("vibe", 0, 0.4, impulse(400));
             EXPECT_EQ(firstNonZero(out.left, 0), 192U); // 4 ms, no dry signal
             EXPECT_EQ(out.left[192], 10000);
         }},
        {"reverb",
         [] {
             // speed 0: u = 16.8 frames at 48 kHz; the earliest left tap lies 0.37 x 43.7 u back.
             const Signal out = run("reverb", 1, 0, impulse(2000));
             EXPECT_EQ(out.left[0], 10000 * 0.65);
             EXPECT_EQ(firstNonZero(out.left, 1), 271U);
             // The right side first hears the left line, 0.67 x 43.7 u back.
             EXPECT_EQ(firstNonZero(out.right, 0), 491U);
         }},
        {"pingpong",
         [] {
             const Signal out = run("pingpong", 1, 0, impulse(8000, 0, 10000));
             EXPECT_EQ(firstNonZero(out.left, 0), 3840U); // a right-only input starts on the left
             EXPECT_EQ(out.left[3840], 5000);
             EXPECT_EQ(firstNonZero(out.right, 1), 7680U);
         }},
        {"ensemble",
         [] {
             const Signal in = noise(4096);
             const Signal wet = wetOf(in, run("ensemble", 1, 0, in), 1.6);
             const std::size_t lag = bestLag(in.left, wet.left, 200, 1500, 1600, 1000);
             EXPECT_GE(lag, 672U);
             EXPECT_LE(lag, 672U + 2 * 216U);
         }},
        {"autofilter",
         [] {
             EXPECT_GT(rmsRatio("autofilter", 1, 0, 200), 0.9);
             EXPECT_LT(rmsRatio("autofilter", 1, 0, 9000), 0.1);
         }},
        {"tape",
         [] {
             const Signal out = run("tape", 1, 0, impulse(6000, 10000, 10000));
             const auto peakAt = [](const std::vector<double>& x) {
                 return static_cast<std::size_t>(
                     std::max_element(x.begin() + 100, x.end(),
                                      [](double a, double b) { return std::abs(a) < std::abs(b); }) -
                     x.begin());
             };
             // 100 ms with the wow a little past its start, the right side 1.2 % later.
             const auto left = static_cast<double>(peakAt(out.left));
             EXPECT_GE(left, 4800);
             EXPECT_LE(left, 4815);
             EXPECT_NEAR(static_cast<double>(peakAt(out.right)) / left, 1.012, 0.001);
         }},
        {"limiter",
         [] {
             const Signal out = run("limiter", 1, 0.4, noise(9600, 32000));
             double peak = 0;
             for (std::size_t j = 0; j < out.left.size(); ++j)
                 peak = std::max({peak, std::abs(out.left[j]), std::abs(out.right[j])});
             EXPECT_LE(peak, 25559.04);
             EXPECT_GT(peak, 25000);
         }},
        {"vowel",
         [] {
             // Held positions: E (400, 1700, 2600 Hz) at amount 0.25, U (325, 700, 2700 Hz) at amount 1.
             EXPECT_GT(rmsRatio("vowel", 0.25, 0.02, 400), 3 * rmsRatio("vowel", 0.25, 0.02, 700));
             EXPECT_GT(rmsRatio("vowel", 1, 0, 700), 3 * rmsRatio("vowel", 1, 0, 1700));
             EXPECT_GT(rmsRatio("vowel", 0.25, 0.02, 1700), 3 * rmsRatio("vowel", 1, 0, 1700));
         }},
    };
    EXPECT_EQ(std::size(cases) + 1, insertKinds().size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        c.check();
    }
}

TEST(InsertEffect, UnknownAndNoneKindsPassTheBlockUnchanged)
{
    for (const char* kind : {"none", "Echo", "warp"}) {
        const Signal in = noise(600);
        InsertEffect e;
        e.kind = kind;
        Signal out = in;
        e.process(out.left.data(), out.right.data(), out.left.size(), 48000);
        EXPECT_EQ(out.left, in.left) << kind;
        EXPECT_EQ(out.right, in.right) << kind;
    }
}

TEST(InsertEffect, AKindIsResolvedWhenItIsSetHoweverItIsSet)
{
    // Every way a slot gets its kind gives the processing the kind's place in the list, and a slot written over
    // plays as the new kind, never as the one before.
    const auto& kinds = insertKinds();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(kinds[i]);
        InsertKindName name = kinds[i];
        EXPECT_EQ(name.index(), static_cast<int>(i));
        EXPECT_EQ(name.usesLines(), insertKindUsesLines(kinds[i]));
        EXPECT_EQ(name.name(), kinds[i]);
    }
    for (const char* unknown : {"Echo", "warp", ""}) {
        const InsertKindName name{std::string_view(unknown)};
        EXPECT_EQ(name.index(), 0) << unknown;
        EXPECT_EQ(name.name(), unknown); // kept as written, played as "none"
    }
    const Signal in = noise(600);
    InsertEffect field, set, copied;
    field.kind = std::string("drive");
    field.amount = set.amount = 1;
    set.setKind("drive");
    copied.copyFrom(set);
    for (InsertEffect* e : {&field, &set, &copied}) {
        Signal out = in;
        e->process(out.left.data(), out.right.data(), out.left.size(), 48000);
        EXPECT_NE(out.left, in.left);
        e->kind = "warp";
        e->reset();
        out = in;
        e->process(out.left.data(), out.right.data(), out.left.size(), 48000);
        EXPECT_EQ(out.left, in.left);
    }
}

TEST(InsertEffect, AKindChangeClearsTheLinesAndTheLinesStay)
{
    InsertEffect e;
    e.amount = 1;
    e.setKind("echo");
    Signal s = impulse(512);
    e.process(s.left.data(), s.right.data(), 512, 48000);
    ASSERT_NE(e.lineLeft[0], 0);

    e.setKind("reverb");
    EXPECT_EQ(e.writeCounter, 0);
    EXPECT_EQ(e.lineLeft.size(), InsertEffect::lineLength);
    EXPECT_TRUE(std::all_of(e.lineLeft.begin(), e.lineLeft.end(), [](double v) { return v == 0; }));
    // Silence in, silence out: no old echo leaks into the reverb.
    Signal quiet = constant(0, 30000);
    for (std::size_t done = 0; done < quiet.left.size(); done += 512)
        e.process(quiet.left.data() + done, quiet.right.data() + done,
                  std::min<std::size_t>(512, quiet.left.size() - done), 48000);
    EXPECT_EQ(testing::peakLevel(quiet.left), 0);

    e.setKind("drive");
    EXPECT_EQ(e.lineLeft.size(), InsertEffect::lineLength);
}

TEST(InsertEffect, NoRateOrSpeedTakesAnIndexOutOfItsLine)
{
    // Rates far beyond the clamps of the delays: every index is masked into the line.
    for (const char* kind :
         {"flanger", "rotary", "chorus", "echo", "vibe", "reverb", "pingpong", "ensemble", "tape", "widener"}) {
        for (double rate : {8000.0, 192000.0, 4.0e6}) {
            Signal s = noise(700);
            const Signal out = run(kind, 1, 1, s, rate);
            EXPECT_TRUE(std::all_of(out.left.begin(), out.left.end(), [](double v) { return std::isfinite(v); }))
                << kind << " " << rate;
        }
    }
}

TEST(MixerStrip, TheLowCutNeverRunsBelowTwentyHertz)
{
    const Signal in = noise(4096);
    for (double cut : {0.5, 10.0, 20.0}) {
        MixerStrip strip;
        strip.cut = cut;
        Signal out = in;
        strip.process(out.left.data(), out.right.data(), out.left.size(), 48000);
        BiquadState reference;
        reference.design("hp", 48000, 20, 0, 0.707);
        Signal expected = in;
        reference.process(expected.left.data(), expected.right.data(), expected.left.size());
        EXPECT_EQ(out.left, expected.left) << cut;
    }
    MixerStrip off;
    Signal same = in;
    off.process(same.left.data(), same.right.data(), same.left.size(), 48000);
    EXPECT_EQ(same.left, in.left);
}

TEST(MixerStrip, InsertsRunInOrderBeforeTheEqualiser)
{
    // A crusher after a drive hears the drive's output; the other order gives something else.
    const Signal in = sine(440, 12000, 2048);
    MixerStrip a;
    a.inserts[0].setKind("drive");
    a.inserts[1].setKind("crusher");
    a.inserts[1].amount = 1;
    a.inserts[1].speed = 0;
    a.high = 6;
    Signal out = in;
    a.process(out.left.data(), out.right.data(), out.left.size(), 48000);

    Signal byHand = in;
    InsertEffect drive, crusher;
    drive.setKind("drive");
    crusher.setKind("crusher");
    crusher.amount = 1;
    crusher.speed = 0;
    drive.process(byHand.left.data(), byHand.right.data(), byHand.left.size(), 48000);
    crusher.process(byHand.left.data(), byHand.right.data(), byHand.left.size(), 48000);
    BiquadState high;
    high.design("high", 48000, 5000, 6, 0.707);
    high.process(byHand.left.data(), byHand.right.data(), byHand.left.size());
    EXPECT_EQ(out.left, byHand.left);
}

TEST(MixerStrip, TheInsertsRingOutForFourSecondsAndAreThenReset)
{
    SynthZone z = test::levelZone(8000);
    z.release = 0.01;
    test::EngineRig rig({test::share(z)});
    rig.engine.strips[0].inserts[0].setKind("echo");
    rig.engine.strips[0].inserts[0].amount = 1;
    rig.engine.strips[0].inserts[0].speed = 1;
    rig.play({0x90, 60, 100});
    rig.render(4800);
    rig.play({0x80, 60, 0});
    rig.render(4800);
    ASSERT_TRUE(rig.engine.voices.empty());
    // The echo of the note (500 ms after it) sounds after the voice ended.
    const auto tail = rig.render(48000);
    EXPECT_GT(testing::peakLevel(tail.left, 14400, 19200), 1000);
    const auto& line = rig.engine.strips[0].inserts[0].lineLeft;
    EXPECT_TRUE(std::any_of(line.begin(), line.end(), [](double v) { return v != 0; }));
    // Four seconds after the last voice the slot is cleared, before the block runs, and stays silent.
    const auto later = rig.render(48000 * 3 + 512 * 4);
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](double v) { return v == 0; }));
    EXPECT_EQ(testing::peakLevel(later.left, later.left.size() - 2048), 0);
}

} // namespace
} // namespace brovane::synth_engine
