/*
 * Checks how the sampler's multisample turns into something playable: a SoundFont zone spec, a
 * bank with its one preset, and a sound source for the preview. The tests build zones from sine
 * tones, set ranges, gain and loops on them, convert, and compare the numbers that come out. A
 * source keeps the zones it was built on, so edits are finished before the conversion, except
 * where a later edit is the point of the test.
 */
#include "app/sampler/sampler_multisample.h"
#include "app/sampler/tests/sampler_test_tones.h"
#include "app/synth_engine/synth_zone.h"

#include <gtest/gtest.h>

namespace brovane::sampler {
namespace {

TEST(SamplerMultisample, StartsWithTheInstrumentDefaultsAndNoZones)
{
    const SamplerMultisample m = SamplerMultisample::create("Vex Sampler");
    EXPECT_EQ(m.name, "Vex Sampler");
    EXPECT_TRUE(m.zones.empty());
    EXPECT_DOUBLE_EQ(m.attackSeconds, 0.003);
    EXPECT_DOUBLE_EQ(m.releaseSeconds, 0.3);
    EXPECT_DOUBLE_EQ(m.cutoffHz, 20000.0);
}

// The first two rows of fields are what the zone and the multisample are given, the last two what
// must be written. Reversed ranges come out in order, a gain above 0 dB gives no attenuation, and
// a resonance of 2.0 is written as 2 x 0.707 = 1.414.
struct ZoneCase {
    const char* what;
    int lowKey, highKey, lowVelocity, highVelocity;
    double gainDb, cutoffHz, resonance;
    int keyLow, keyHigh, velocityLow, velocityHigh, attenuationCb;
    double writtenCutoff, writtenQ;
};

TEST(SamplerMultisample, ZonesAreWrittenWithOrderedRangesCentibelsAndFilter)
{
    // Attenuation is a rounded count of 0.04 dB steps: -24 dB gives 24 / 0.04 = 600, -0.03 dB is
    // 0.75 of a step and gives 1, -0.01 dB is 0.25 of a step and gives 0. A cutoff of 18999 Hz is
    // kept, one of 19000 Hz or 20000 Hz is written as 0.
    const ZoneCase cases[] = {
        {"reversed ranges", 72, 60, 100, 20, 0.0, 20000, 1.0, 60, 72, 20, 100, 0, 0, 0.707},
        {"positive gain", 0, 127, 0, 127, 3.0, 20000, 1.0, 0, 127, 0, 127, 0, 0, 0.707},
        // The generator's steps are 0.04 dB: 0.4 of a centibel, as banks are voiced.
        {"tiny cut", 0, 127, 0, 127, -0.01, 20000, 1.0, 0, 127, 0, 127, 0, 0, 0.707},
        {"slider bottom", 0, 127, 0, 127, -24.0, 20000, 1.0, 0, 127, 0, 127, 600, 0, 0.707},
        {"most of a step", 0, 127, 0, 127, -0.03, 20000, 1.0, 0, 127, 0, 127, 1, 0, 0.707},
        {"cutoff below the bound", 0, 127, 0, 127, 0, 18999, 2.0, 0, 127, 0, 127, 0, 18999, 1.414},
        {"cutoff at the bound", 0, 127, 0, 127, 0, 19000, 1.0, 0, 127, 0, 127, 0, 0, 0.707},
    };
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(c.what);
        SamplerMultisample m = SamplerMultisample::create("Vex Sampler");
        // Cutoff and resonance belong to the whole multisample, so they reach the spec through m
        // and not through the zone.
        m.cutoffHz = c.cutoffHz;
        m.resonance = c.resonance;
        SamplerZone zone = zoneOf(sineFrames(440, 512));
        zone.lowKey = c.lowKey;
        zone.highKey = c.highKey;
        zone.lowVelocity = c.lowVelocity;
        zone.highVelocity = c.highVelocity;
        zone.gainDb = c.gainDb;
        const synth_model::SoundFontZoneSpec spec = soundFontZoneOf(m, zone, 3);
        EXPECT_EQ(spec.keyLow, c.keyLow);
        EXPECT_EQ(spec.keyHigh, c.keyHigh);
        EXPECT_EQ(spec.velocityLow, c.velocityLow);
        EXPECT_EQ(spec.velocityHigh, c.velocityHigh);
        EXPECT_EQ(spec.attenuationCb, c.attenuationCb);
        EXPECT_DOUBLE_EQ(spec.cutoffHz, c.writtenCutoff);
        EXPECT_NEAR(spec.resonance, c.writtenQ, 1e-9);
        EXPECT_EQ(spec.sampleIndex, 3);
        EXPECT_FALSE(spec.hold.has_value());

        // The same zone once more by way of the whole bank, which must agree with the single spec
        // above.
        m.zones.push_back(zone);
        const auto bank = m.toSoundFontBank();
        ASSERT_EQ(bank->presets().size(), 1u);
        const synth_model::SoundFontPreset& preset = bank->presets()[0];
        EXPECT_EQ(preset.name, "Vex Sampler");
        EXPECT_EQ(preset.bank, 0);
        EXPECT_EQ(preset.program, 0);
        ASSERT_EQ(preset.zones.size(), 1u);
        EXPECT_EQ(preset.zones[0].keyLow, c.keyLow);
        EXPECT_EQ(preset.zones[0].keyHigh, c.keyHigh);
        EXPECT_EQ(preset.zones[0].velocityLow, c.velocityLow);
        EXPECT_EQ(preset.zones[0].velocityHigh, c.velocityHigh);
        // Back in decibels a step is 0.4 / 10 = 0.04 dB, so 600 steps read as 24 dB.
        EXPECT_NEAR(preset.zones[0].attenuationDb, c.attenuationCb * 0.4 / 10.0, 1e-6);
    }
}

TEST(SamplerMultisample, SamplesGoInZoneOrderAndOnlyLoopedZonesKeepTheirPoints)
{
    SamplerMultisample m = SamplerMultisample::create("Two");
    SamplerZone looped = zoneOf(sineFrames(220, 4000));
    looped.loop = true;
    looped.loopStart = 1000;
    looped.loopEnd = 3000;
    looped.rootKey = 57;
    SamplerZone plain = zoneOf(sineFrames(440, 2000), 44100);
    plain.loopStart = 100;
    plain.loopEnd = 200;
    plain.rootKey = 69;
    m.zones = {looped, plain};
    const auto bank = m.toSoundFontBank();
    const auto& zones = bank->presets().at(0).zones;
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0].rootKey, 57);
    // Lengths and loop points are measured from the zone's own start, so the test does not depend
    // on where the bank puts each zone's frames.
    EXPECT_EQ(zones[0].end - zones[0].start, 4000);
    EXPECT_TRUE(zones[0].loopOn);
    EXPECT_EQ(zones[0].loopStart - zones[0].start, 1000);
    EXPECT_EQ(zones[0].loopEnd - zones[0].start, 3000);
    EXPECT_EQ(zones[1].rootKey, 69);
    EXPECT_EQ(zones[1].sampleRate, 44100);
    EXPECT_EQ(zones[1].end - zones[1].start, 2000);
    EXPECT_FALSE(zones[1].loopOn);
    // With the loop off, the points 100 and 200 left on the zone must not reach the bank.
    EXPECT_NE(zones[1].loopStart - zones[1].start, 100);
    EXPECT_NE(zones[1].loopEnd - zones[1].start, 200);
}

TEST(MultisampleSoundSource, PlaysTheRealSamplesOfTheZonesItWasBuiltOn)
{
    SamplerMultisample m = SamplerMultisample::create("Preview");
    m.releaseSeconds = 1.5;
    SamplerZone low = zoneOf(sineFrames(220, 3000));
    low.lowKey = 0;
    low.highKey = 59;
    low.rootKey = 57;
    low.loop = true;
    low.loopStart = 500;
    low.loopEnd = 9000; // past the sample, as after a trim
    SamplerZone high = zoneOf(sineFrames(880, 1500));
    high.lowKey = 60;
    high.highKey = 127;
    high.rootKey = 81;
    high.gainDb = -6;
    m.zones = {low, high};
    const auto source = MultisampleSoundSource::create(m);
    // Holds on to the frames from before the edits below, to compare with what the source plays.
    const auto lowFrames = m.zones[0].samples;

    // Later edits of the page's zones reach the synth only through a new source.
    m.zones[0].setFrames(synth_engine::SampleFrames(10, 0));
    m.zones.erase(m.zones.begin() + 1);

    // Key 40 lies in 0..59 and key 90 in 60..127, so each lookup must give exactly one zone.
    const synth_engine::ZoneList lowZones = source->zonesFor(0, 0, 0, 40, 100, false);
    ASSERT_EQ(lowZones.size(), 1u);
    EXPECT_EQ(lowZones[0]->sampleData, lowFrames);
    EXPECT_EQ(lowZones[0]->start, 0);
    EXPECT_EQ(lowZones[0]->end, 3000);
    EXPECT_TRUE(lowZones[0]->loopOn);
    EXPECT_EQ(lowZones[0]->loopStart, 500);
    // The loop end of 9000 is cut back to the sample's 3000 frames.
    EXPECT_EQ(lowZones[0]->loopEnd, 3000);
    EXPECT_EQ(lowZones[0]->rootKey, 57);
    EXPECT_NEAR(lowZones[0]->release, 1.5, 0.05);
    EXPECT_TRUE(lowZones[0]->playable());

    const synth_engine::ZoneList highZones = source->zonesFor(0, 0, 0, 90, 100, false);
    ASSERT_EQ(highZones.size(), 1u);
    EXPECT_EQ(highZones[0]->end, 1500);
    EXPECT_FALSE(highZones[0]->loopOn);
    // Without a loop the points span the whole sample, here 0 to 1500.
    EXPECT_EQ(highZones[0]->loopStart, 0);
    EXPECT_EQ(highZones[0]->loopEnd, 1500);
    // Frame 100 counts from the high zone's own first frame, not from behind the low zone's 3000
    // frames.
    EXPECT_EQ(highZones[0]->sampleData[100], sineFrames(880, 1500)[100]);
    EXPECT_LT(highZones[0]->gain, lowZones[0]->gain);
}

} // namespace
} // namespace brovane::sampler
