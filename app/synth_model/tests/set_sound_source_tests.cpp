// The open sets' Sounds and Drum Kits played with the set's own samples, on sets written byte by byte.
#include "app/formats/gm_names.h"
#include "app/formats/hashing.h"
#include "app/synth_engine/real_time_notes.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_engine/tests/synth_test_sources.h"
#include "app/synth_model/set_sound_source.h"
#include "testing/pa4x_resource_fixtures.h"
#include "testing/set_sound_fixtures.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <thread>

namespace brovane::synth_engine {
namespace {

namespace bt = brovane::testing;
using bt::drumKitData;
using bt::fixtureId;
using bt::FixtureResources;
using bt::FixtureSample;
using bt::Id8;
using bt::Layer;
using bt::linearSample;
using bt::ResourceLayout;
using bt::SetFixture;

// Waits for the set Sounds' worker to have made the source's records and to hold no request any more; false when
// it has not within a bound far past any real load (a worker that never serves them).
bool workerHasPrepared(const SetSoundSource& source)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (source.preparedSoundCount() == 0 || SetSoundSource::pendingPreparations() > 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The address of the set's only Sound of the given bank and slot.
formats::SoundAddress addressOf(const merge::ResourceIndex& index, int bank, int slot)
{
    for (const auto& [address, sound] : index.userSoundsByAddress())
        if (sound->bank() == bank && sound->slot() == slot)
            return address;
    ADD_FAILURE() << "no sound at bank " << bank << " slot " << slot;
    return {};
}

ZoneList zonesAt(const SetSoundSource& source, const formats::SoundAddress& a, int key, int velocity = 100)
{
    return source.zonesFor(a.msb, a.lsb, a.program, key, velocity, false);
}

const Id8 pianoMs = fixtureId(0x05, 0x31, 0x200);
const Id8 kickDrum = fixtureId(0x05, 0x31, 0x100);

TEST(SetSoundSource, MultisamplePathPlaysTheKeyZoneWithTheSetDefaults)
{
    SetFixture f{bt::sampleFixtureResources(ResourceLayout::Pa4X), {{"Piano", 9, 0, {pianoMs}}}};
    const auto index = f.build();
    const SetSoundSource source(index);
    const auto a = addressOf(*index, 9, 0);
    // Keys up to 59 play the compressed piano sample, keys above the shared sample with its own root key.
    const auto low = zonesAt(source, a, 50);
    const auto high = zonesAt(source, a, 70);
    ASSERT_EQ(low.size(), 1u);
    ASSERT_EQ(high.size(), 1u);
    EXPECT_EQ(low[0]->rootKey, 60);
    EXPECT_EQ(high[0]->rootKey, 57);
    EXPECT_EQ(high[0]->sampleData.size(), 300u);
    EXPECT_TRUE(std::ranges::equal(high[0]->sampleData.frames(), f.resources.samples[1].audio));
    const SynthZone& z = *high[0];
    EXPECT_EQ(z.sampleRate, 44100);
    EXPECT_EQ(z.start, 0);
    EXPECT_EQ(z.end, 300);
    EXPECT_FALSE(z.loopOn); // the fixture's loop starts at 0
    EXPECT_EQ(z.loopEnd, 300);
    EXPECT_DOUBLE_EQ(z.release, 0.15);
    EXPECT_DOUBLE_EQ(z.pan, 0);
    EXPECT_DOUBLE_EQ(z.gain, 1.0);
    EXPECT_EQ(z.effectKind, "none");
    EXPECT_TRUE(z.playable());
    // Unknown addresses and keys outside the keyboard answer nothing.
    EXPECT_TRUE(source.zonesFor(a.msb, a.lsb, a.program + 1, 60, 100, false).empty());
    EXPECT_TRUE(zonesAt(source, a, 128).empty());
    EXPECT_TRUE(zonesAt(source, a, -1).empty());
}

TEST(SetSoundSource, AZoneRootedAwayFromItsSamplePlaysAtTheZonesRoot)
{
    // Piano's upper zone (keys 60 to 127) plays "Shared A3", recorded at 57; in the Pa5X layout a zone may be rooted
    // elsewhere, and the zone's own root decides the pitch.
    for (const std::uint8_t root : {std::uint8_t{57}, std::uint8_t{69}, std::uint8_t{45}, std::uint8_t{127}}) {
        SCOPED_TRACE(static_cast<int>(root));
        FixtureResources r = bt::sampleFixtureResources(ResourceLayout::Pa5X);
        r.multisamples[0].zones[1].rootKey = root;
        SetFixture f{r, {{"Piano", 9, 0, {pianoMs}}}};
        const auto index = f.build();
        ASSERT_TRUE(index->warnings.empty()) << index->warnings.front();
        const SetSoundSource source(index);
        const auto a = addressOf(*index, 9, 0);
        const auto high = zonesAt(source, a, 70);
        ASSERT_EQ(high.size(), 1u);
        EXPECT_EQ(high[0]->rootKey, root);
        EXPECT_TRUE(std::ranges::equal(high[0]->sampleData.frames(), f.resources.samples[1].audio));
        // The other zone and the other multisample are untouched.
        const auto low = zonesAt(source, a, 50);
        ASSERT_EQ(low.size(), 1u);
        EXPECT_EQ(low[0]->rootKey, 60);
    }
}

TEST(SetSoundSource, AMultisampleLeftOutForItsKeyMapPlaysNothingAndTheOthersPlay)
{
    const std::size_t t3 = 10 + 4 * 111 + 2 * 48;
    const struct {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    } faults[] = {
        {"Pad's key 5 names a third zone of two", t3 + 4 * 20 + 166 + 28 + 5, 2},
        {"Pad's first zone rooted away from its sample", t3 + 2 * 20 + 4, 64},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.what);
        FixtureResources r = bt::sampleFixtureResources(ResourceLayout::Pa4X);
        SetFixture f{r, {{"Piano", 9, 0, {pianoMs}}, {"Pad", 9, 1, {r.multisamples[1].id}}}};
        bt::Bytes payload = bt::kmpPayload(r);
        payload[fault.at] = fault.value;
        f.kmpBytes = bt::KorfBankBuilder().add({"RAM", 5, 1, 0}, 0x1105, payload).build();
        const auto index = f.build();
        ASSERT_EQ(index->warnings.size(), 1u);
        EXPECT_TRUE(index->warnings[0].starts_with("MULTISMP/RAM.KMP: multisample Pad: ")) << index->warnings[0];
        const SetSoundSource source(index);
        EXPECT_EQ(zonesAt(source, addressOf(*index, 9, 0), 70).size(), 1u);
        for (const int key : {5, 60})
            EXPECT_TRUE(zonesAt(source, addressOf(*index, 9, 1), key).empty()) << key;
    }
}

TEST(SetSoundSource, OscillatorChoice)
{
    FixtureResources r = bt::sampleFixtureResources(ResourceLayout::Pa4X);
    // A multisample with one zone up to key 60: the key table holds 255 above it.
    const Id8 lowOnly = fixtureId(0x05, 0x31, 0x202);
    r.multisamples.push_back({"Low only", lowOnly, {{0, 60, 60}}});
    const Id8 factory = fixtureId(0x05, 0x31, 0x201); // "Pad": its upper zone plays a factory sample
    const struct {
        const char* what;
        std::vector<Id8> calls;
        int firstOscillator;
        int key;
        int rootKey; // 0: no zones
    } cases[] = {
        {"key table 255 falls to the next oscillator", {lowOnly, pianoMs}, 0, 70, 57},
        {"first oscillator's zone wins where it has one", {lowOnly, pianoMs}, 0, 50, 60},
        {"a factory zone falls through too", {factory, pianoMs}, 0, 100, 57},
        {"firstOscillator passes one over", {lowOnly, pianoMs}, 1, 50, 60},
        {"duplicates count once", {lowOnly, lowOnly, pianoMs}, 1, 70, 57},
        {"firstOscillator at the number of multisamples", {lowOnly, lowOnly, pianoMs}, 2, 50, 0},
        {"firstOscillator past them", {lowOnly, pianoMs}, 5, 50, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetFixture f{r, {{"S", 9, 0, c.calls}}};
        const auto index = f.build();
        const SetSoundSource source(index, c.firstOscillator);
        const auto zones = zonesAt(source, addressOf(*index, 9, 0), c.key);
        if (c.rootKey == 0) {
            EXPECT_TRUE(zones.empty());
            continue;
        }
        ASSERT_EQ(zones.size(), 1u);
        EXPECT_EQ(zones[0]->rootKey, c.rootKey);
    }
}

TEST(SetSoundSource, SampleLoops)
{
    const struct {
        const char* what;
        ResourceLayout layout;
        std::uint32_t start, end;
        bool loopOn;
    } cases[] = {
        {"a usable loop", ResourceLayout::Pa4X, 10, 200, true},
        {"loop start 1", ResourceLayout::Pa4X, 1, 200, false},
        {"loop start 0", ResourceLayout::Pa4X, 0, 200, false},
        {"8 frames long", ResourceLayout::Pa4X, 10, 18, false},
        {"loop end past the frames", ResourceLayout::Pa4X, 10, 301, false},
        {"the extended header has no loop", ResourceLayout::Pa5X, 10, 200, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureResources r;
        r.layout = c.layout;
        FixtureSample s = linearSample("Loop", 10, 300, 0);
        r.samples = {s};
        r.multisamples = {{"Loop", pianoMs, {{0, 127, 60}}}};
        SetFixture f{r, {{"S", 9, 0, {pianoMs}}}};
        f.pcmBanks = {0};
        f.loops = {{s.id, {c.start, c.end}}};
        const auto index = f.build();
        const SetSoundSource source(index);
        const auto zones = zonesAt(source, addressOf(*index, 9, 0), 60);
        ASSERT_EQ(zones.size(), 1u);
        EXPECT_EQ(zones[0]->loopOn, c.loopOn);
        EXPECT_EQ(zones[0]->loopStart, c.loopOn ? 10 : 0);
        EXPECT_EQ(zones[0]->loopEnd, c.loopOn ? 200 : 300);
        EXPECT_EQ(pcmLoopStart(*index->sampleById(formats::hexOfBytes(s.id))),
                  c.layout == ResourceLayout::Pa5X ? 0u : c.start);
    }
}

TEST(SetSoundSource, StereoPairsPlayPanned)
{
    FixtureResources r;
    r.samples = {linearSample("L", 20, 100, 0), linearSample("R", 21, 100, 1), linearSample("Other", 22, 90, 2)};
    const Id8 left = fixtureId(0x05, 0x31, 0x210), right = fixtureId(0x05, 0x31, 0x211),
              odd = fixtureId(0x05, 0x31, 0x212);
    r.multisamples = {{"L", left, {{0, 127, 60}}}, {"R", right, {{1, 127, 60}}}, {"Odd", odd, {{2, 127, 60}}}};
    SetFixture f{r, {{"Pair", 9, 0, {left, right}}, {"Not a pair", 9, 1, {left, odd}}}};
    f.pcmBanks = {0};
    const auto index = f.build();
    const std::string l = formats::hexOfBytes(left), rr = formats::hexOfBytes(right), o = formats::hexOfBytes(odd);
    EXPECT_TRUE(isStereoPair(*index, l, rr));
    EXPECT_FALSE(isStereoPair(*index, l, l)); // one sample twice is no pair
    EXPECT_FALSE(isStereoPair(*index, l, o)); // other sample size
    EXPECT_FALSE(isStereoPair(*index, l, "0000000000000000"));

    const SetSoundSource source(index);
    const auto pair = zonesAt(source, addressOf(*index, 9, 0), 60);
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_DOUBLE_EQ(pair[0]->pan, -1);
    EXPECT_DOUBLE_EQ(pair[1]->pan, 1);
    EXPECT_TRUE(std::ranges::equal(pair[0]->sampleData.frames(), r.samples[0].audio));
    EXPECT_TRUE(std::ranges::equal(pair[1]->sampleData.frames(), r.samples[1].audio));
    const auto single = zonesAt(source, addressOf(*index, 9, 1), 60);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_DOUBLE_EQ(single[0]->pan, 0);
}

// A kit over the fixture's Kick drum sample and a stereo drum sample whose right half is in a bank the set lacks.
SetFixture drumFixture(std::vector<std::vector<Layer>> keys)
{
    FixtureResources r = bt::sampleFixtureResources(ResourceLayout::Pa4X);
    r.samples.push_back(linearSample("Lost", 30, 64, 0, 5));
    r.drumSamples.push_back({"Half", fixtureId(0x05, 0x31, 0x102), 1, 4});
    SetFixture f{r, {}};
    f.drumKits = {{0, drumKitData(std::move(keys))}};
    return f;
}

TEST(SetSoundSource, DrumKitLayers)
{
    const Id8 half = fixtureId(0x05, 0x31, 0x102);
    std::vector<std::vector<Layer>> keys(128);
    keys[36] = {{60, kickDrum, 0, -2, 30}, {100, kickDrum, 48, 0, 0}};
    keys[38] = {{127, half, 48, 0, 0}};
    keys[40] = {{127, std::nullopt, 48, 0, 0, 0x123456}}; // a factory sample
    const SetFixture f = drumFixture(keys);
    const auto index = f.build();
    const SetSoundSource source(index);
    const auto a = addressOf(*index, 11, 0);
    const struct {
        const char* what;
        int key, velocity;
        std::size_t zones;
        double gain, tuneCents;
    } cases[] = {
        {"soft layer: 0 dB, transpose -2, tune 30", 36, 50, 1, std::pow(10.0, -0.3), -170},
        {"loud layer: 6 dB", 36, 90, 1, 1.0, 0},
        {"velocity above every layer plays the last", 36, 127, 1, 1.0, 0},
        {"stereo drum sample with one half missing", 38, 100, 1, 1.0, 0},
        {"factory sample", 40, 100, 0, 0, 0},
        {"key past the keyboard", 128, 100, 0, 0, 0},
        {"negative key", -1, 100, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto zones = source.zonesFor(a.msb, a.lsb, a.program, c.key, c.velocity, true);
        ASSERT_EQ(zones.size(), c.zones);
        if (zones.empty())
            continue;
        EXPECT_NEAR(zones[0]->gain, c.gain, 1e-9);
        EXPECT_DOUBLE_EQ(zones[0]->tuneCents, c.tuneCents);
        EXPECT_EQ(zones[0]->rootKey, c.key); // a drum sample sounds at its recorded pitch
        EXPECT_FALSE(zones[0]->loopOn);
        EXPECT_DOUBLE_EQ(zones[0]->release, 0.2);
    }
    // The left half of the broken pair keeps its pan.
    const auto halfZones = source.zonesFor(a.msb, a.lsb, a.program, 38, 100, true);
    ASSERT_EQ(halfZones.size(), 1u);
    EXPECT_DOUBLE_EQ(halfZones[0]->pan, -1);
    EXPECT_TRUE(std::ranges::equal(halfZones[0]->sampleData.frames(), f.resources.samples[1].audio));
    // The isDrum argument is ignored: the kit is a kit whatever the part.
    EXPECT_EQ(source.zonesFor(a.msb, a.lsb, a.program, 36, 90, false).size(), 1u);
    EXPECT_EQ(source.gmSoundAt(a.msb, a.lsb, a.program), (std::pair{0, true}));
}

TEST(SetSoundSource, GeneralMidiStandInFollowsTheSoundsName)
{
    // Installed as the program installs it.
    SynthEngineServices services;
    services.gmProgramForSoundName = formats::gmProgramForSoundName;
    installSynthEngineServices(std::move(services));
    SetFixture f{bt::sampleFixtureResources(ResourceLayout::Pa4X),
                 {{"Kitare Akustike", 9, 0, {pianoMs}},
                  {"Bas Akustik", 9, 1, {pianoMs}},
                  {"Saksofon Dasme", 9, 2, {pianoMs}},
                  {"New Program", 9, 3, {pianoMs}}}};
    const auto index = f.build();
    const SetSoundSource source(index);
    const struct {
        int slot, program;
    } cases[] = {{0, 25}, {1, 32}, {2, 65}, {3, 0}};
    for (const auto& c : cases) {
        const auto a = addressOf(*index, 9, c.slot);
        EXPECT_EQ(source.gmSoundAt(a.msb, a.lsb, a.program), (std::pair{c.program, false})) << c.slot;
    }
    installSynthEngineServices({});
}

TEST(SetSoundSource, SharedFactoryDrumKeysAreSilent)
{
    std::vector<std::vector<Layer>> keys(128);
    // 20 nameless keys call one factory sample number: a placeholder, not a sound.
    for (int k = 60; k < 80; ++k)
        keys[static_cast<std::size_t>(k)] = {{127, std::nullopt, 48, 0, 0, 0x00ABCD}};
    // 19 keys share another: still a sound of its own.
    for (int k = 80; k < 99; ++k)
        keys[static_cast<std::size_t>(k)] = {{127, std::nullopt, 48, 0, 0, 0x00BEEF}};
    const auto index = drumFixture(keys).build();
    const SetSoundSource source(index);
    const auto a = addressOf(*index, 11, 0);
    EXPECT_TRUE(source.isSilentDrumKey(a.msb, a.lsb, a.program, 60, 100));
    EXPECT_TRUE(source.isSilentDrumKey(a.msb, a.lsb, a.program, 79, 100));
    EXPECT_FALSE(source.isSilentDrumKey(a.msb, a.lsb, a.program, 80, 100));
    EXPECT_FALSE(source.isSilentDrumKey(a.msb, a.lsb, a.program, 36, 100)); // a key of its own number
    EXPECT_FALSE(source.isSilentDrumKey(a.msb, a.lsb, a.program, 200, 100));

    // In the engine: the silent key counts nothing, the key with its own factory number falls back to General MIDI.
    struct Fallback : SoundSource {
        std::string name() const override { return "gm"; }
        ZoneList zonesFor(int, int, int, int, int, bool) const override
        {
            SynthZone z;
            z.sampleData = std::make_shared<const SampleFrames>(SampleFrames(64, 1000));
            z.end = 64;
            z.loopEnd = 64;
            return {std::make_shared<const SynthZone>(z)};
        }
    };
    SynthEngine engine({std::make_shared<const SetSoundSource>(index), std::make_shared<const Fallback>()});
    EXPECT_TRUE(engine.resolveZones(a.msb, a.lsb, a.program, 70, 100, true, true).empty());
    EXPECT_EQ(engine.fallbackNotes, 0);
    EXPECT_EQ(engine.resolveZones(a.msb, a.lsb, a.program, 85, 100, true, true).size(), 1u);
    EXPECT_EQ(engine.fallbackNotes, 1);
}

TEST(SetSoundSource, KeepsTheBytesOfTheLastTwelveSampleFiles)
{
    // Thirteen samples in thirteen bank files, one zone of one multisample each, eight keys apart.
    FixtureResources r;
    std::vector<bt::FixtureZone> zones;
    SetFixture f{r, {{"Many", 9, 0, {pianoMs}}}};
    f.pcmBanks.clear();
    for (std::uint8_t i = 0; i < 13; ++i) {
        f.resources.samples.push_back(linearSample("S", 40u + i, 32, 0, i));
        zones.push_back({i, static_cast<std::uint8_t>(8 * i + 7), 60});
        f.pcmBanks.push_back(i);
    }
    f.resources.multisamples = {{"Many", pianoMs, zones}};
    const auto index = f.build();
    const SetSoundSource source(index);
    const auto a = addressOf(*index, 9, 0);
    for (int i = 0; i < 13; ++i)
        ASSERT_EQ(zonesAt(source, a, 8 * i).size(), 1u) << i;
    const auto paths = source.cachedFilePaths();
    ASSERT_EQ(paths.size(), SetSoundSource::fileCacheLimit);
    EXPECT_EQ(paths.front(), "PCM/RAM02.PCM"); // the first file read went first
    EXPECT_EQ(paths.back(), "PCM/RAM013.PCM");
}

TEST(SetSoundSource, EditedKitBytesReplaceTheSetsWhileAuditioned)
{
    std::vector<std::vector<Layer>> keys(128);
    keys[36] = {{127, kickDrum, 48, 0, 0}};
    for (int k = 60; k < 80; ++k)
        keys[static_cast<std::size_t>(k)] = {{127, std::nullopt, 48, 0, 0, 0x00ABCD}};
    const auto index = drumFixture(keys).build();
    SetSoundSource source(index);
    const auto a = addressOf(*index, 11, 0);
    ASSERT_TRUE(source.isSilentDrumKey(a.msb, a.lsb, a.program, 60, 100));
    // The edit: key 36 at 0 dB and 3 semitones up, and the shared number on key 60 made a number of its own.
    keys[36] = {{127, kickDrum, 0, 3, 0}};
    keys[60] = {{127, std::nullopt, 48, 0, 0, 0x000077}};
    source.setSoundBytesOverride(*source.soundAt(a.msb, a.lsb, a.program), drumKitData(keys));
    const auto zones = source.zonesFor(a.msb, a.lsb, a.program, 36, 100, true);
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_NEAR(zones[0]->gain, std::pow(10.0, -0.3), 1e-9);
    EXPECT_DOUBLE_EQ(zones[0]->tuneCents, 300);
    // The shared numbers are counted again: 19 keys are left on the old one, too few to make it a placeholder.
    EXPECT_FALSE(source.isSilentDrumKey(a.msb, a.lsb, a.program, 60, 100));
    EXPECT_FALSE(source.isSilentDrumKey(a.msb, a.lsb, a.program, 61, 100));
    // Another source of the same set still plays the stored kit.
    const SetSoundSource other(index);
    EXPECT_DOUBLE_EQ(other.zonesFor(a.msb, a.lsb, a.program, 36, 100, true)[0]->gain, 1.0);
}

TEST(SetSoundSource, PreparedRecordsPlayWhatTheNotePathMakes)
{
    const Id8 half = fixtureId(0x05, 0x31, 0x102);
    std::vector<std::vector<Layer>> keys(128);
    keys[36] = {{60, kickDrum, 0, -2, 30}, {100, kickDrum, 48, 0, 0}};
    keys[38] = {{127, half, 48, 0, 0}};
    keys[40] = {{127, std::nullopt, 48, 0, 0, 0x123456}};
    const auto index = drumFixture(keys).build();
    SetSoundSource source(index);
    const auto a = addressOf(*index, 11, 0);
    const auto appended = [&](int key, int velocity) {
        ZoneList out;
        source.appendZones(a.msb, a.lsb, a.program, key, velocity, true, out);
        return out;
    };
    const struct {
        int key, velocity;
    } notes[] = {{36, 1}, {36, 50}, {36, 60}, {36, 61}, {36, 90}, {36, 127}, {38, 100}, {40, 100}, {128, 100}, {-1, 9}};

    // Before any sample is decoded: preparing reads no file, and the notes still play, by the note path.
    source.prepareZones(a.msb, a.lsb, a.program);
    EXPECT_EQ(source.cachedFilePaths(), std::vector<std::string>{});
    EXPECT_EQ(SetSoundSource::decodedSampleCache(index)->snapshot()->size(), 0u);
    ASSERT_EQ(appended(36, 90).size(), 1u);
    EXPECT_NEAR(appended(36, 50)[0]->gain, std::pow(10.0, -0.3), 1e-9);

    // With the samples decoded the records are made ahead and answer every velocity as the note path does.
    source.prepareZones(a.msb, a.lsb, a.program);
    ASSERT_EQ(source.preparedSoundCount(), 1u);
    for (const auto& n : notes) {
        SCOPED_TRACE(::testing::Message() << "key " << n.key << " velocity " << n.velocity);
        const auto made = source.zonesFor(a.msb, a.lsb, a.program, n.key, n.velocity, true);
        const auto ready = appended(n.key, n.velocity);
        ASSERT_EQ(ready.size(), made.size());
        for (std::size_t i = 0; i < made.size(); ++i) {
            EXPECT_TRUE(ready[i]->sampleData == made[i]->sampleData);
            EXPECT_DOUBLE_EQ(ready[i]->gain, made[i]->gain);
            EXPECT_DOUBLE_EQ(ready[i]->tuneCents, made[i]->tuneCents);
            EXPECT_DOUBLE_EQ(ready[i]->pan, made[i]->pan);
        }
    }
    // The same record each time: nothing is made per note.
    EXPECT_EQ(appended(36, 90)[0], appended(36, 100)[0]);
    // A part reaches the same records by the Sound's slot; an address without a Sound has none and plays nothing.
    const std::size_t slot = source.slotAt(a.msb, a.lsb, a.program);
    ASSERT_NE(slot, SetSoundSource::noSlot);
    for (const auto& n : notes) {
        SCOPED_TRACE(::testing::Message() << "key " << n.key << " velocity " << n.velocity);
        ZoneList bySlot;
        source.appendSlotZones(slot, n.key, n.velocity, bySlot);
        const auto byAddress = appended(n.key, n.velocity);
        ASSERT_EQ(bySlot.size(), byAddress.size());
        for (std::size_t i = 0; i < bySlot.size(); ++i) {
            EXPECT_TRUE(bySlot[i]->sampleData == byAddress[i]->sampleData);
            EXPECT_DOUBLE_EQ(bySlot[i]->gain, byAddress[i]->gain);
        }
    }
    int empty = 0;
    while (empty < 128 && source.soundAt(a.msb, a.lsb, empty))
        ++empty;
    ASSERT_LT(empty, 128);
    EXPECT_EQ(source.slotAt(a.msb, a.lsb, empty), SetSoundSource::noSlot);
    ZoneList none;
    source.appendSlotZones(SetSoundSource::noSlot, 36, 100, none);
    EXPECT_TRUE(none.empty());

    // An audition edit drops the records made from the stored kit: the edit is what plays.
    keys[36] = {{127, kickDrum, 0, 3, 0}};
    source.setSoundBytesOverride(*source.soundAt(a.msb, a.lsb, a.program), drumKitData(keys));
    EXPECT_EQ(source.preparedSoundCount(), 0u);
    EXPECT_DOUBLE_EQ(appended(36, 100)[0]->tuneCents, 300);
    source.prepareZones(a.msb, a.lsb, a.program);
    EXPECT_DOUBLE_EQ(appended(36, 100)[0]->tuneCents, 300);
    EXPECT_NEAR(appended(36, 100)[0]->gain, std::pow(10.0, -0.3), 1e-9);
}

TEST(SetSoundSource, ARealTimeNoteOfASoundNotReadyAsksTheWorkerAndDecodesNothingItself)
{
    std::vector<std::vector<Layer>> keys(128);
    keys[36] = {{60, kickDrum, 0, -2, 30}, {127, kickDrum, 48, 0, 0}};
    const auto index = drumFixture(keys).build();
    const auto source = std::make_shared<const SetSoundSource>(index);
    const auto a = addressOf(*index, 11, 0);
    const auto realTimeNote = [&](int velocity) {
        ZoneList out;
        const RealTimeNoteScope realTime(true);
        source->appendZones(a.msb, a.lsb, a.program, 36, velocity, true, out);
        return out;
    };
    // The note finds nothing ready: it plays nothing of its own (the engine's stand-in plays), reads no file and
    // decodes no sample on its thread; the worker does both and publishes the records.
    EXPECT_TRUE(realTimeNote(100).empty());
    EXPECT_EQ(source->cachedFilePaths(), std::vector<std::string>{});
    ASSERT_TRUE(workerHasPrepared(*source)) << "the worker made no records";
    ASSERT_EQ(source->preparedSoundCount(), 1u) << "the worker made no records";
    EXPECT_EQ(SetSoundSource::decodedSampleCache(index)->snapshot()->size(), 1u);
    for (int velocity : {30, 100}) {
        SCOPED_TRACE(velocity);
        const auto made = source->zonesFor(a.msb, a.lsb, a.program, 36, velocity, true);
        const auto ready = realTimeNote(velocity);
        ASSERT_EQ(ready.size(), 1u);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_TRUE(ready[0]->sampleData == made[0]->sampleData);
        EXPECT_DOUBLE_EQ(ready[0]->gain, made[0]->gain);
    }
    // A source no shared pointer holds cannot be handed to the worker: its real-time notes stay empty.
    const SetSoundSource alone(drumFixture(keys).build());
    const auto b = addressOf(*alone.index(), 11, 0);
    ZoneList out;
    {
        const RealTimeNoteScope realTime(true);
        alone.appendZones(b.msb, b.lsb, b.program, 36, 100, true, out);
    }
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(alone.preparedSoundCount(), 0u);

    // A program change asks ahead of the first note, on the real-time thread only.
    const auto chosen = std::make_shared<const SetSoundSource>(drumFixture(keys).build());
    const auto c = addressOf(*chosen->index(), 11, 0);
    chosen->programChosen(c.msb, c.lsb, c.program);
    EXPECT_EQ(SetSoundSource::pendingPreparations(), 0u);
    EXPECT_EQ(chosen->preparedSoundCount(), 0u);
    {
        const RealTimeNoteScope realTime(true);
        chosen->programChosen(c.msb, c.lsb, c.program);
    }
    ASSERT_TRUE(workerHasPrepared(*chosen)) << "the worker made no records";
    ASSERT_EQ(chosen->preparedSoundCount(), 1u);
    ZoneList first;
    {
        const RealTimeNoteScope realTime(true);
        chosen->appendZones(c.msb, c.lsb, c.program, 36, 100, true, first);
    }
    EXPECT_EQ(first.size(), 1u);
}

TEST(SetSoundSource, ARealTimeEnginePlaysTheStandInUntilTheWorkerHasTheSoundReady)
{
    // A Sound reached by bank address on an engine that renders live (one with a retire ring): its first note plays
    // the General MIDI stand-in of the library after it, and once the worker has made the records the Sound plays.
    SetFixture f{bt::sampleFixtureResources(ResourceLayout::Pa4X), {{"Piano", 9, 0, {pianoMs}}}};
    const auto index = f.build();
    const auto a = addressOf(*index, 9, 0);
    const auto set = std::make_shared<const SetSoundSource>(index);
    const auto standIn = std::make_shared<test::ScriptedSource>();
    const ZonePtr sine = test::share(test::sineZone());
    standIn->answer = [sine](int, int, int, int, int, bool) { return ZoneList{sine}; };
    SynthEngine engine(SoundSourceList{set, standIn}, 48000);
    engine.retireZonesTo(std::make_shared<ZoneRetireRing>());
    const auto ch = static_cast<std::uint8_t>(0);
    engine.handleMidi({static_cast<std::uint8_t>(0xB0 | ch), 0, static_cast<std::uint8_t>(a.msb)});
    engine.handleMidi({static_cast<std::uint8_t>(0xB0 | ch), 32, static_cast<std::uint8_t>(a.lsb)});
    engine.handleMidi({static_cast<std::uint8_t>(0xC0 | ch), static_cast<std::uint8_t>(a.program)});
    engine.handleMidi({0x90, 70, 100});
    ASSERT_EQ(engine.voices.size(), 1u);
    EXPECT_EQ(engine.voices[0].zone, sine);
    EXPECT_EQ(engine.fallbackNotes, 1);
    engine.handleMidi({0x80, 70, 0});
    ASSERT_TRUE(workerHasPrepared(*set)) << "the worker made no records";
    ASSERT_EQ(set->preparedSoundCount(), 1u);
    engine.handleMidi({0x90, 72, 100});
    ASSERT_FALSE(engine.voices.empty());
    EXPECT_TRUE(engine.voices.back().zone->sampleData == zonesAt(*set, a, 72).at(0)->sampleData);
    EXPECT_EQ(engine.fallbackNotes, 1);
}

TEST(SetSoundSource, SamplesDecodeOncePerIndex)
{
    SetFixture f{bt::sampleFixtureResources(ResourceLayout::Pa4X), {{"Piano", 9, 0, {pianoMs}}}};
    const auto index = f.build();
    const auto a = addressOf(*index, 9, 0);
    const SetSoundSource first(index), second(index);
    const auto one = zonesAt(first, a, 70);
    const auto two = zonesAt(second, a, 70);
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(one[0]->sampleData, two[0]->sampleData);
    EXPECT_EQ(SetSoundSource::decodedSampleCache(index)->snapshot()->size(), 1u);
    EXPECT_EQ(second.cachedFilePaths(), std::vector<std::string>{}); // the second source read nothing
    EXPECT_EQ(first.cachedFilePaths(), std::vector<std::string>{"PCM/RAM01.PCM"});
    // Another index of the same files decodes again.
    const auto other = f.build();
    EXPECT_NE(SetSoundSource::decodedSampleCache(other), SetSoundSource::decodedSampleCache(index));
}

TEST(SetSoundSource, SetDataThatDoesNotHoldTogetherPlaysLess)
{
    const SetFixture good{bt::sampleFixtureResources(ResourceLayout::Pa4X), {{"Piano", 9, 0, {pianoMs}}}};
    {
        SCOPED_TRACE("no RAM.KMP");
        SetFixture f = good;
        f.withKmp = false;
        const auto index = f.build();
        EXPECT_TRUE(zonesAt(SetSoundSource(index), addressOf(*index, 9, 0), 70).empty());
    }
    {
        SCOPED_TRACE("a damaged RAM.KMP");
        SetFixture f = good;
        auto kmp = bt::kmpContainer(f.resources);
        kmp.resize(kmp.size() / 2);
        f.kmpBytes = kmp;
        const auto index = f.build();
        EXPECT_TRUE(zonesAt(SetSoundSource(index), addressOf(*index, 9, 0), 70).empty());
    }
    {
        SCOPED_TRACE("a bank file that can no longer be read: remembered");
        SetFixture f = good;
        f.unreadable = {"PCM/RAM01.PCM"};
        const auto index = f.build();
        const SetSoundSource source(index);
        const auto a = addressOf(*index, 9, 0);
        EXPECT_TRUE(zonesAt(source, a, 70).empty());
        EXPECT_TRUE(zonesAt(source, a, 50).empty());
        EXPECT_EQ(SetSoundSource::decodedSampleCache(index)->snapshot()->size(), 2u);
        EXPECT_TRUE(source.cachedFilePaths().empty());
    }
    {
        SCOPED_TRACE("undecodable sample data");
        SetFixture f = good;
        f.resources.samples[1].statedFrames = 5000; // more frames than its data hold
        const auto index = f.build();
        const SetSoundSource source(index);
        const auto a = addressOf(*index, 9, 0);
        EXPECT_TRUE(zonesAt(source, a, 70).empty());
        const auto cache = SetSoundSource::decodedSampleCache(index)->snapshot();
        const auto entry = cache->find(formats::hexOfBytes(f.resources.samples[1].id));
        ASSERT_NE(entry, cache->end());
        EXPECT_EQ(entry->second, nullptr);
        EXPECT_EQ(zonesAt(source, a, 50).size(), 1u); // the other sample still plays
    }
    {
        SCOPED_TRACE("a null index");
        const SetSoundSource source(nullptr);
        EXPECT_TRUE(source.zonesFor(0, 0, 0, 60, 100, false).empty());
        EXPECT_FALSE(source.gmSoundAt(0, 0, 0));
    }
}

TEST(PartSoundSlots, ProgramSelectsTheSlot)
{
    const auto soundOf = [](int marker) {
        auto s = std::make_shared<SynthSound>();
        s->zoneSource = [marker](int key, int) {
            SynthZone z;
            z.rootKey = key + marker;
            return ZoneList{std::make_shared<const SynthZone>(z)};
        };
        return s;
    };
    PartSoundSlots slots;
    slots.sounds[0] = soundOf(100);
    slots.sounds[12] = soundOf(200);
    slots.isoPadSound = soundOf(300);
    const auto rootOf = [&](const PartSoundSlots& s, int program) {
        const auto zones = s.zonesFor(0, 0, program, 1, 100, false);
        return zones.empty() ? -1 : zones[0]->rootKey;
    };
    EXPECT_EQ(rootOf(slots, 0), 101);
    EXPECT_EQ(rootOf(slots, 12), 201);
    EXPECT_EQ(rootOf(slots, 14), 301);
    EXPECT_EQ(rootOf(slots, 1), -1);  // an empty part
    EXPECT_EQ(rootOf(slots, 13), -1); // past the 13 parts
    EXPECT_EQ(rootOf(slots, 15), -1); // no preview
    EXPECT_EQ(rootOf(slots, -1), -1);
    const PartSoundSlots copy = slots.copy();
    slots.previewSound = soundOf(400);
    EXPECT_EQ(rootOf(slots, 15), 401);
    EXPECT_EQ(rootOf(copy, 15), -1);
    EXPECT_EQ(rootOf(copy, 14), -1); // the iso pads stay behind
    EXPECT_EQ(rootOf(copy, 12), 201);
}

TEST(SynthSound, LibraryKey)
{
    SynthSound s;
    s.library = "GM";
    s.programCode = 128;
    s.program = 5;
    EXPECT_EQ(s.libraryKey(), "GM|128|5");
    s.isKorgFactory = true;
    EXPECT_EQ(s.libraryKey(), "korg|128|5");
}

} // namespace
} // namespace brovane::synth_engine
