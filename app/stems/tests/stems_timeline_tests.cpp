// The stems timeline's arithmetic: the time text, pixels and frames, following the playhead, the grid and the lanes.
#include "app/stems/stems_timeline.h"

#include "app/devices/tests/audio_fakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brovane::stems {
namespace {

// The timeline's arithmetic is checked first as plain functions of numbers: time texts, the
// mapping between pixels and frames, the start that follows the playhead, and the grid step. The
// lanes are then checked through a real StemsPlayer whose tracks hold constant values, so the
// expected heights can be worked out by hand. Mute, solo and level are changed on the player
// between calls, and each laneColumn call sees the state left by the lines before it.
TEST(StemsTimeline, TimeTextCutsTheTenths)
{
    const std::vector<std::pair<double, std::string>> cases = {
        {75.36, "1:15.3"},   {5.0, "0:05.0"},
        {59.96, "0:59.9"},   {0.0, "0:00.0"},
        {600.05, "10:00.0"}, {3725.99, "62:05.9"},
        {-3.0, "0:00.0"},    {std::numeric_limits<double>::quiet_NaN(), "0:00.0"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(formatMinSecTenths(seconds), text) << seconds;
    EXPECT_EQ(formatGridLabel(1.0), "0:01");
    EXPECT_EQ(formatGridLabel(1.5), "0:01") << "a half-second grid labels two lines alike";
}

TEST(StemsTimeline, PixelsAndFrames)
{
    // The fields are the song's length in frames, the zoom and the first visible frame.
    const TimelineWindow whole{44100, 1.0, 0.0};
    EXPECT_EQ(whole.frameAtX(0, 800), 0);
    EXPECT_EQ(whole.frameAtX(400, 800), 22050);
    EXPECT_EQ(whole.frameAtX(800, 800), 44100) << "a tap at the end is the song's end";
    EXPECT_EQ(whole.frameAtX(900, 800), 44100);
    EXPECT_EQ(whole.frameAtX(-5, 800), 0);
    EXPECT_EQ(whole.frameAtX(10, 0), 0) << "a view of no width";
    // Zoom 4 shows 44100 / 4 = 11025 frames, so the last possible start is 44100 - 11025 = 33075.
    const TimelineWindow zoomed{44100, 4.0, 11025.0};
    EXPECT_DOUBLE_EQ(zoomed.visibleFrames(), 11025.0);
    EXPECT_DOUBLE_EQ(zoomed.maxStart(), 33075.0);
    // Half the width is 5512.5 frames past the start; 16537.5 rounds up to 16538.
    EXPECT_EQ(zoomed.frameAtX(400, 800), 11025 + 5513);
    EXPECT_DOUBLE_EQ(zoomed.x(22050.0, 800), 800.0);
    // A song of no frames must not lead to a division by zero in either direction.
    const TimelineWindow empty{0, 1.0, 0.0};
    EXPECT_EQ(empty.frameAtX(400, 800), 0);
    EXPECT_DOUBLE_EQ(empty.x(0.0, 800), 0.0);
}

TEST(StemsTimeline, TheWindowFollowsThePlayheadOnlyZoomedInAndPlaying)
{
    struct Case {
        double zoom;
        double start;
        bool playing;
        std::int64_t position;
        double expected;
    };
    // At zoom 4 the window holds 11025 frames, and 92 % of that is 10143. Position 10500 lies past
    // it, so the window moves to put the playhead a tenth of the way in: 10500 - 1102.5 = 9397.5.
    const std::vector<Case> cases = {
        {1.0, 0.0, true, 40000, 0.0},            // zoom 1: never follows
        {1.0, 500.0, false, 0, 0.0},             // and is clamped to 0
        {4.0, 0.0, true, 5000, 0.0},             // inside the window
        {4.0, 0.0, true, 10500, 10500 - 1102.5}, // past 92 %
        {4.0, 20000.0, true, 100, 0.0},          // before the window, clamped
        {4.0, 0.0, false, 40000, 0.0},           // paused: stays
        {4.0, 40000.0, false, 0, 33075.0},       // past maxStart: clamped
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(followedStart({44100, c.zoom, c.start}, c.playing, c.position), c.expected)
            << c.zoom << " " << c.start << " " << c.position;
}

TEST(StemsTimeline, GridAndLaneSizes)
{
    // Without the first flag the second has no effect.
    EXPECT_EQ(chordLaneHeight(false, true), 0);
    EXPECT_EQ(chordLaneHeight(true, false), 28);
    EXPECT_EQ(chordLaneHeight(true, true), 64);
    EXPECT_DOUBLE_EQ(gridStep(4.0, 800), 0.5);
    EXPECT_DOUBLE_EQ(gridStep(60.0, 800), 10.0);
    EXPECT_DOUBLE_EQ(gridStep(180.0, 800), 30.0);
    EXPECT_DOUBLE_EQ(gridStep(3600.0, 800), 120.0);
}

struct StemsLanes : ::testing::Test {
    // Declared before the player, which is handed it, so it is destroyed after the player.
    testing::ManualUiThread ui;
    std::unique_ptr<StemsPlayer> player;
    StemsLanes()
    {
        // Eight blocks of 256 frames: drawn 8 pixels wide at zoom 1, each column covers 256
        // frames. Tracks hold two floats a frame.
        const std::int64_t frames = 256 * 8;
        std::vector<StemTrack> tracks;
        for (auto [kind, value] :
             {std::pair{StemKind::vocals, 0.5f}, std::pair{StemKind::drums, 0.25f}, std::pair{StemKind::bass, 0.75f}})
            tracks.push_back(StemTrack::fromFloats(StemInfo{kind, "", stemFileName(kind), 0.1, false},
                                                   std::vector<float>(2 * frames, value), frames));
        player = std::make_unique<StemsPlayer>(44100, frames, std::move(tracks), ui);
    }
};

TEST_F(StemsLanes, StemsShareTheHeightAndVanishWhenNotHeard)
{
    const TimelineWindow window{256 * 8, 1.0, 0.0};
    // 0.5 + 0.25 + 0.75 is louder than full scale: the full height, shared in proportion, outward in player order.
    auto slices = laneColumn(*player, window, 8, 0, 100.0);
    // The sum is 1.5, so the heights are about 33.3, 16.7 and 50, with offsets 0, 33.3 and 50.
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_NEAR(slices[0].height, 100.0 * 0.5 / 1.5, 1e-4);
    EXPECT_NEAR(slices[1].offset, slices[0].height, 1e-9);
    EXPECT_NEAR(slices[2].offset + slices[2].height, 100.0, 1e-4);

    // Mute and a level of zero are two separate ways to drop out, one tried on each stem.
    player->stems()[2].muted = true;
    player->stems()[1].level = 0.0;
    slices = laneColumn(*player, window, 8, 0, 100.0);
    ASSERT_EQ(slices.size(), 1u);
    // The track is the index in the player, not in the slices, so it still names the stem when
    // others are left out.
    EXPECT_EQ(slices[0].track, 0u);
    EXPECT_NEAR(slices[0].height, 50.0, 1e-4) << "below full scale a stem keeps its own height";

    player->stems()[1].level = 1.0;
    player->stems()[1].solo = true;
    slices = laneColumn(*player, window, 8, 0, 100.0);
    ASSERT_EQ(slices.size(), 1u);
    EXPECT_EQ(slices[0].track, 1u) << "a solo silences the others";
    // Column 20 would start at frame 20 * 256 = 5120, beyond the 2048 the tracks have.
    EXPECT_TRUE(laneColumn(*player, {256 * 8, 1.0, 0.0}, 8, 20, 100.0).empty()) << "past the peaks: nothing";
}

} // namespace
} // namespace brovane::stems
