/*
 * Checks the sounds the synth generates for itself rather than reads from a file. The first test
 * fills a library and follows each zone's start, end and loop positions into the one sample buffer
 * they share, so an offset wrong by one sample shows at once. The second calls the drum synthesis
 * and the zone-adding step directly, on small inputs whose results can be worked out by hand.
 * Positions count samples from the buffer's beginning, and an end is one past the last sample.
 */
#include "plugins/synth/built_in_sounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace brovane::plugins::synth {
namespace {

TEST(BuiltInSounds, NineSoundsOverOneBufferWithTheDrumMachineLast)
{
    Library library;
    // A sound already in the library shows that the built-in ones are appended: 1 + 8 waves + 1
    // drum machine = 10, and wave p sits at index p + 1.
    library.sounds.push_back(LibrarySound{"From a file", 0, 0, {}, "/x.sf2"});
    addBuiltInSounds(library);
    ASSERT_EQ(library.sounds.size(), 10u);
    ASSERT_EQ(library.sampleData.size(), 1u);
    const SampleBuffer& buffer = *library.sampleData[0];
    const std::vector<std::string> names{"Synth Saw", "Synth Square", "Synth Sine",  "Synth Triangle",
                                         "Synth Pad", "Synth Bass",   "Synth Brass", "Synth Pluck"};
    for (std::size_t p = 0; p < names.size(); ++p) {
        const LibrarySound& sound = library.sounds[p + 1];
        EXPECT_EQ(sound.name, names[p]);
        EXPECT_EQ(sound.bank, 16128);
        EXPECT_EQ(sound.program, static_cast<int>(p));
        EXPECT_EQ(sound.source, "Brovane Synth (oscilator)");
        ASSERT_EQ(sound.zones.size(), 1u);
        const SoundZone& z = sound.zones[0];
        // A wave takes 2048 samples of one cycle plus a closing sample. Wave 3 thus starts at
        // 6147, ends at 8196 and loops back at 8195, just before its closing sample.
        EXPECT_EQ(z.start, static_cast<int>(p) * 2049);
        EXPECT_EQ(z.end, z.start + 2049);
        EXPECT_EQ(z.loopStart, z.start);
        EXPECT_EQ(z.loopEnd, z.start + 2048);
        EXPECT_TRUE(z.loop);
        EXPECT_EQ(z.sampleRate, 535809);
        EXPECT_EQ(z.samples, buffer.data());
        // Every cycle peaks at exactly 30000 and its closing sample repeats the first.
        const auto first = buffer.begin() + z.start;
        const auto [lo, hi] = std::minmax_element(first, first + 2048);
        // The peak may lie on the negative side, so the lowest sample is negated before the two
        // are compared.
        EXPECT_EQ(std::max<int>(-*lo, *hi), 30000) << names[p];
        EXPECT_EQ(buffer[static_cast<std::size_t>(z.start) + 2048], *first);
    }
    const SoundZone& pluck = library.sounds[8].zones[0];
    EXPECT_FLOAT_EQ(pluck.sustain, 0);
    EXPECT_FLOAT_EQ(pluck.decay, 0.6f);
    // The triangle is odd-harmonic: a quarter cycle in it sits at the peak.
    EXPECT_EQ(buffer[4 * 2049 - 2049 + 512], 30000);

    const LibrarySound& drum = library.sounds.back();
    EXPECT_EQ(drum.name, "Brovane Drum Machine");
    EXPECT_EQ(drum.bank, 128);
    EXPECT_EQ(drum.program, 125);
    EXPECT_EQ(drum.zones.size(), 26u);
    // Finds the first zone that covers exactly this one key, or gives null; a zone spanning
    // several keys would not match.
    auto zoneOf = [&](int key) -> const SoundZone* {
        for (const SoundZone& z : drum.zones) {
            if (z.keyLo == key && z.keyHi == key)
                return &z;
        }
        return nullptr;
    };
    ASSERT_TRUE(zoneOf(35) && zoneOf(36));
    // Keys 35 and 36 point at the same stretch of samples instead of holding two copies.
    EXPECT_EQ(zoneOf(35)->start, zoneOf(36)->start);
    EXPECT_EQ(zoneOf(35)->end, zoneOf(36)->end);
    EXPECT_NE(zoneOf(38)->start, zoneOf(35)->start);
    EXPECT_EQ(zoneOf(34), nullptr);
    for (int key = 78; key < 128; ++key)
        EXPECT_EQ(zoneOf(key), nullptr);
    EXPECT_EQ(zoneOf(35)->end - zoneOf(35)->start, 21600 + 1);
    for (const SoundZone& z : drum.zones) {
        EXPECT_EQ(z.rootKey, z.keyLo);
        EXPECT_EQ(z.samples, buffer.data());
        // The end is exclusive: end - 1 is the zero added after the drum, and end - 2 is the
        // drum's own last sample.
        EXPECT_EQ(buffer[static_cast<std::size_t>(z.end) - 1], 0);
        EXPECT_EQ(buffer[static_cast<std::size_t>(z.end) - 2], 0); // the fade ends at 0
        EXPECT_FALSE(z.loop);
    }
    EXPECT_EQ(static_cast<std::size_t>(drum.zones.back().end), buffer.size());

    // Building twice must give identical samples, so the noise in a drum cannot differ from run to
    // run.
    Library again;
    addBuiltInSounds(again);
    EXPECT_EQ(*again.sampleData[0], buffer);
}

TEST(BuiltInSounds, DrumsFadeOutOverTheirLastSamples)
{
    struct Case {
        int kind;
        float parameter;
        std::size_t length;
    };
    for (const Case& c : {Case{0, 0, 21600}, Case{2, 0, 3840}, Case{4, 82, 24000}, Case{5, 0, 67200}, Case{9, 18, 6720},
                          Case{10, 2500, 5760}}) {
        const std::vector<float> drum = synthesizeDrum(c.kind, c.parameter);
        ASSERT_EQ(drum.size(), c.length) << c.kind;
        EXPECT_EQ(drum.back(), 0.0f);
        // The comparison is by magnitude but the element keeps its sign, hence the abs wherever
        // the peak is used.
        const float peak =
            *std::max_element(drum.begin(), drum.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
        EXPECT_GT(std::abs(peak), 0.05f) << c.kind;
        // Sample k before the last is scaled by k / 240: the tail is much quieter than the body.
        float tail = 0;
        // These 24 samples carry factors from 0 to 23 / 240, about 0.096, which stays under the
        // 0.11 allowed below.
        for (std::size_t k = 0; k < 24; ++k)
            tail = std::max(tail, std::abs(drum[drum.size() - 1 - k]));
        EXPECT_LT(tail, std::abs(peak) * 0.11f) << c.kind;
    }

    SampleBuffer buffer{7};
    LibrarySound drum;
    // The sample already present moves the start to 1. Three drum samples and the closing zero
    // follow, so both keys get the zone from 1 to 5.
    addDrumZones(buffer, drum, {40, 41}, {0.5f, -1.0f, 0.25f});
    EXPECT_EQ(buffer, (SampleBuffer{7, 15000, -30000, 7500, 0}));
    ASSERT_EQ(drum.zones.size(), 2u);
    EXPECT_EQ(drum.zones[1].start, 1);
    EXPECT_EQ(drum.zones[1].end, 5);
    // A silent drum still takes its two samples and a closing zero: 5 + 3 = 8.
    addDrumZones(buffer, drum, {42}, {0.0f, 0.0f});
    EXPECT_EQ(buffer.size(), 8u);
}

} // namespace
} // namespace brovane::plugins::synth
