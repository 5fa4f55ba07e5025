/*
 * Drives the automatic buffer controller tick by tick and checks the target size it picks in
 * frames. Each update takes the gap since the last tick in microseconds and whether an underrun
 * happened, and returns the new target. The heavy screen flag decides whether the controller works
 * in category 1, with the larger cap, or in category 0 for live play. Measured stalls are kept in
 * process-wide figures that seed the next controller, so the fixture clears them, the save
 * callback and the flag around each test.
 */
#include "app/devices/auto_buffer.h"
#include "app/shell/heavy_screen.h"

#include <gtest/gtest.h>

#include <vector>

namespace brovane::devices {
namespace {

struct AutoBuffer : ::testing::Test {
    int saves = 0;
    void SetUp() override
    {
        measuredStallsMs() = {0.0, 0.0};
        // The callback counts saves in this fixture, so TearDown must remove it before the fixture
        // is destroyed.
        setMeasuredStallsSaveCallback([this] { ++saves; });
        shell::setHeavyScreenOpen(false);
    }
    void TearDown() override
    {
        setMeasuredStallsSaveCallback(nullptr);
        shell::setHeavyScreenOpen(false);
        measuredStallsMs() = {0.0, 0.0};
    }
    // The output's own figures: floor and light cap 192, cap a quarter second at most 32256.
    static AutoBufferController make(int rate, int heavyCap, bool ignoreHeavy = false)
    {
        // A quarter second is 12000 frames at 48000 Hz. At 192000 Hz it would be 48000, so the
        // limit of 32256 applies.
        return AutoBufferController(std::min(rate / 4, 32256), 192, ignoreHeavy, heavyCap, 192, rate);
    }
    // Feeds gaps (µs); each is one tick.
    static int feed(AutoBufferController& c, const std::vector<std::int64_t>& gaps)
    {
        // With no gaps the current target is returned unchanged. The false passed to update means
        // no underrun.
        int target = c.target();
        for (auto gap : gaps)
            target = c.update(gap, false);
        return target;
    }
    static std::vector<std::int64_t> ticks(int count, std::int64_t gap = 1000)
    {
        return std::vector<std::int64_t>(static_cast<std::size_t>(count), gap);
    }
};

TEST_F(AutoBuffer, CapFloorAndFramesForStall)
{
    EXPECT_EQ(make(48000, 2880).cap(), 12000);
    EXPECT_EQ(make(192000, 11520).cap(), 32256);
    EXPECT_EQ(make(48000, 2880).floorFrames(), 192);
    // A floor source below 128 is raised, and any floor goes up to a multiple of 64.
    EXPECT_EQ(AutoBufferController(12000, 100, false, 2880, 192, 48000).floorFrames(), 128);
    // 200 lies between 192 and 256 and is rounded up, not to the nearest multiple.
    EXPECT_EQ(AutoBufferController(12000, 200, false, 2880, 192, 48000).floorFrames(), 256);

    const auto c = make(48000, 12000);
    struct Case {
        std::int64_t us;
        int frames;
    };
    // The positive rows fit the stall in frames times 1.2, plus 64, rounded up to a multiple of
    // 64: 10,000 µs is 480 frames, then 576, then 640. Zero and negative stalls give the floor of
    // 192. A 1000 µs stall gives 128, below that floor, so this method does not apply the floor to
    // its result.
    for (const Case& k : std::vector<Case>{{100'000, 5824}, {0, 192}, {-5, 192}, {1000, 128}, {10'000, 640}})
        EXPECT_EQ(c.framesForStall(k.us), k.frames) << k.us;
}

TEST_F(AutoBuffer, GapSequencesDecideTheHeavyTarget)
{
    shell::setHeavyScreenOpen(true);
    struct Case {
        const char* what;
        std::vector<std::int64_t> gaps;
        int target;
    };
    // A stall counts once a second one of similar length confirms it, and the shorter of the two
    // sets the size: 98 ms gives 5760, where 100 ms gives 5824. Gaps of 300 ms are ignored, while
    // 250 ms still counts and would need more than the cap, so the target stops at 12000.
    const std::vector<Case> cases{
        {"quiet ticks", ticks(50), 192},
        {"one long stall alone", {1000, 100'000, 1000}, 192},
        {"a second stall of similar length", {1000, 100'000, 1000, 98'000, 1000}, 5760},
        {"two equal stalls", {100'000, 100'000}, 5824},
        {"300 ms counts as no stall", {300'000, 300'000, 1000}, 192},
        {"negative gaps count as no stall", {-50'000, -50'000}, 192},
        {"just within 250 ms", {250'000, 250'000}, 12000},
    };
    for (const Case& k : cases) {
        // Stalls confirmed in one case are stored and would seed the next controller, so they are
        // cleared each time.
        measuredStallsMs() = {0.0, 0.0};
        auto c = make(48000, 12000);
        EXPECT_EQ(feed(c, k.gaps), k.target) << k.what;
        EXPECT_EQ(c.category(), 1) << k.what;
    }
}

TEST_F(AutoBuffer, LivePlayStaysAtTheLightCap)
{
    auto c = make(48000, 12000);
    // The floor and the light cap are both 192, so even repeated long stalls leave the target no
    // room to grow.
    EXPECT_EQ(feed(c, {100'000, 100'000, 200'000}), 192);
    EXPECT_EQ(c.category(), 0);
}

TEST_F(AutoBuffer, ClosingAHeavyScreenWaitsHalfASecondThenFollowsLivePlay)
{
    shell::setHeavyScreenOpen(true);
    auto c = make(48000, 12000);
    feed(c, {100'000, 100'000});
    ASSERT_EQ(c.target(), 5824);
    shell::setHeavyScreenOpen(false);
    // 499 ticks of 1 ms stay just inside the half second; the single update below is the 500th and
    // switches both category and target.
    feed(c, ticks(499));
    EXPECT_EQ(c.category(), 1);
    EXPECT_EQ(c.target(), 5824);
    EXPECT_EQ(c.update(1000, false), 192);
    EXPECT_EQ(c.category(), 0);
}

TEST_F(AutoBuffer, TargetFallsSlowlyOnceTheStallsAgeOut)
{
    shell::setHeavyScreenOpen(true);
    auto c = make(48000, 12000);
    feed(c, {100'000, 100'000});
    ASSERT_EQ(c.target(), 5824);
    // 60 s in the category forget the stalls; then the target steps down, at least 64 frames a second.
    std::vector<int> perSecond;
    // Each round feeds 1000 ticks of 1 ms, so perSecond[55] is the target after 56 seconds.
    for (int second = 0; second < 80; ++second) {
        feed(c, ticks(1000));
        perSecond.push_back(c.target());
    }
    EXPECT_EQ(perSecond[55], 5824) << "still remembered within the minute";
    // Going from 5824 to 192 is 5632 frames, which would take 88 seconds at 64 a second. Arriving
    // within 80 seconds, most of them still at 5824, means many steps are larger.
    EXPECT_EQ(perSecond.back(), 192);
    for (std::size_t i = 1; i < perSecond.size(); ++i) {
        const int drop = perSecond[i - 1] - perSecond[i];
        EXPECT_GE(drop, 0);
        // The last step may be shorter than 64 because it ends at the floor, so it is left out of
        // the check.
        if (drop > 0 && perSecond[i] > 192) {
            EXPECT_GE(drop, 64) << "second " << i;
        }
    }
}

TEST_F(AutoBuffer, UnderrunsBumpByAStepUpToTwiceTheFloor)
{
    shell::setHeavyScreenOpen(true);
    auto c = make(48000, 12000);
    std::vector<int> targets;
    for (int i = 0; i < 4; ++i)
        targets.push_back(c.update(1000, true));
    // From 192 each underrun adds 64 until 384, twice the floor, where the fourth one changes
    // nothing.
    EXPECT_EQ(targets, (std::vector<int>{256, 320, 384, 384}));
}

TEST_F(AutoBuffer, StallsAreStoredAndSeedTheNextOutput)
{
    shell::setHeavyScreenOpen(true);
    {
        auto c = make(48000, 12000);
        feed(c, {100'000, 100'000});
    }
    EXPECT_DOUBLE_EQ(measuredStallsMs()[1], 100.0);
    EXPECT_DOUBLE_EQ(measuredStallsMs()[0], 0.0);
    EXPECT_EQ(saves, 1);
    // A change under 2 ms is not worth a save.
    {
        auto c = make(48000, 12000);
        // 101 ms is 1 ms away from the stored 100, so the save count stays at 1.
        feed(c, {101'000, 101'000});
    }
    EXPECT_EQ(saves, 1);
    auto next = make(48000, 12000);
    // Before any gap is fed the target is already the size for a 100 ms stall, taken from the
    // stored figure.
    EXPECT_EQ(next.target(), 5824);
}

TEST_F(AutoBuffer, IgnoringHeavyScreensKeepsLivePlayAndStoresNothing)
{
    shell::setHeavyScreenOpen(true);
    auto c = make(48000, 12000, true);
    // With the third constructor argument true, the open heavy screen is disregarded: two equal
    // stalls that would otherwise be stored leave both slots at 0.
    feed(c, {100'000, 100'000});
    feed(c, ticks(10'001));
    EXPECT_EQ(c.category(), 0);
    EXPECT_EQ(measuredStallsMs()[0], 0.0);
    EXPECT_EQ(measuredStallsMs()[1], 0.0);
    EXPECT_EQ(saves, 0);
}

} // namespace
} // namespace brovane::devices
