// Peers of the sampler: FluidSynth renders piano notes whose pitch the sampler must hear, and plays the SF2 the
// sampler saves, key by key; libgig's Korg reader reads the KMP and KSF files the import reads.
#include "app/sampler/import/tests/peer/fluid_peer.h"
#include "app/sampler/kmp_import.h"
#include "app/sampler/sample_tools.h"
#include "app/sampler/tests/sampler_test_tones.h"
#include "testing/audio_measures.h"
#include "testing/korg_multisample_fixtures.h"
#include "testing/scratch_folder.h"

#include <libgig/Korg.h>

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::sampler {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

// The pitch test asserts that this font exists, so on a machine without it that test fails instead
// of being skipped.
const fs::path generalMidiFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

std::vector<double> asDoubles(const std::vector<float>& x)
{
    return {x.begin(), x.end()};
}

// The piano of the General MIDI font (bank 0, program 0) holding `key`, as 16-bit frames at the render rate.
synth_engine::SampleFrames pianoNote(test::FluidPlayer& player, int key)
{
    const std::vector<float> left = player.play(key, 0.0, 1.5, 0, 0);
    synth_engine::SampleFrames frames;
    for (const float v : left) {
        // The render is doubled on its way to 16 bits, so 0.25 becomes 16384 and anything from
        // about 0.5 up is held at 32767. The clamp has to come before the cast, or a loud attack
        // would wrap to the opposite sign.
        frames.push_back(static_cast<std::int16_t>(std::clamp(std::lround(v * 32767.0 * 2.0), -32768L, 32767L)));
    }
    return frames;
}

TEST(SamplerPeers, PitchIsHeardInRenderedPianoNotes)
{
    ASSERT_TRUE(fs::exists(generalMidiFont));
    test::FluidPlayer player(generalMidiFont);
    ASSERT_TRUE(player.loaded());
    for (const int key : {43, 48, 55, 60, 67, 72}) {
        const synth_engine::SampleFrames frames = pianoNote(player, key);
        const auto pitch = detectPitch(frames, test::renderRate);
        ASSERT_TRUE(pitch) << key;
        // Pitch is counted in MIDI keys, so 0.15 allows 15 cents either way.
        EXPECT_NEAR(*pitch, key, 0.15) << key;
    }
}

TEST(SamplerPeers, FluidSynthPlaysEachKeyAtItsZonesPitch)
{
    SamplerMultisample m = SamplerMultisample::create("Peer");
    const int roots[] = {48, 60, 72};
    for (const int root : roots) {
        SamplerZone zone = zoneOf(sineFrames(noteHz(root), 48000, 48000, 12000));
        zone.rootKey = root;
        zone.loop = true;
        zone.loopStart = 0;
        zone.loopEnd = 48000; // whole periods of these notes are not exact: the peer hears the pitch regardless
        m.zones.push_back(zone);
    }
    // Index 1 is the zone with root 60, because the zones were pushed in the order of the roots.
    // Its 50 cents are the half key added to the expected notes of keys 60 and 66.
    m.zones[1].tuneCents = 50;
    autoLayoutZones(m.zones);
    bt::ScratchFolder folder;
    const fs::path file = folder / "peer.sf2";
    const std::vector<std::uint8_t> bytes = m.buildSoundFont();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the player opens the file.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    test::FluidPlayer player(file);
    ASSERT_TRUE(player.loaded());
    // Keys between and above the roots show which zone plays them. Key 66 lies midway between 60
    // and 72 and must go to the lower, detuned zone: 66.5 is expected, while the zone of root 72
    // would give 66, which is 50 cents off against a tolerance of 5.
    const std::tuple<int, double> cases[] = {{48, 48}, {50, 50}, {60, 60.5}, {66, 66.5}, {72, 72}, {80, 80}};
    for (const auto& [key, note] : cases) {
        const std::vector<float> heard = player.play(key, 0.2, 0.8, 0, 0);
        const double hz = bt::dominantFrequency(asDoubles(heard), test::renderRate);
        EXPECT_NEAR(bt::centsBetween(hz, noteHz(note)), 0.0, 5.0) << key;
    }
}

TEST(SamplerPeers, LibgigReadsTheSameKorgMultisample)
{
    bt::ScratchFolder folder;
    fs::create_directories(folder / "Strings");
    bt::KsfSpec a;
    a.name = "Strings A";
    a.frames = sineFrames(220, 4000, 44100);
    a.loopStart = 1000;
    // The copy keeps the frames and rate of the first sample, which is why one length serves both
    // in the check below. What differs is a start other than 0, so a loop start counted from the
    // beginning of the data would not pass for one counted from the start point.
    bt::KsfSpec b = a;
    b.name = "Strings B";
    b.start = 100;
    b.loopStart = 2500;
    bt::writeBytes(folder / "Strings" / "STR_A.KSF", bt::ksfBytes(a));
    bt::writeBytes(folder / "Strings" / "STR_B.KSF", bt::ksfBytes(b));
    // The fields are original key, fixed pitch, top key, tune and file name. A zone states just
    // its top key, so its lowest key follows from the zone before it.
    const std::vector<bt::KmpZoneSpec> zones = {{45, false, 47, -3, "STR_A.KSF"},
                                                {52, false, 59, 0, "SKIPPEDSAMPL"},
                                                {61, true, 62, 9, "STR_B.KSF"},
                                                {70, false, 127, 12, "STR_A.KSF"}};
    const fs::path path = folder / "Strings.KMP";
    bt::writeBytes(path, bt::kmpBytes("Strings", zones));
    const auto ours = formats::readStandaloneKmp(path);
    ASSERT_TRUE(ours);

    Korg::KMPInstrument theirs(path.string());
    // The loop below indexes our zones by libgig's region number, so unequal counts must end the
    // test here.
    ASSERT_EQ(theirs.GetRegionCount(), static_cast<int>(ours->zones.size()));
    for (int i = 0; i < theirs.GetRegionCount(); ++i) {
        SCOPED_TRACE(i);
        Korg::KMPRegion* region = theirs.GetRegion(i);
        const formats::StandaloneKmpZone& zone = ours->zones[static_cast<std::size_t>(i)];
        EXPECT_EQ(region->OriginalKey, zone.originalKey);
        EXPECT_EQ(region->TopKey, zone.topKey);
        EXPECT_EQ(region->Tune, zone.tune);
        EXPECT_EQ(region->Transpose, zone.fixedPitch); // both are bit 7 of the key byte
        // SKIPPEDSAMPL has no file in the folder, so there is nothing for libgig to open for that
        // zone.
        if (zone.sample) {
            Korg::KSFSample sample(zone.sample->path.string());
            EXPECT_EQ(static_cast<int>(sample.LoopStart - sample.Start), zone.sample->loopStart);
            EXPECT_EQ(static_cast<int>(sample.SampleRate), zone.sample->sampleRate);
            EXPECT_EQ(sample.BitDepth, 16);
            EXPECT_EQ(static_cast<int>(sample.SamplePoints), static_cast<int>(a.frames.size()));
        }
    }
    // The zone without a sample gives no range but still takes up its keys: the ranges go from
    // 0-47 straight to 60-62, since 60 is one above its top key 59, and keys 48 to 59 stay silent.
    const auto ranges = kmpZoneRanges(*ours);
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(std::make_pair(ranges[0].lowKey, ranges[0].highKey), std::make_pair(0, 47));
    EXPECT_EQ(std::make_pair(ranges[1].lowKey, ranges[1].highKey), std::make_pair(60, 62));
    EXPECT_EQ(std::make_pair(ranges[2].lowKey, ranges[2].highKey), std::make_pair(63, 127));
}

} // namespace
} // namespace brovane::sampler
