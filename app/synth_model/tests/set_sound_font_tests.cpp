// SF2 banks of a set's USER Sounds and Drum Kits written into the synth library folder, read back with our reader.
#include "app/synth_model/set_sound_fonts.h"
#include "app/synth_model/sound_font_bank.h"
#include "testing/pa4x_resource_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/set_sound_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace brovane::synth_model {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using bt::fixtureId;
using bt::Layer;

// pianoMs and kickDrum have to match ids that bt::sampleFixtureResources already gives its
// resources, because nothing here adds them; twinDrum is the one id that pianoAndKit() adds
// itself. Changing one of the first two leaves a Sound or a key that calls nothing in the set.
const bt::Id8 pianoMs = fixtureId(0x05, 0x31, 0x200);
const bt::Id8 kickDrum = fixtureId(0x05, 0x31, 0x100);
const bt::Id8 twinDrum = fixtureId(0x05, 0x31, 0x102);

// The library folder of one test, not yet made.
struct Library {
    // scratch has to stay declared before folder: members are initialised in order of declaration
    // and folder's path is made from scratch.
    bt::ScratchFolder scratch;
    fs::path folder = scratch / "Synth Library";
    // The variable belongs to the whole process, so one Library at a time can be in force. The
    // last argument replaces a value inherited from the shell, and the destructor removes the
    // variable instead of putting such a value back.
    Library() { ::setenv("BROVANE_SYNTH_LIBRARY", folder.c_str(), 1); }
    ~Library() { ::unsetenv("BROVANE_SYNTH_LIBRARY"); }

    // Parses the file from disk again, so a test checks what was really written and not only the
    // counts the builder returned. A file that is not there gives an empty byte list to the
    // parser.
    std::shared_ptr<const SoundFontBank> read(const std::string& name) const
    {
        std::ifstream in(folder / name, std::ios::binary);
        // istreambuf_iterator hands over raw bytes; the formatted istream_iterator would skip
        // bytes that look like white space and shift everything after them.
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return parseSoundFont(name, bytes);
    }
};

// A Sound over the piano multisample (keys 0-59 on one sample, root C4; 60-127 on another, root A3) and a Drum Kit
// whose key 36 plays a mono drum sample and key 38 one sample on both sides of a stereo pair.
bt::SetFixture pianoAndKit()
{
    bt::FixtureResources r = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
    // Both sides name sample 1, the A3 sample that the piano plays from key 60 up. This is what
    // lets the first test see one sample shared between a Sound and a Drum Kit.
    r.drumSamples.push_back({"Twin", twinDrum, 1, 1});
    bt::SetFixture f{r, {{"Piano", 9, 0, {pianoMs}}}};
    // One list of layers per key. A key whose list stays empty, such as 37, calls no sample of the
    // set and must come out without a zone.
    std::vector<std::vector<Layer>> keys(128);
    keys[36] = {{127, kickDrum}};
    keys[38] = {{127, twinDrum}};
    // The kit stored under number 0 appears in the index as a Sound named "Kit 0", the name the
    // tests look it up by.
    f.drumKits = {{0, bt::drumKitData(keys)}};
    return f;
}

// Searches by name because the address is given when the index is built. ADD_FAILURE marks the
// test as failed but does not stop it, so a default address is still returned to the caller.
formats::SoundAddress addressOf(const merge::ResourceIndex& index, const std::string& name)
{
    for (const auto& [address, sound] : index.userSoundsByAddress())
        if (sound->name() == name)
            return address;
    ADD_FAILURE() << "no sound " << name;
    return {};
}

// Returns a reference into the index, which must outlive it. There is no entry to return when the
// name is missing, so it throws, and GoogleTest reports the exception as a failure.
const formats::SoundEntry& soundOf(const merge::ResourceIndex& index, const std::string& name)
{
    for (const auto& [address, sound] : index.userSoundsByAddress())
        if (sound->name() == name)
            return *sound;
    throw std::runtime_error("no sound " + name);
}

// Both ends of a key range count as inside. Velocity is not looked at, so a kit key returns the
// zones of all its bands, in the preset's order, which the band comparison by position relies on.
std::vector<SoundFontZone> zonesOfKey(const SoundFontPreset& preset, int key)
{
    std::vector<SoundFontZone> zones;
    for (const SoundFontZone& z : preset.zones)
        if (z.keyLow <= key && key <= z.keyHigh)
            zones.push_back(z);
    return zones;
}

TEST(SetSoundFont, SoundsKeepTheirAddressesKitsGetFourBandsAndSamplesAreStoredOnce)
{
    Library library;
    const auto index = pianoAndKit().build();
    const SoundFontBuildResult result = buildSoundFontFromSet(index, "Set.sf2");
    EXPECT_EQ(result.presetCount, 2);
    EXPECT_EQ(result.skippedCount, 0);
    // Piano calls two samples, the twin's two sides call one and the kick one: five calls, but
    // three different samples, as the A3 sample serves three of them.
    EXPECT_EQ(result.sampleCount, 3) << "piano, A3 (also the twin's) and kick";
    ASSERT_TRUE(fs::exists(library.folder / "Set.sf2")) << "the missing folder was made";
    const auto bank = library.read("Set.sf2");

    const formats::SoundAddress piano = addressOf(*index, "Piano");
    // The bank number joins the two 7-bit halves of the address, so msb 1 and lsb 2 would be bank
    // 130.
    const SoundFontPreset* sound = bank->presetAt(piano.msb * 128 + piano.lsb, piano.program);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->name, "Piano");
    // Neighbouring keys of one sample are one zone over the whole velocity range.
    ASSERT_EQ(sound->zones.size(), 2u);
    EXPECT_EQ(std::tuple(sound->zones[0].keyLow, sound->zones[0].keyHigh, sound->zones[0].rootKey),
              std::tuple(0, 59, 60));
    EXPECT_EQ(std::tuple(sound->zones[1].keyLow, sound->zones[1].keyHigh, sound->zones[1].rootKey),
              std::tuple(60, 127, 57));
    EXPECT_EQ(std::pair(sound->zones[1].velocityLow, sound->zones[1].velocityHigh), std::pair(0, 127));
    EXPECT_FALSE(sound->zones[1].loopOn);

    const formats::SoundAddress kitAddress = addressOf(*index, "Kit 0");
    const SoundFontPreset* kit = bank->presetAt(kitAddress.msb * 128 + kitAddress.lsb, kitAddress.program);
    ASSERT_NE(kit, nullptr);
    const std::vector<SoundFontZone> kick = zonesOfKey(*kit, 36);
    ASSERT_EQ(kick.size(), 4u);
    // The 128 velocities are cut into four equal bands of 32 that meet without a gap or an
    // overlap.
    const std::pair<int, int> bands[] = {{0, 31}, {32, 63}, {64, 95}, {96, 127}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(std::pair(kick[i].velocityLow, kick[i].velocityHigh), bands[i]);
        // The root is the key itself, so the drum sample is not transposed by the key that plays
        // it.
        EXPECT_EQ(std::tuple(kick[i].keyLow, kick[i].keyHigh, kick[i].rootKey), std::tuple(36, 36, 36));
    }
    // One sample at pan -1 and +1 stays two runs in every band.
    const std::vector<SoundFontZone> twin = zonesOfKey(*kit, 38);
    // Two sides in four bands. The sides are counted by their pan below and not compared by
    // position, so their order within a band is left free.
    ASSERT_EQ(twin.size(), 8u);
    int left = 0, right = 0;
    for (const SoundFontZone& z : twin) {
        left += z.pan < -0.99 ? 1 : 0;
        right += z.pan > 0.99 ? 1 : 0;
    }
    EXPECT_EQ(std::pair(left, right), std::pair(4, 4));
    EXPECT_EQ(zonesOfKey(*kit, 37).size(), 0u) << "a factory key has no set sample";
}

TEST(SetSoundFont, OnlyTheNamedSoundsAndNothingWrittenWithoutSamples)
{
    Library library;
    const auto index = pianoAndKit().build();
    // The list holds a copy of the entry. Piano is in the index but not in the list, so it is
    // neither written nor counted as skipped.
    const SoundFontBuildResult kitOnly =
        buildSoundFontFromSet(index, "KBD Kit.sf2", std::vector<formats::SoundEntry>{soundOf(*index, "Kit 0")});
    EXPECT_EQ(kitOnly.presetCount, 1);
    EXPECT_EQ(kitOnly.sampleCount, 2) << "kick and the twin's sample";
    ASSERT_EQ(library.read("KBD Kit.sf2")->presets().size(), 1u);

    // Without the multisample file no Sound gives a zone: all skipped, no file, counts 0.
    bt::SetFixture bare = pianoAndKit();
    bare.withKmp = false;
    const SoundFontBuildResult none = buildSoundFontFromSet(bare.build(), "None.sf2");
    EXPECT_EQ(std::tuple(none.presetCount, none.skippedCount, none.sampleCount), std::tuple(0, 2, 0));
    // The first build of this test has already made the folder, so only the file can show that
    // nothing was written.
    EXPECT_FALSE(fs::exists(library.folder / "None.sf2"));
}

TEST(SetSoundFont, TheFileNameIsOnePlainNameAndAFailedWriteLeavesNothing)
{
    Library library;
    const auto index = pianoAndKit().build();
    // On POSIX systems a backslash is an ordinary character of a file name, so the last two names
    // are refused only if the check looks for it itself.
    for (const char* name : {"", "..", "../Out.sf2", "sub/In.sf2", "C:\\x.sf2", "a\\b.sf2"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(buildSoundFontFromSet(index, name), std::invalid_argument);
    }
    EXPECT_FALSE(fs::exists(library.folder)) << "refused before anything was made";
    // This is where "../Out.sf2" would land when joined to the library folder, one level up in the
    // scratch folder.
    EXPECT_FALSE(fs::exists(library.scratch / "Out.sf2"));

    // A library folder that cannot be made: the error reaches the caller and no file appears.
    std::ofstream(library.scratch / "blocker") << "x";
    ::setenv("BROVANE_SYNTH_LIBRARY", (library.scratch / "blocker" / "lib").c_str(), 1);
    EXPECT_THROW(buildSoundFontFromSet(index, "Set.sf2"), std::exception);
    // The one entry is the blocker itself; a partly written or temporary bank left behind would
    // make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(library.scratch.path()), fs::directory_iterator()), 1);
}

TEST(SetSoundFont, AnExistingBankIsReplacedAndTheCallerGetsATurnAfterSounds1And9)
{
    Library library;
    bt::FixtureResources r = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
    std::vector<bt::FixtureSound> sounds;
    for (std::uint8_t slot = 0; slot < 10; ++slot)
        sounds.push_back({"P" + std::to_string(slot), 9, slot, {pianoMs}});
    const auto index = bt::SetFixture{r, sounds}.build();
    fs::create_directories(library.folder);
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before the build starts. It does not begin like a SoundFont, so the read at the end succeeds
    // only if it was replaced.
    std::ofstream(library.folder / "Ten.sf2") << "old bytes";
    int turns = 0;
    const SoundFontBuildResult result = buildSoundFontFromSet(index, "Ten.sf2", std::nullopt, [&] { ++turns; });
    EXPECT_EQ(result.presetCount, 10);
    EXPECT_EQ(result.sampleCount, 2) << "every Sound calls the same two samples";
    // The callback runs twice for ten Sounds, not once per Sound.
    EXPECT_EQ(turns, 2);
    EXPECT_EQ(library.read("Ten.sf2")->presets().size(), 10u);
}

} // namespace
} // namespace brovane::synth_model
