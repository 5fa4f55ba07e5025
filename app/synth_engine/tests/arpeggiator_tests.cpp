#include "app/synth_engine/synth_zone.h"
#include "app/synth_engine/tests/synth_engine_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace brovane::synth_engine {
namespace {

// Every key's zone plays a constant level of 100 per key number, so the level of the rendered audio names the key
// that sounded. `arp` is the zones' mode; `layered` adds a plain zone of level 1000 to each key.
struct ArpRig {
    test::EngineRig rig;
    std::string rate = "1/16";
    int octaves = 1;

    explicit ArpRig(std::string mode, bool layered = false)
    {
        rig.source->answer = [this, mode, layered](int, int, int, int note, int, bool) {
            SynthZone z = test::levelZone(static_cast<std::int16_t>(100 * note));
            z.release = 0.001;
            z.arpMode = mode;
            z.arpRate = rate;
            z.arpOctaves = octaves;
            ZoneList zones{test::share(z)};
            if (layered) {
                SynthZone plain = test::levelZone(1000);
                plain.release = 0.001;
                zones.push_back(test::share(plain));
            }
            return zones;
        };
    }
    void press(std::initializer_list<int> keys)
    {
        for (int key : keys)
            rig.play({0x90, static_cast<std::uint8_t>(key), 127});
    }
};

// The level of one key of 100 per key number on the left, through the default gains and centre pan.
double keyUnit()
{
    return 100 * 0.7 * (100.0 / 127) * std::cos(std::numbers::pi / 4) * 32767 / 32768;
}

struct Onset {
    std::size_t frame;
    int key;
};

// Each sound that starts out of silence, with the key its level names.
std::vector<Onset> onsets(const std::vector<double>& left, double base = 0)
{
    std::vector<Onset> out;
    bool quiet = true;
    for (std::size_t j = 0; j < left.size(); ++j) {
        const double level = left[j] - base;
        if (quiet && level > 100) {
            out.push_back({j, static_cast<int>(std::lround(level / keyUnit()))});
            quiet = false;
        }
        else if (level < 20) {
            quiet = true;
        }
    }
    return out;
}

std::vector<int> keysOf(const std::vector<Onset>& o)
{
    std::vector<int> keys;
    for (const auto& x : o)
        keys.push_back(x.key);
    return keys;
}

TEST(Arpeggiator, SequencesOfTheHeldKeys)
{
    struct Case {
        const char* mode;
        int octaves;
        std::vector<int> held;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"updown", 1, {60, 64}, {60, 64, 60, 64, 60, 64}},
        {"updown", 1, {67, 60, 64}, {60, 64, 67, 64, 60, 64, 67, 64}},
        {"down", 2, {60, 64, 67}, {67, 64, 60, 55, 52, 48, 67, 64}},
        {"up", 1, {64, 60}, {60, 64, 60, 64}},
        {"order", 1, {64, 60, 67}, {64, 60, 67, 64}},
        {"sideways", 1, {64, 60}, {60, 64, 60}}, // an unknown mode plays "up"
    };
    for (const auto& c : cases) {
        ArpRig arp(c.mode);
        arp.octaves = c.octaves;
        for (int key : c.held)
            arp.press({key});
        // 1/16 at 120: a step every 125 ms, so 6000 frames; the keys of the steps played in the time.
        const auto out = arp.rig.render(6000 * c.expected.size() - 1000);
        EXPECT_EQ(keysOf(onsets(out.left)), c.expected) << c.mode;
    }
}

TEST(Arpeggiator, ChordAndRandomModes)
{
    ArpRig chord("chord");
    chord.press({60, 64, 67});
    const auto together = chord.rig.render(6000 * 2);
    const auto steps = onsets(together.left);
    ASSERT_EQ(steps.size(), 2U);
    EXPECT_EQ(steps[0].key, 60 + 64 + 67); // the three at once
    EXPECT_EQ(steps[1].frame, 6144U);

    ArpRig random("random");
    random.press({60, 64, 67});
    const auto keys = keysOf(onsets(random.rig.render(6000 * 12).left));
    ASSERT_GE(keys.size(), 10U);
    for (int key : keys)
        EXPECT_TRUE(key == 60 || key == 64 || key == 67) << key;
    EXPECT_GT(std::count(keys.begin(), keys.end(), 60), 0);
    EXPECT_LT(std::count(keys.begin(), keys.end(), 60), static_cast<long>(keys.size()));
}

TEST(Arpeggiator, OctaveCopiesBeyondTheKeyRangeAreSilentSteps)
{
    ArpRig arp("up");
    arp.octaves = 2;
    arp.press({120}); // its copy would be key 132
    const auto steps = onsets(arp.rig.render(6000 * 4).left);
    ASSERT_EQ(steps.size(), 2U);
    EXPECT_EQ(steps[0].key, 120);
    EXPECT_EQ(steps[0].frame, 0U);
    EXPECT_EQ(steps[1].key, 120);
    EXPECT_EQ(steps[1].frame, 512U * 24); // two steps later: 12000 frames, at the block that reaches them
}

TEST(Arpeggiator, StepsStartAtBlockStartsAndCarryTheExcess)
{
    struct Case {
        const char* rate;
        double bpm;
        double stepFrames;
    };
    // "bpm" 20 counts as 30: a "1/16" step lasts 0.5 s. "1/32" at 300: 25 ms, about 2.3 blocks.
    for (const Case c : {Case{"1/16", 20, 24000}, Case{"1/32", 300, 1200}}) {
        ArpRig arp("up");
        arp.rate = c.rate;
        arp.rig.engine.effects.bpm = c.bpm;
        arp.press({60});
        const auto steps = onsets(arp.rig.render(static_cast<std::size_t>(c.stepFrames * 4.5)).left);
        ASSERT_EQ(steps.size(), 5U) << c.rate;
        for (std::size_t k = 0; k < steps.size(); ++k)
            EXPECT_EQ(steps[k].frame, 512 * static_cast<std::size_t>(std::ceil(k * c.stepFrames / 512))) << c.rate;
    }
}

TEST(Arpeggiator, TheFirstKeyStepsInTheVeryNextBlock)
{
    ArpRig arp("up");
    arp.rate = "1/4";
    arp.rig.engine.effects.bpm = 30; // 2 s steps
    arp.rig.render(512 * 3);
    arp.press({60});
    const auto out = arp.rig.render(512);
    const auto steps = onsets(out.left);
    ASSERT_EQ(steps.size(), 1U);
    EXPECT_EQ(steps[0].frame, 0U);

    // Releasing the last key stops new steps; the sounding one finishes its gate of 1.2 s.
    arp.rig.play({0x80, 60, 0});
    const auto after = arp.rig.render(48000 * 3);
    EXPECT_GT(testing::peakLevel(after.left, 0, 512), 1000);
    EXPECT_EQ(testing::peakLevel(after.left, 60000), 0);
}

TEST(Arpeggiator, APlainZoneLayeredWithItSoundsOnTheKeyPress)
{
    ArpRig arp("up", true);
    arp.press({60});
    ASSERT_EQ(arp.rig.engine.voices.size(), 1U); // the plain zone, started by the key itself
    EXPECT_EQ(arp.rig.engine.voices[0].zone->arpMode, "off");
    const auto out = arp.rig.render(6000 * 3);
    const double plain = 10 * keyUnit();
    EXPECT_NEAR(out.left[0], plain + 60 * keyUnit(), 2);
    EXPECT_NEAR(out.left[5000], plain, 2); // between steps only the plain zone sounds
    EXPECT_EQ(keysOf(onsets(out.left, plain)), (std::vector<int>{60, 60, 60}));
}

} // namespace
} // namespace brovane::synth_engine
