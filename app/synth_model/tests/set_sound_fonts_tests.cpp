// Banks built from a set written byte by byte: a multisampled Sound's keys merged into runs, a stereo pair as two
// runs, a Drum Kit's keys in four velocity bands, each sample stored once, and nothing written when no Sound gives
// a zone. The written bank is read back by our reader.
#include "app/synth_model/set_sound_fonts.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/sound_font_file_name.h"
#include "platform/temporary_folders.h"

#include "testing/set_sound_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace brovane::synth_model {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using bt::fixtureId;
using bt::FixtureResources;
using bt::Layer;
using bt::linearSample;
using bt::ResourceLayout;
using bt::SetFixture;

const bt::Id8 pianoMs = fixtureId(0x05, 0x31, 0x200);
const bt::Id8 padMs = fixtureId(0x05, 0x31, 0x201);
const bt::Id8 kickDrum = fixtureId(0x05, 0x31, 0x100);

// A flat copy of the zone fields these tests compare, so that whole lists can be checked with one
// ==. Fields left out, such as loop, release and attenuation, need checks of their own.
struct Zone {
    // The expected lists fill these by position: {60, 127, 0, 127, 1, 57, 0} is keys 60-127,
    // velocities 0-127, sample 1, root 57, pan in the middle.
    int keyLow, keyHigh, velocityLow, velocityHigh, sampleIndex, rootKey;
    double pan;
    friend bool operator==(const Zone&, const Zone&) = default;
};

// Keeps the order of the zones, so a comparison with an expected list also fixes the order in
// which the builder gives them.
std::vector<Zone> zonesOf(const SoundFontPresetSpec& preset)
{
    std::vector<Zone> out;
    for (const auto& z : preset.zones) {
        out.push_back({z.keyLow, z.keyHigh, z.velocityLow, z.velocityHigh, z.sampleIndex, z.rootKey, z.pan});
    }
    return out;
}

class SetSoundFonts : public ::testing::Test {
  protected:
    // GoogleTest makes a new fixture object for every test, so each test starts with a folder of
    // its own and an empty library.
    platform::OwnTemporaryFolder folder{"brovane-setsf2-", fs::temp_directory_path()};
    // Only the name of the library folder is set; the folder is not made here, which leaves that
    // to the build that writes into it.
    void SetUp() override { ::setenv("BROVANE_SYNTH_LIBRARY", (folder.path() / "Synth Library").c_str(), 1); }
    void TearDown() override { ::unsetenv("BROVANE_SYNTH_LIBRARY"); }
};

TEST_F(SetSoundFonts, MultisampledSoundsMergeKeysAndShareTheirSamples)
{
    SetFixture f{bt::sampleFixtureResources(ResourceLayout::Pa4X),
                 {{"Piano", 9, 0, {pianoMs}}, {"Pad", 9, 1, {padMs}}}};
    const auto index = f.build();
    int yields = 0;
    // Works out presets and samples in memory and writes no file. std::nullopt asks for every user
    // Sound of the index.
    const auto content = setSoundFontContent(index, std::nullopt, [&yields] { ++yields; });
    EXPECT_EQ(yields, 1);
    ASSERT_EQ(content.presets.size(), 2u);
    // The shared sample of both multisamples is stored once.
    ASSERT_EQ(content.samples.size(), 2u);
    // Samples are numbered as they are first met: Piano calls 0 and then 1, and Pad finds its
    // sample already stored as 1.
    EXPECT_EQ(content.samples[1], f.resources.samples[1].audio);
    const auto& piano = content.presets[0];
    EXPECT_EQ(piano.name, "Piano");
    // The first entry of the address map is Piano, and the presets follow the map's order, so
    // presets[0] has to carry this address.
    const auto address = formats::userSoundAddress(*index->userSoundsByAddress().begin()->second);
    ASSERT_TRUE(address);
    EXPECT_EQ(piano.bank, address->msb * 128 + address->lsb);
    EXPECT_EQ(piano.program, address->program);
    // All 128 keys come down to two runs, split where the sample changes between keys 59 and 60.
    // Each run has the root of its own sample, 60 and 57.
    EXPECT_EQ(zonesOf(piano), (std::vector<Zone>{{0, 59, 0, 127, 0, 60, 0}, {60, 127, 0, 127, 1, 57, 0}}));
    // The Pad's keys above 80 call a factory sample: no zone there.
    EXPECT_EQ(zonesOf(content.presets[1]), (std::vector<Zone>{{0, 80, 0, 127, 1, 57, 0}}));
    for (const auto& z : piano.zones) {
        EXPECT_FALSE(z.loopOn);
        // Holds when the release is a whole number of milliseconds: rounding such a value to
        // milliseconds gives it back unchanged.
        EXPECT_DOUBLE_EQ(z.release, std::round(z.release * 1000) / 1000);
    }

    // Only the Sounds asked for.
    const auto onlyPad =
        setSoundFontContent(index, std::vector{*std::next(index->userSoundsByAddress().begin())->second});
    ASSERT_EQ(onlyPad.presets.size(), 1u);
    EXPECT_EQ(onlyPad.presets[0].name, "Pad");
    // Pad plays the A3 sample alone, so the piano's C4 sample must not be carried along.
    EXPECT_EQ(onlyPad.samples.size(), 1u);
}

TEST_F(SetSoundFonts, AStereoPairStaysTwoRunsAndADrumKitGetsFourBandsPerKey)
{
    FixtureResources r;
    r.samples = {linearSample("L", 20, 100, 0), linearSample("R", 21, 100, 1)};
    const bt::Id8 left = fixtureId(0x05, 0x31, 0x210), right = fixtureId(0x05, 0x31, 0x211);
    // Each multisample has one range that gives the sample number, the top key and the root: {1,
    // 127, 60} plays sample 1 up to key 127 with root 60.
    r.multisamples = {{"L", left, {{0, 127, 60}}}, {"R", right, {{1, 127, 60}}}};
    SetFixture pair{r, {{"Pair", 9, 0, {left, right}}}};
    pair.pcmBanks = {0};
    const auto stereo = setSoundFontContent(pair.build());
    ASSERT_EQ(stereo.presets.size(), 1u);
    // The two runs cover the same keys and velocities and differ in sample and pan, so merging
    // neighbours must not join them.
    EXPECT_EQ(zonesOf(stereo.presets[0]), (std::vector<Zone>{{0, 127, 0, 127, 0, 60, -1}, {0, 127, 0, 127, 1, 60, 1}}));

    std::vector<std::vector<Layer>> keys(128);
    keys[36] = {{127, kickDrum, 48, 0, 0}};
    // The same sample as key 36 on the key beside it. Unlike the piano's keys these two cannot
    // become one run, because each has its own key as root.
    keys[37] = {{127, kickDrum, 48, 0, 0}};
    SetFixture kit{bt::sampleFixtureResources(ResourceLayout::Pa4X), {}};
    kit.drumKits = {{0, bt::drumKitData(keys)}};
    const auto drums = setSoundFontContent(kit.build());
    ASSERT_EQ(drums.presets.size(), 1u);
    std::vector<Zone> expected;
    // The band is the outer loop: both keys at velocities 0-31 come first, then both at 32-63,
    // which makes eight zones in all.
    for (const auto& [low, high] : {std::pair{0, 31}, {32, 63}, {64, 95}, {96, 127}}) {
        expected.push_back({36, 36, low, high, 0, 36, 0});
        expected.push_back({37, 37, low, high, 0, 37, 0});
    }
    EXPECT_EQ(zonesOf(drums.presets[0]), expected);
    EXPECT_EQ(drums.samples.size(), 1u);
}

TEST_F(SetSoundFonts, WritesTheBankIntoTheLibraryOrNothingWhenNoSoundSounds)
{
    SetFixture f{bt::sampleFixtureResources(ResourceLayout::Pa4X),
                 {{"Piano", 9, 0, {pianoMs}}, {"Pad", 9, 1, {padMs}}}};
    // The slash would make the name a path, which the builder refuses, as the last call with
    // "../x.sf2" shows. Replacing it first lets a Sound or set name of this kind become a file
    // name.
    const std::string fileName = soundFontFileName("KBD A/B");
    EXPECT_EQ(fileName, "KBD A_B.sf2");
    const auto result = buildSoundFontFromSet(f.build(), fileName);
    EXPECT_EQ(result.presetCount, 2);
    EXPECT_EQ(result.sampleCount, 2);
    EXPECT_EQ(result.skippedCount, 0);
    const fs::path written = folder.path() / "Synth Library" / "KBD A_B.sf2";
    std::ifstream in(written, std::ios::binary);
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    const auto bank = parseSoundFont("KBD A_B.sf2", bytes);
    ASSERT_EQ(bank->presets().size(), 2u);
    EXPECT_EQ(bank->presets()[1].name, "Pad");
    EXPECT_EQ(bank->presets()[0].zones.size(), 2u);

    // Sounds that call only multisamples the set lacks: skipped, and no file.
    SetFixture none{bt::sampleFixtureResources(ResourceLayout::Pa4X),
                    {{"Lost", 9, 0, {fixtureId(0x05, 0x31, 0x2ff)}}, {"Gone", 9, 1, {fixtureId(0x05, 0x31, 0x2fe)}}}};
    const auto nothing = buildSoundFontFromSet(none.build(), "Nothing.sf2");
    EXPECT_EQ(nothing.presetCount, 0);
    EXPECT_EQ(nothing.sampleCount, 0);
    EXPECT_EQ(nothing.skippedCount, 2);
    EXPECT_FALSE(fs::exists(folder.path() / "Synth Library" / "Nothing.sf2"));
    EXPECT_THROW(buildSoundFontFromSet(f.build(), "../x.sf2"), std::invalid_argument);

    // The first name goes without a number; the second carries its number before the extension.
    EXPECT_EQ(setSoundFontFileName(1), "Brovane Set.sf2");
    EXPECT_EQ(setSoundFontFileName(2), "Brovane Set 2.sf2");
}

TEST(SoundFontAttenuation, GainsWithoutAFiniteAttenuationGetTheLargest)
{
    // Half the level is 60.2 centibels, and 60.2 / 0.4 gives 151; a tenth is 200 / 0.4 = 500. A
    // gain of 2 would need a negative value and stays at 0. 1e-12 is finite but would need 6000,
    // so it is held to 1440. Zero, negative and NaN gains have no finite logarithm, and converting
    // such a result to int is undefined in C++.
    const struct {
        double gain;
        int cb;
    } cases[] = {// The generator counts at 0.4 of its centibels: 6 dB down takes 151 of them.
                 {1, 0}, {2, 0}, {0.5, 151}, {0.1, 500}, {0, 1440}, {-1, 1440}, {std::nan(""), 1440}, {1e-12, 1440}};
    for (const auto& c : cases) {
        EXPECT_EQ(soundFontAttenuationCb(c.gain), c.cb) << c.gain;
    }
}

} // namespace
} // namespace brovane::synth_model
