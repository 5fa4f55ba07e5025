/*
 * Checks how a loop is cut into slices: finding the hits, cleaning a list of points, and laying
 * the slices over frames and keys. The loops are synthetic, made of silence, clicks, ramps or
 * seeded noise, so the expected points can be worked out by hand or compared between settings.
 */
#include "app/style_ops/time_slice/slice_points.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace brovane::style_ops {
namespace {

using Points = std::vector<std::int64_t>;

LoopAudio monoLoop(std::vector<std::int16_t> samples, int rate = 44100)
{
    return LoopAudio{{std::move(samples)}, rate};
}

// Silence of the given number of 256-frame blocks with one-sample clicks at the given frames.
LoopAudio clicks(int blocks, std::initializer_list<std::pair<std::int64_t, std::int16_t>> at)
{
    std::vector<std::int16_t> m(static_cast<std::size_t>(blocks * 256), 0);
    for (const auto& [frame, amplitude] : at) {
        m[static_cast<std::size_t>(frame)] = amplitude;
    }
    return monoLoop(std::move(m));
}

TEST(NormalizeSlicePoints, KeepsDistinctInsidePointsAscendingFromZero)
{
    struct Case {
        const char* name;
        Points in;
        std::int64_t frames;
        Points out;
    };
    const Case cases[] = {
        {"duplicates and outsiders", {5000, 0, 5000, -3, 90000}, 80000, {0, 5000}},
        {"none", {}, 100, {0}},
        {"the last frame stays, the frame count goes", {99, 100, 1}, 100, {0, 1, 99}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeSlicePoints(c.in, c.frames), c.out) << c.name;
    }

    // 150 candidates exceed the limit of 127 points. Frame 0 is added and the lowest 126 follow
    // it, so 127 to 150 are dropped.
    Points many(150);
    std::iota(many.rbegin(), many.rend(), 1); // 150 down to 1
    Points expected(127);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(normalizeSlicePoints(many, 1000), expected);
}

// The first key steps down from 49 to 25 to 1 as the slices grow in number, so that the last slice
// stays within key 127, the top MIDI key: 49 + 79 - 1 and 25 + 103 - 1 both end exactly there.
TEST(SlicedAudio, FirstKeyLeavesRoomForEverySlice)
{
    struct Case {
        std::size_t slices;
        int firstKey;
    };
    for (const auto& c : {Case{1, 49}, Case{79, 49}, Case{80, 25}, Case{103, 25}, Case{104, 1}, Case{127, 1}}) {
        SlicedAudio sliced{monoLoop(std::vector<std::int16_t>(200)), Points(c.slices)};
        std::iota(sliced.starts.begin(), sliced.starts.end(), 0);
        EXPECT_EQ(sliced.firstKey(), c.firstKey) << c.slices;
        EXPECT_LE(sliced.firstKey() + static_cast<int>(c.slices) - 1, 127) << c.slices;
    }
}

// A slice ends where the next one starts, and the last ends at the frame count, so slice 1 holds
// frames 2 to 4.
TEST(SlicedAudio, SlicesTileTheLoop)
{
    const SlicedAudio sliced{LoopAudio{{{1, 2, 3, 4, 5, 6}, {-1, -2, -3, -4, -5, -6}}, 44100}, {0, 2, 5}};
    EXPECT_EQ(sliced.sliceEnd(0), 2);
    EXPECT_EQ(sliced.sliceEnd(2), 6);
    const auto right = sliced.sliceSamples(1, 1);
    EXPECT_EQ(std::vector<std::int16_t>(right.begin(), right.end()), (std::vector<std::int16_t>{-3, -4, -5}));
    const auto last = sliced.sliceSamples(0, 2);
    EXPECT_EQ(std::vector<std::int16_t>(last.begin(), last.end()), (std::vector<std::int16_t>{6}));
}

TEST(DetectSlicePoints, FindsClicksAtLeastSixtyMillisecondsApart)
{
    // Frame 5220 lies 100 frames into its block; the expected point is the click itself, not the
    // start of the block.
    const std::int64_t first = 20 * 256 + 100;
    struct Case {
        const char* name;
        LoopAudio loop;
        double sensitivity;
        Points points;
    };
    // At 44100 Hz sixty milliseconds are 2646 frames: 10 blocks make 2560, which is too near, and
    // 11 make 2816. The 767 samples are one short of three blocks.
    const Case cases[] = {
        {"shorter than three blocks", monoLoop(std::vector<std::int16_t>(767, 1000)), 1.0, {0}},
        {"silence", monoLoop(std::vector<std::int16_t>(44100, 0)), 1.0, {0}},
        {"10 blocks apart", clicks(60, {{first, 20000}, {first + 10 * 256, 20000}}), 0.0, {0, first}},
        {"11 blocks apart", clicks(60, {{first, 20000}, {first + 11 * 256, 20000}}), 0.0, {0, first, first + 11 * 256}},
        {"a hit far below the loudest", clicks(60, {{first, 30000}, {first + 20 * 256, 100}}), 1.0, {0, first}},
        {"a hit within reach of the loudest",
         clicks(60, {{first, 30000}, {first + 20 * 256, 1000}}),
         1.0,
         {0, first, first + 20 * 256}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detectSlicePoints(c.loop, c.sensitivity), c.points) << c.name;
    }
}

// The signal rests at -100, crosses zero at rampStart and jumps by 20000 after the ramp. With a
// ramp of 10 the crossing lies 10 frames before the jump, so the point moves back to it; with 40
// it is out of reach and the point stays on the jump.
TEST(DetectSlicePoints, MovesBackToAZeroCrossingWithin32Frames)
{
    const std::int64_t rampStart = 20 * 256 + 50;
    struct Case {
        int rampLength;
        std::int64_t point;
    };
    for (const auto& c : {Case{10, rampStart}, Case{40, rampStart + 40}}) {
        std::vector<std::int16_t> m(40 * 256, -100);
        for (std::size_t i = static_cast<std::size_t>(rampStart); i < m.size(); ++i) {
            const auto k = static_cast<int>(i - static_cast<std::size_t>(rampStart));
            m[i] = static_cast<std::int16_t>(k < c.rampLength ? 100 * (k + 1) : 100 * c.rampLength + 20000);
        }
        EXPECT_EQ(detectSlicePoints(monoLoop(m), 0.5), (Points{0, c.point})) << c.rampLength;
    }
}

TEST(DetectSlicePoints, SensitivityOutsideItsRangeActsAsTheNearestEnd)
{
    // A noise floor with hits of falling strength: the most sensitive setting finds more of them.
    std::vector<std::int16_t> m(200 * 256);
    // The fixed seed and wrapping unsigned arithmetic give the same noise, from -128 to 127, on
    // each run.
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < m.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = static_cast<int>(seed >> 24) - 128;
        const std::size_t sinceHit = i % (15 * 256);
        const int hit = static_cast<int>(i / (15 * 256));
        const double envelope = sinceHit < 2000 ? (30000.0 / (1 + hit * hit)) * (1.0 - sinceHit / 2000.0) : 0.0;
        m[i] = static_cast<std::int16_t>(noise + ((i % 7) < 3 ? envelope : -envelope));
    }
    const LoopAudio loop{{m, m}, 44100};
    const auto strict = detectSlicePoints(loop, 0.0);
    const auto loose = detectSlicePoints(loop, 1.0);
    // Without this difference, a detector that ignored the sensitivity would pass the two checks
    // below.
    EXPECT_LT(strict.size(), loose.size());
    EXPECT_EQ(detectSlicePoints(loop, -4.0), strict);
    EXPECT_EQ(detectSlicePoints(loop, 9.0), loose);
}

} // namespace
} // namespace brovane::style_ops
