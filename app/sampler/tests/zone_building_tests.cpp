/*
 * Fixes the rules by which recorded stereo takes become mono 16-bit zones: which notes and
 * velocities a plan asks for, how a take is cut, faded, clamped and looped, and how finished zones
 * share out keys and velocities. Most tests build a take from numbers with `take` or a constant,
 * pass it through a plan's zoneFromTake and compare exact frames or lengths. The last two cover
 * the natural order of names and the listing of a folder's audio files, which relies on that
 * order.
 */
#include "app/sampler/tests/sampler_test_tones.h"
#include "app/sampler/zone_building.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

namespace brovane::sampler {
namespace {

// Stereo take: `lead` frames of `leadValue`, then a tone of `frames` frames, then silence.
std::vector<float> take(int lead, float leadValue, int frames, double hz = 440, double amplitude = 0.5,
                        int rate = 48000, int tail = 0)
{
    std::vector<float> out;
    for (int i = 0; i < lead; ++i) {
        // The sign flips on each frame, so a lead-in swings around zero; a value of 0 gives exact
        // digital silence.
        const float v = i % 2 == 0 ? leadValue : -leadValue;
        out.insert(out.end(), {v, v});
    }
    for (int i = 0; i < frames; ++i) {
        // The quarter-frame offset keeps the first frame of the tone off zero, which the check on
        // the first kept frame relies on.
        const float v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * (i + 0.25) / rate));
        out.insert(out.end(), {v, v});
    }
    // Two floats per frame, as the take is interleaved stereo.
    out.insert(out.end(), static_cast<std::size_t>(2 * tail), 0.0f);
    return out;
}

SamplingPlan plan(std::string name = "Korg", bool autoLoop = false)
{
    SamplingPlan p;
    p.name = std::move(name);
    p.autoLoop = autoLoop;
    p.sampleRate = 48000;
    return p;
}

TEST(ZoneBuilding, PlansListTheirNotesLayersAndFrames)
{
    SamplingPlan p = plan();
    // Bad values are brought into range: notes 130 and -5 become the whole span 0 to 127, step 0
    // counts as 1, and velocities 100, 100, 0, 200 become the sorted layers 1, 100, 127. That
    // makes 128 notes times 3 layers, 384 takes.
    p.lowNote = 130;
    p.highNote = -5;
    p.step = 0;
    p.velocities = {100, 100, 0, 200};
    EXPECT_EQ(p.notes().size(), 128u);
    EXPECT_EQ(p.notes().front(), 0);
    EXPECT_EQ(p.notes().back(), 127);
    EXPECT_EQ(p.velocityLayers(), (std::vector<int>{1, 100, 127}));
    EXPECT_EQ(p.takeCount(), 128 * 3);
    // Reversed limits are swapped, and the steps stop at the upper one: 36, 39, and not 42, which
    // lies past 40.
    p.lowNote = 40;
    p.highNote = 36;
    p.step = 3;
    EXPECT_EQ(p.notes(), (std::vector<int>{36, 39}));
    // A negative tail counts as none, so half a second at 48000 gives 24000 frames. A hold of 0
    // still counts as one frame, hence 1 + 12000 below.
    p.holdSeconds = 0.5;
    p.tailSeconds = -1;
    EXPECT_EQ(p.takeFrames(), 24000);
    p.holdSeconds = 0;
    p.tailSeconds = 0.25;
    EXPECT_EQ(p.takeFrames(), 1 + 12000);
}

TEST(ZoneBuilding, DigitalSilenceBeforeTheSoundIsCutButANoiseLeadInIsKept)
{
    const auto cut = plan().zoneFromTake(take(4800, 0.0f, 4800), 60, 100, 48000);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->frameCount(), 4800); // the tone ends the take
    EXPECT_NE(cut->frames()[0], 0);
    EXPECT_EQ(cut->name, "Korg_C4_v100");
    EXPECT_EQ(cut->rootKey, 60);
    EXPECT_EQ(cut->rootSource, "auto");
    EXPECT_FALSE(cut->loop);
    EXPECT_EQ(cut->loopEnd, cut->frameCount());

    // 1e-5 would round to 0 in 16 bits, yet the lead-in stays: only exact zeros are cut, so the
    // length is 4800 + 4800.
    const auto kept = plan().zoneFromTake(take(4800, 1e-5f, 4800), 61, 7, 48000);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->frameCount(), 9600);
    EXPECT_EQ(kept->name, "Korg_C#4_v7");
}

TEST(ZoneBuilding, TheTakeEndsTenMillisecondsAfterTheLastSound)
{
    const auto zone = plan().zoneFromTake(take(0, 0, 1000, 440, 0.5, 48000, 5000), 60, 100, 48000);
    ASSERT_TRUE(zone);
    // 480 frames are 10 ms at 48000; the other 4520 frames of silence are dropped.
    EXPECT_EQ(zone->frameCount(), 1000 + 480);
}

TEST(ZoneBuilding, ShortSilentAndMissingTakesGiveNoZone)
{
    // A constant value keeps every frame loud: the length is exactly what remains.
    const auto constant = [](int frames, float value) { return std::vector<float>(2 * frames, value); };
    // Three takes without a usable sound: no data, a single float that is only half a stereo
    // frame, and a constant level too quiet to count as sound.
    EXPECT_FALSE(plan().zoneFromTake({}, 60, 100, 10));
    EXPECT_FALSE(plan().zoneFromTake(std::vector<float>{0.5f}, 60, 100, 10));
    EXPECT_FALSE(plan().zoneFromTake(constant(4800, 0.0001f), 60, 100, 10));
    SamplingPlan slow = plan();
    slow.sampleRate = 50; // 0 frames of tail, no fade: the frame count is the take's
    // 64 frames is the shortest zone: 63 give none.
    EXPECT_FALSE(slow.zoneFromTake(constant(63, 0.5f), 60, 100, 10));
    const auto sixtyFour = slow.zoneFromTake(constant(64, 0.5f), 60, 100, 10);
    ASSERT_TRUE(sixtyFour);
    EXPECT_EQ(sixtyFour->frameCount(), 64);

    // At 48000 the last 16 frames fade by steps of 1/17, from 16/17 down to 1/17, so frame 47
    // still has full level: 0.5 * 32767 rounds to 16384. The last frame is about 964, not 0.
    const auto faded = plan().zoneFromTake(constant(64, 0.5f), 60, 100, 10);
    ASSERT_TRUE(faded);
    ASSERT_EQ(faded->frameCount(), 64);
    const auto& s = faded->frames();
    EXPECT_EQ(s[47], 16384);
    EXPECT_EQ(s[48], static_cast<std::int16_t>(std::round(0.5 * 16 / 17 * 32767)));
    EXPECT_EQ(s[63], static_cast<std::int16_t>(std::round(0.5 * 1 / 17 * 32767)));
}

TEST(ZoneBuilding, ValuesAreClampedAndNonFiniteOnesCountAsSilence)
{
    std::vector<float> values(2 * 2000, 0.25f);
    // The two channels are averaged after each value is made finite and clamped. NaN with 0.5
    // gives 0.25, which is 8192; the two infinities give 0 rather than a full-scale frame.
    values[0] = 1.5f;
    values[1] = 1.5f;
    values[2] = -1.0f;
    values[3] = -1.0f;
    values[4] = std::numeric_limits<float>::quiet_NaN();
    values[5] = 0.5f;
    values[6] = std::numeric_limits<float>::infinity();
    values[7] = -std::numeric_limits<float>::infinity();
    const auto zone = plan().zoneFromTake(values, 60, 100, 10);
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->frames()[0], 32767);
    // Full scale is symmetric: -1.0 becomes -32767, not -32768.
    EXPECT_EQ(zone->frames()[1], -32767);
    EXPECT_EQ(zone->frames()[2], 8192);
    EXPECT_EQ(zone->frames()[3], 0);
}

TEST(ZoneBuilding, OnlySustainedTakesLoop)
{
    const int rate = 48000;
    const auto organ = sineFrames(noteHz(57), rate * 2, rate, 12000);
    EXPECT_TRUE(isSustainedTake(organ, rate * 2, rate));
    // At 48000, 3 * 4800 frames are 0.3 s; a hold one frame shorter is too brief to judge as
    // sustained.
    EXPECT_FALSE(isSustainedTake(organ, 3 * 4800 - 1, rate));
    synth_engine::SampleFrames piano = organ;
    for (std::size_t i = 0; i < piano.size(); ++i) {
        // The level falls by e^-3 each second, to about a quarter of a percent after two seconds,
        // as a struck string would.
        piano[i] = static_cast<std::int16_t>(piano[i] * std::exp(-3.0 * static_cast<double>(i) / rate));
    }
    EXPECT_FALSE(isSustainedTake(piano, rate * 2, rate));
    EXPECT_FALSE(isSustainedTake(synth_engine::SampleFrames(rate, 0), rate, rate));

    const SamplingPlan looping = plan("Organ", true);
    const auto looped = looping.zoneFromTake(take(0, 0, rate * 2, noteHz(57), 0.4), 57, 100, rate * 2);
    ASSERT_TRUE(looped);
    EXPECT_TRUE(looped->loop);
    EXPECT_LT(looped->loopStart, looped->loopEnd);
    EXPECT_LE(looped->loopEnd, rate * 2);
    // The same take with a hold of 14000 frames, under the 14400 of the limit above, gets no loop
    // even though the plan asks for one.
    const auto briefHold = looping.zoneFromTake(take(0, 0, rate * 2, noteHz(57), 0.4), 57, 100, 14000);
    ASSERT_TRUE(briefHold);
    EXPECT_FALSE(briefHold->loop);
}

TEST(ZoneBuilding, SampledZonesSplitKeysAtRootsAndVelocitiesAtTheirLayers)
{
    std::vector<SamplerZone> zones;
    for (const int note : {36, 39, 42}) {
        // The louder layer comes first on purpose: the layout must go by the velocity the callback
        // returns, not by the order of the zones. The name carries that velocity.
        for (const int v : {100, 50}) {
            zones.push_back(zoneOf(sineFrames(noteHz(note), 1000, 48000, v * 100)));
            zones.back().rootKey = note;
            zones.back().name = std::to_string(v);
        }
    }
    layoutSampledZones(plan(), zones, [](const SamplerZone& z) { return std::stoi(z.name); });
    // Keys split midway between roots: for 39 between 36 and 42 the borders fall at 37.5 and 40.5,
    // giving 38 to 40. Layer 50 takes velocities 0 to 50 and layer 100 the rest.
    EXPECT_EQ(zones[2].lowKey, 38);
    EXPECT_EQ(zones[2].highKey, 40);
    EXPECT_EQ(std::make_pair(zones[3].lowVelocity, zones[3].highVelocity), std::make_pair(0, 50));
    EXPECT_EQ(std::make_pair(zones[2].lowVelocity, zones[2].highVelocity), std::make_pair(51, 127));
    // The outermost zones stretch to the ends of the keyboard, so no key is left without a sound.
    EXPECT_EQ(zones[0].lowKey, 0);
    EXPECT_EQ(zones[5].highKey, 127);

    std::vector<SamplerZone> single = {zoneOf(sineFrames(440, 100))};
    layoutSampledZones(plan(), single, [](const SamplerZone&) { return 100; });
    EXPECT_EQ(std::make_tuple(single[0].lowKey, single[0].highKey, single[0].lowVelocity, single[0].highVelocity),
              std::make_tuple(0, 127, 0, 127));
}

TEST(ZoneBuilding, NamesCompareNaturally)
{
    // Runs of digits compare by value, so 2 comes before 10 and 01 equals 1. The numbers of 23 and
    // 24 digits overflow 64 bits and must still compare rightly. Case and the folder part of a
    // path don't count.
    const std::tuple<const char*, const char*, int> cases[] = {
        {"Piano 2.wav", "piano 10.wav", -1},
        {"a01", "a1", 0},
        {"b", "a", 1},
        {"take", "take 1", -1},
        {"x99999999999999999999999", "x100000000000000000000000", -1},
        {"dir/z 3.wav", "other/z 03.wav", 0},
    };
    for (const auto& [a, b, order] : cases) {
        EXPECT_EQ(compareNatural(a, b), order) << a << " / " << b;
        // Swapped arguments must give the opposite sign, which a sort needs for a consistent
        // order.
        EXPECT_EQ(compareNatural(b, a), -order) << a << " / " << b;
    }
}

TEST(ZoneBuilding, AFoldersAudioFilesComeInNaturalOrderWithoutSubfolders)
{
    testing::ScratchFolder folder;
    for (const char* name : {"Piano 10.wav", "piano 2.WAV", "notes.txt", "Piano 1.flac"}) {
        // The content is no audio at all: files are chosen by their extension, in either case.
        std::ofstream(folder / name) << "x";
    }
    // A folder named like an audio file is neither listed nor entered.
    std::filesystem::create_directory(folder / "more.wav");
    std::ofstream(folder / "more.wav" / "Piano 0.wav") << "x";
    const auto files = audioFilesInFolder(folder.path());
    std::vector<std::string> names;
    for (const auto& file : files) {
        names.push_back(file.filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Piano 1.flac", "piano 2.WAV", "Piano 10.wav"}));
    // A folder that doesn't exist throws instead of passing for an empty one.
    EXPECT_THROW(audioFilesInFolder(folder / "absent"), std::filesystem::filesystem_error);
}

} // namespace
} // namespace brovane::sampler
