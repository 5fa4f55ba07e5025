/*
 * Checks the effect rack by sending one impulse through an effect and reading where and how loud
 * it comes out, or by looking straight at the rack's lines and positions. impulseResponse hands
 * the bus and the output to a lambda piece by piece; the lambda calls the rack, whose lines and
 * positions carry the sound from one piece to the next. A rack has to be prepared for a rate
 * before it gives any sound.
 */
#include "plugins/synth/effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace brovane::plugins::synth {
namespace {

struct Output {
    std::vector<float> left, right;
};

// Runs an effect over `frames` frames of a bus holding one impulse at frame 0, in pieces of 256 as the synth does.
template <typename Process> Output impulseResponse(int frames, Process process, float impulse = 1.0f)
{
    // Both sides start at zero, so whatever is non-zero afterwards came from the effect.
    Output out{std::vector<float>(static_cast<std::size_t>(frames)),
               std::vector<float>(static_cast<std::size_t>(frames))};
    std::vector<float> bus(static_cast<std::size_t>(frames));
    // Needs at least one frame. An impulse of 0 feeds silence, so only what the rack still
    // remembers can sound.
    bus[0] = impulse;
    for (int at = 0; at < frames; at += 256) {
        // The last piece may be shorter: 1000 frames run as 256, 256, 256 and 232.
        const int piece = std::min(256, frames - at);
        process(bus.data() + at, out.left.data() + at, out.right.data() + at, piece);
    }
    return out;
}

std::vector<int> nonZeroFrames(const std::vector<float>& v)
{
    std::vector<int> at;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != 0.0f)
            at.push_back(static_cast<int>(i));
    }
    return at;
}

TEST(EffectRack, PrepareSizesEveryLineForTheRate)
{
    EffectRack rack;
    rack.prepare(48000);
    // Lengths grow with the rate: the first comb's 1115 frames at 44100 become 1115 * 48000 /
    // 44100 = 1213.6, rounded to 1214.
    const std::vector<std::size_t> combs48{1214, 1291, 1387, 1473, 1545, 1622, 1694, 1761};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(rack.combs[0][k].buffer.size(), combs48[static_cast<std::size_t>(k)]);
        EXPECT_GT(rack.combs[1][k].buffer.size(), rack.combs[0][k].buffer.size()); // the right channel is longer
    }
    EXPECT_EQ(rack.allpasses[0][0].buffer.size(), 604u);
    EXPECT_EQ(rack.allpasses[1][3].buffer.size(), 270u);
    EXPECT_EQ(rack.delayA.size(), 96004u);
    EXPECT_EQ(rack.delayB.size(), 96004u);
    EXPECT_EQ(rack.chorusLine.size(), 2404u);

    // Positions past a shorter line start again at 0; the delay and chorus always start at 0.
    rack.combs[0][7].index = 1700;
    rack.combs[0][0].index = 1000;
    rack.delayWrite = 5;
    rack.chorusPhase = 1.5;
    rack.prepare(44100);
    EXPECT_EQ(rack.combs[0][0].buffer.size(), 1115u);
    // This comb shrinks from 1761 frames to about 1618, so 1700 would point past its end; 1000
    // still fits in 1115.
    EXPECT_EQ(rack.combs[0][7].index, 0u);
    EXPECT_EQ(rack.combs[0][0].index, 1000u);
    EXPECT_EQ(rack.delayA.size(), 88204u);
    EXPECT_EQ(rack.chorusLine.size(), 2209u);
    EXPECT_EQ(rack.delayWrite, 0u);
    // The phase is no place in the line, so a new length leaves it alone.
    EXPECT_EQ(rack.chorusPhase, 1.5);
}

TEST(EffectRack, DelayEchoesPingPongBetweenTheSides)
{
    struct Case {
        float time;
        double rate;
        int d;
    };
    // Time 0 is 20 ms (960 frames at 48000, 882 at 44100) and time 1 is 1.5 s (72000 frames).
    for (const Case& c : {Case{0.0f, 48000, 960}, Case{1.0f, 48000, 72000}, Case{0.0f, 44100, 882}}) {
        EffectRack rack;
        rack.prepare(c.rate);
        // Ten frames past the third echo: long enough to catch it, too short for a fourth at 4 *
        // d.
        const Output out = impulseResponse(3 * c.d + 10, [&](const float* bus, float* l, float* r, int n) {
            rack.processDelay(bus, l, r, n, c.time, 1.0f, 0.5f);
        });
        EXPECT_EQ(nonZeroFrames(out.left), (std::vector<int>{c.d, 3 * c.d})) << c.time;
        EXPECT_EQ(nonZeroFrames(out.right), (std::vector<int>{2 * c.d})) << c.time;
        EXPECT_FLOAT_EQ(out.left[static_cast<std::size_t>(c.d)], 0.5f);
        EXPECT_FLOAT_EQ(out.right[static_cast<std::size_t>(2 * c.d)], 0.5f * 0.9f); // feedback 1 is 0.9
        // Two passes through the feedback by now: 0.5 * 0.9 * 0.9 = 0.405.
        EXPECT_FLOAT_EQ(out.left[static_cast<std::size_t>(3 * c.d)], 0.5f * 0.81f);
    }
}

TEST(EffectRack, ReverbFeedbackFollowsSizeAndTheSidesDiffer)
{
    // Feedback is 0.7 + 0.28 * size, so 0.7 gives 0.7 + 0.196 = 0.896.
    for (const auto& [size, feedback] : {std::pair{0.0f, 0.7f}, std::pair{0.7f, 0.896f}, std::pair{1.0f, 0.98f}}) {
        EffectRack rack;
        rack.prepare(48000);
        const int firstComb = static_cast<int>(rack.combs[0][0].buffer.size());
        // One frame more than the comb holds, so its slot 0 is read and written again exactly
        // once.
        const Output out = impulseResponse(firstComb + 1, [&](const float* bus, float* l, float* r, int n) {
            rack.processReverb(bus, l, r, n, 1.0f, size);
        });
        // The impulse came round the first comb once: stored as 0.03, filtered by 0.75, fed back.
        EXPECT_NEAR(rack.combs[0][0].buffer[0], 0.03f * 0.75f * feedback, 1e-7) << size;
        EXPECT_EQ(out.left[0], 0.0f);
        EXPECT_NE(out.left, out.right);
    }

    // At level 0 nothing is heard, but the memory keeps running.
    EffectRack rack;
    rack.prepare(48000);
    // 2000 frames take the first comb (1214) past its start again, so slot 0 holds fed-back sound,
    // not the bare impulse.
    const Output silent = impulseResponse(
        2000, [&](const float* bus, float* l, float* r, int n) { rack.processReverb(bus, l, r, n, 0.0f, 0.5f); });
    EXPECT_TRUE(nonZeroFrames(silent.left).empty());
    EXPECT_NE(rack.combs[0][0].buffer[0], 0.0f);
}

TEST(EffectRack, ChorusTapsSitTwelveAndFifteenMillisecondsBack)
{
    EffectRack rack;
    rack.prepare(48000);
    const Output out = impulseResponse(
        1000, [&](const float* bus, float* l, float* r, int n) { rack.processChorus(bus, l, r, n, 1.0f); });
    // Output that is zero throughout gives frame 0, which fails the checks below.
    auto loudest = [](const std::vector<float>& v) {
        return static_cast<int>(std::max_element(v.begin(), v.end()) - v.begin());
    };
    // 12 ms is 576 frames, but by then the 0.6 Hz sweep has lengthened the left tap to about 12.14 ms; the right
    // tap sits at the sweep's top, where it hardly moves.
    EXPECT_NEAR(loudest(out.left), 583, 1);
    EXPECT_NEAR(loudest(out.right), 720, 1);
    // Silence before the tap also shows that the dry impulse at frame 0 is not passed on.
    EXPECT_TRUE(nonZeroFrames(std::vector<float>(out.left.begin(), out.left.begin() + 570)).empty());
}

TEST(EffectRack, ClearingSilencesTheOldTailAndKeepsPositions)
{
    EffectRack rack;
    rack.prepare(48000);
    auto all = [&](const float* bus, float* l, float* r, int n) {
        rack.processReverb(bus, l, r, n, 1, 0.5f);
        rack.processDelay(bus, l, r, n, 0, 0.5f, 1);
        rack.processChorus(bus, l, r, n, 1);
    };
    // Stops while the impulse is still in the lines: the chorus would give it back near frame 583,
    // the delay at 960, the first comb at 1214.
    impulseResponse(512, all);
    const auto combIndex = rack.combs[1][3].index;
    const auto delayWrite = rack.delayWrite;
    const double phase = rack.chorusPhase;
    rack.clearReverb();
    rack.clearDelay();
    rack.clearChorus();
    EXPECT_EQ(rack.combs[1][3].index, combIndex);
    EXPECT_EQ(rack.delayWrite, delayWrite);
    EXPECT_EQ(rack.chorusPhase, phase);
    // Two seconds of silence on the bus, long enough for anything left in the lines to come round
    // many times.
    const Output after = impulseResponse(96000, all, 0.0f);
    EXPECT_TRUE(nonZeroFrames(after.left).empty());
    EXPECT_TRUE(nonZeroFrames(after.right).empty());

    // A rack never prepared adds nothing.
    EffectRack unprepared;
    const Output none = impulseResponse(300, [&](const float* bus, float* l, float* r, int n) {
        unprepared.processReverb(bus, l, r, n, 1, 1);
        unprepared.processDelay(bus, l, r, n, 0, 1, 1);
        unprepared.processChorus(bus, l, r, n, 1);
    });
    EXPECT_TRUE(nonZeroFrames(none.left).empty());
}

} // namespace
} // namespace brovane::plugins::synth
