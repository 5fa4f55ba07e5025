// A rendering engine allocates nothing once its work arrays have grown: this program counts every allocation
// (operator new and the malloc family, forwarded to the C library's own allocator) and every mutex lock made while
// the counter is on.

#include "app/synth_engine/synth_engine.h"
#include "app/synth_engine/tests/synth_engine_rig.h"
#include "app/synth_model/set_sound_source.h"
#include "app/synth_model/set_synth_sounds.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/tests/sound_font_test_files.h"
#include "testing/set_sound_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "testing/allocation_hooks.h"
#include "testing/lock_hooks.h"

namespace {
bool counting = false;
long allocations = 0;
long locks = 0;
long frees = 0;
} // namespace

void brovaneNoteFree()
{
    if (counting)
        ++frees;
}

void brovaneNoteAllocation()
{
    if (counting)
        ++allocations;
}

void brovaneNoteLock()
{
    if (counting)
        ++locks;
}

namespace brovane::synth_engine {
namespace {

TEST(SynthEngineAllocation, NinetySixVoicesRenderTwoHundredBlocksWithoutAllocating)
{
    // Every voice with its own low-pass, equaliser, pan, vibrato and glide, on several parts, with sends and the
    // governor on: the whole of the block's work.
    SynthZone z = test::sineZone();
    z.cutoffHz = 3000;
    z.filterSlope24 = true;
    z.eqMid = 3;
    z.reverbSend = 0.2;
    z.filterAttack = 0.01;
    z.lowCutHz = 40;
    test::EngineRig rig({test::share(z)});
    rig.engine.loadGovernorOn = true;
    VoiceGlideSettings glide;
    glide.glide = 40;
    glide.curve = "s";
    for (int channel = 0; channel < 4; ++channel) {
        rig.engine.setPartVoiceGlide(channel, glide);
        rig.play({static_cast<std::uint8_t>(0xB0 | channel), 1, 100});
        rig.play({static_cast<std::uint8_t>(0xB0 | channel), 10, static_cast<std::uint8_t>(channel * 40)});
        rig.play({static_cast<std::uint8_t>(0xB0 | channel), 93, 30});
    }
    for (int i = 0; i < SynthEngine::maxVoices; ++i)
        rig.play({static_cast<std::uint8_t>(0x90 | (i % 4)), static_cast<std::uint8_t>(30 + i / 2), 100});
    ASSERT_EQ(rig.engine.voices.size(), 96U);

    // The counter sees what it must.
    counting = true;
    void* volatile probe = std::malloc(16);
    std::free(probe);
    counting = false;
    ASSERT_EQ(allocations, 1);
    allocations = 0;

    std::vector<std::int16_t> block(512 * 2);
    rig.engine.render(block.data(), block.size());
    counting = true;
    for (int b = 0; b < 200; ++b) {
        if (b == 100) {
            // Releases mid-way, between blocks: voices end and leave the list in the blocks that follow.
            counting = false;
            for (int i = 0; i < 40; ++i)
                rig.play({static_cast<std::uint8_t>(0x80 | (i % 4)), static_cast<std::uint8_t>(30 + i / 2), 0});
            counting = true;
        }
        rig.engine.render(block.data(), block.size());
    }
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_LT(rig.engine.voices.size(), 96U);
}

TEST(SynthEngineAllocation, AnOverloadedBlockCutsVoicesWithoutAllocating)
{
    // The load governor picks its victims on the audio thread, releasing voices quietest first: ordering them must
    // not take memory from the heap.
    test::EngineRig rig({test::share(test::sineZone())});
    for (int i = 0; i < SynthEngine::maxVoices; ++i)
        rig.play({static_cast<std::uint8_t>(0x90 | (i % 4)), static_cast<std::uint8_t>(30 + i / 2), 100});
    std::vector<std::int16_t> block(512 * 2);
    rig.engine.render(block.data(), block.size());
    for (int i = 0; i < 40; ++i)
        rig.play({static_cast<std::uint8_t>(0x80 | (i % 4)), static_cast<std::uint8_t>(30 + i / 2), 0});
    const int before = rig.engine.stolenVoices;
    allocations = 0;
    counting = true;
    rig.engine.governVoices(0.9);
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(rig.engine.stolenVoices, before);
}

TEST(SynthEngineAllocation, InsertsSendsMasterBusAndCharacterEffectsRenderWithoutAllocating)
{
    // Every insert kind on some strip (set between blocks, as the screen does), all three sends, every master-bus
    // stage and character effects on the voices: the lines are made before the blocks, never in them.
    SynthZone z = test::sineZone();
    z.reverbSend = 0.3;
    z.chorusSend = 0.3;
    z.delaySend = 0.3;
    z.effectKind = "formant";
    SynthZone crushed = test::sineZone();
    crushed.effectKind = "crush";
    test::EngineRig rig({test::share(z), test::share(crushed)});
    const auto& kinds = insertKinds();
    for (std::size_t k = 0; k < SynthEngine::partCount; ++k) {
        for (std::size_t slot = 0; slot < 3; ++slot)
            rig.engine.strips[k].inserts[slot].setKind(std::string(kinds[1 + (k * 3 + slot) % (kinds.size() - 1)]));
        rig.engine.strips[k].low = 3;
        rig.engine.strips[k].cut = 40;
    }
    rig.engine.effects.applyJson(nlohmann::ordered_json::parse(
        R"({"pre": 50, "sync": "1/8", "bus": {"eqOn": true, "lowG": 2, "hmG": -3, "compOn": true, "excOn": true,
            "width": 1.4, "out": 2, "limOn": true}})"));
    for (int channel = 0; channel < SynthEngine::partCount; ++channel) {
        rig.play({static_cast<std::uint8_t>(0xB0 | channel), 91, 40});
        rig.play({static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(48 + channel), 100});
    }

    std::vector<std::int16_t> block(512 * 2);
    rig.engine.render(block.data(), block.size());
    allocations = 0;
    counting = true;
    for (int b = 0; b < 200; ++b) {
        if (b == 100) {
            // Notes end mid-way: the strips ring out on silence.
            counting = false;
            for (int channel = 0; channel < SynthEngine::partCount; ++channel)
                rig.play({static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(48 + channel), 0});
            counting = true;
        }
        rig.engine.render(block.data(), block.size());
    }
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(rig.engine.effects.bus.limReduction + rig.engine.effects.bus.compReduction, 0);
}

// A source whose zones are made before the notes: it appends them to the engine's list as they are, so whatever a
// note allocates is the engine's own doing.
struct ReadySource final : SoundSource {
    std::array<ZoneList, 4> byProgram;
    std::string name() const override { return "ready"; }
    void appendZones(int, int, int program, int, int, bool, ZoneList& out) const override
    {
        if (program >= 0 && program < static_cast<int>(byProgram.size()))
            for (const auto& zone : byProgram[static_cast<std::size_t>(program)])
                out.push_back(zone);
    }
};

TEST(SynthEngineAllocation, NotesWithTheArpeggiatorReleaseLayersMonoGlideAndLayerKindsTakeNoMemoryNorLock)
{
    // Every note path between and inside blocks: poly notes with release layers, an arpeggiated part stepping in
    // the blocks, a mono part with glide, legato and a low priority, a poly part whose full-depth glide takes held
    // voices over, harmony and pad layer kinds, the pedal and the controller resets.
    SynthZone main = test::sineZone();
    main.release = 0.01;
    SynthZone release = test::levelZone(4000);
    release.role = "release";
    release.loopOn = false;
    release.end = 2400;
    SynthZone bendUp = test::sineZone(8000);
    bendUp.role = "bendUp";
    SynthZone arp = test::sineZone();
    arp.arpMode = "updown";
    arp.arpRate = "1/32";
    arp.arpOctaves = 3;
    arp.arpGate = 0.3;
    const auto source = std::make_shared<ReadySource>();
    source->byProgram[0] = {test::share(main), test::share(release)};
    source->byProgram[1] = {test::share(arp), test::share(release)};
    source->byProgram[2] = {test::share(main), test::share(bendUp), test::share(release)};
    SynthEngine engine(SoundSourceList{source}, 48000);
    engine.effects.bpm = 180;
    VoiceGlideSettings mono;
    mono.mono = true;
    mono.legato = true;
    mono.priority = "low";
    mono.glide = 60;
    mono.curve = "s";
    mono.tension = 20;
    engine.setPartVoiceGlide(2, mono);
    VoiceGlideSettings takeOver;
    takeOver.glide = 90;
    takeOver.curve = "lin";
    takeOver.dp = 100;
    takeOver.dp2 = 100;
    engine.setPartVoiceGlide(3, takeOver);

    using Message = std::vector<std::uint8_t>;
    const auto on = [](int channel, int note, int layerKind = 0) {
        Message m{static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(note), 100};
        if (layerKind > 0)
            m.push_back(static_cast<std::uint8_t>(layerKind));
        return m;
    };
    const auto off = [](int channel, int note, int layerKind = 0) {
        Message m{static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(note), 0};
        if (layerKind > 0)
            m.push_back(static_cast<std::uint8_t>(layerKind));
        return m;
    };
    // The messages exist before the counter starts: building them is the caller's, not the engine's.
    std::vector<std::vector<Message>> steps;
    for (int round = 0; round < 4; ++round) {
        const int t = round * 2;
        steps.push_back({{0xC1, 1}, {0xC2, 2}, {0xC3, 0}, {0xB0, 64, 0}});
        steps.push_back({on(0, 60 + t), on(0, 64 + t), on(1, 48 + t), on(1, 55 + t), on(1, 52 + t), on(2, 50 + t)});
        steps.push_back({on(2, 45 + t), on(2, 57 + t), on(3, 40 + t), on(0, 67 + t, 3), on(0, 70 + t, 12)});
        steps.push_back({on(3, 47 + t), off(2, 45 + t), on(3, 52 + t), {0xB0, 64, 127}, off(0, 60 + t)});
        steps.push_back({off(3, 47 + t), off(1, 55 + t), off(2, 57 + t), on(2, 62 + t, 2), {0xB0, 64, 0}});
        steps.push_back({off(0, 64 + t), off(0, 67 + t, 3), off(0, 70 + t, 12), off(3, 40 + t), off(3, 52 + t)});
        steps.push_back({off(1, 48 + t), off(1, 52 + t), off(2, 50 + t), off(2, 62 + t, 2), {0xB2, 123, 0}});
    }

    std::vector<std::int16_t> block(256 * 2);
    engine.render(block.data(), block.size());
    bool arpeggiated = false, releaseLayer = false, glided = false, layered = false;
    allocations = 0;
    locks = 0;
    counting = true;
    const auto look = [&] {
        for (const SynthVoice& v : engine.voices) {
            arpeggiated = arpeggiated || v.gateTime > 0;
            releaseLayer = releaseLayer || v.role == ZoneRole::Release;
            glided = glided || v.glideOffset != 0;
            layered = layered || v.layerKind != 0;
        }
    };
    for (const auto& messages : steps) {
        for (const auto& m : messages)
            engine.handleMidi(m);
        look();
        for (int b = 0; b < 12; ++b) {
            engine.render(block.data(), block.size());
            look();
        }
    }
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locks, 0);
    // Every path the steps mean to reach did run.
    EXPECT_TRUE(arpeggiated);
    EXPECT_TRUE(releaseLayer);
    EXPECT_TRUE(glided);
    EXPECT_TRUE(layered);
}

TEST(SynthEngineAllocation, ANoteOfASetSoundAllocatesOnlyItsZones)
{
    namespace bt = brovane::testing;
    const bt::Id8 left = bt::fixtureId(0x05, 0x31, 0x210), right = bt::fixtureId(0x05, 0x31, 0x211);
    bt::SetFixture f{bt::sampleFixtureResources(bt::ResourceLayout::Pa4X),
                     {{"Piano", 9, 0, {bt::fixtureId(0x05, 0x31, 0x200)}}, {"Pair", 9, 1, {left, right}}}};
    f.resources.samples.push_back(bt::linearSample("L", 20, 100, 2));
    f.resources.samples.push_back(bt::linearSample("R", 21, 100, 3));
    f.resources.multisamples.push_back({"L", left, {{4, 127, 60}}});
    f.resources.multisamples.push_back({"R", right, {{5, 127, 60}}});
    std::vector<std::vector<bt::Layer>> keys(128);
    keys[36] = {{127, bt::fixtureId(0x05, 0x31, 0x100), 0, -2, 30}};
    f.drumKits = {{0, bt::drumKitData(keys)}};
    const auto index = f.build();
    const SetSoundSource source(index);
    const auto addressOf = [&](int bank, int slot) {
        for (const auto& [address, sound] : index->userSoundsByAddress())
            if (sound->bank() == bank && sound->slot() == slot)
                return address;
        return formats::SoundAddress{-1, -1, -1};
    };
    const struct {
        const char* what;
        formats::SoundAddress address;
        int key;
        std::size_t zones;
    } notes[] = {
        {"a multisample", addressOf(9, 0), 70, 1},
        {"a stereo pair", addressOf(9, 1), 60, 2},
        {"a drum layer", addressOf(11, 0), 36, 1},
    };
    for (const auto& n : notes) {
        SCOPED_TRACE(n.what);
        const auto a = n.address;
        // The first note reads and decodes; the ones after it find everything kept.
        ASSERT_EQ(source.zonesFor(a.msb, a.lsb, a.program, n.key, 100, false).size(), n.zones);
        allocations = 0;
        counting = true;
        const auto zones = source.zonesFor(a.msb, a.lsb, a.program, n.key, 100, false);
        counting = false;
        ASSERT_EQ(zones.size(), n.zones);
        // One record for each zone and the list that holds them.
        EXPECT_EQ(allocations, static_cast<long>(n.zones) + 1);
    }

    // Once the records are prepared off the note path, a note copies them into the engine's list and nothing more,
    // at every velocity, and gets the same zones as before.
    for (const auto& n : notes)
        source.prepareZones(n.address.msb, n.address.lsb, n.address.program);
    ASSERT_EQ(source.preparedSoundCount(), std::size(notes));
    ZoneList out;
    out.reserve(16);
    for (const auto& n : notes) {
        SCOPED_TRACE(n.what);
        const auto a = n.address;
        const auto made = source.zonesFor(a.msb, a.lsb, a.program, n.key, 100, false);
        for (int velocity : {1, 100, 127}) {
            out.clear();
            allocations = 0;
            counting = true;
            source.appendZones(a.msb, a.lsb, a.program, n.key, velocity, false, out);
            counting = false;
            EXPECT_EQ(allocations, 0);
            ASSERT_EQ(out.size(), n.zones);
            for (std::size_t i = 0; i < out.size(); ++i) {
                EXPECT_TRUE(out[i]->sampleData == made[i]->sampleData);
                EXPECT_EQ(out[i]->gain, made[i]->gain);
                EXPECT_EQ(out[i]->pan, made[i]->pan);
                EXPECT_EQ(out[i]->rootKey, made[i]->rootKey);
            }
        }
    }
}

TEST(SynthEngineAllocation, PartsPlayingADesignedSampledPatchAndASetSoundThroughInsertsTakeNoMemoryNorLock)
{
    // The synth window's engine as it plays: its parts' slots, a ring for ended zones, a part on a set Sound, a part
    // on a designed patch whose sample oscillator borrows that Sound beside a saw, a part on the set Sound reached
    // by program change, each through a strip with inserts.
    namespace bt = brovane::testing;
    bt::SetFixture f{bt::sampleFixtureResources(bt::ResourceLayout::Pa4X),
                     {{"Piano", 9, 0, {bt::fixtureId(0x05, 0x31, 0x200)}}}};
    const auto index = f.build();
    const auto& [address, entry] = *index->userSoundsByAddress().begin();
    auto piano = std::make_shared<const SynthSound>(synth_model::makeSetSynthSound("SET", index, *entry, address));
    const nlohmann::ordered_json designs = nlohmann::ordered_json::parse(
        R"({"Layered": {"osc1": {"type": "sample", "sample": "piano"}, "osc2": {"level": 1}, "unison": 2}})");
    const auto registry = std::make_shared<synth_model::PatchBuilderRegistry>(
        [designs] { return designs; },
        [piano](const std::string& key) -> std::optional<synth_model::ZoneSource> {
            if (key == "piano")
                return piano->zoneSource;
            return std::nullopt;
        });
    const auto designed = synth_model::designedSoundList(designs, registry);
    ASSERT_EQ(designed.size(), 1u);
    auto layered = std::make_shared<const SynthSound>(designed[0]);

    // What the pick does on its workers: the Sound's samples decoded (one below key 60, one from it), then both
    // sounds' records made.
    const ZonePtr pianoLow = piano->zoneSource(40, 100).at(0);
    const ZonePtr pianoHigh = piano->zoneSource(70, 100).at(0);
    piano->prepareZones();
    layered->prepareZones();

    auto slots = std::make_shared<PartSoundSlots>();
    slots->sounds[0] = piano;
    slots->sounds[1] = layered;
    SynthEngine engine(SoundSourceList{slots}, 48000);
    auto ring = std::make_shared<ZoneRetireRing>();
    engine.retireZonesTo(ring);
    const auto& kinds = insertKinds();
    for (std::size_t part = 0; part < 3; ++part)
        for (std::size_t slot = 0; slot < 3; ++slot)
            engine.strips[part].inserts[slot].setKind(
                std::string(kinds[1 + (part * 7 + slot * 5) % (kinds.size() - 1)]));
    engine.handleMidi({0xC0, 0});
    engine.handleMidi({0xC1, 1});

    using Message = std::vector<std::uint8_t>;
    std::vector<std::vector<Message>> steps;
    for (int round = 0; round < 3; ++round) {
        const auto note = static_cast<std::uint8_t>(60 + round * 5);
        const auto velocity = static_cast<std::uint8_t>(20 + round * 50);
        steps.push_back({{0xC2, 0}, {0x90, note, velocity}, {0x91, note, velocity}, {0x92, 72, 90}});
        steps.push_back({{0x91, static_cast<std::uint8_t>(note + 4), 127}, {0x90, 40, 1}});
        steps.push_back({{0x80, note, 0},
                         {0x81, note, 0},
                         {0x82, 72, 0},
                         {0x81, static_cast<std::uint8_t>(note + 4), 0},
                         {0x80, 40, 0}});
    }
    std::vector<std::int16_t> block(256 * 2);
    engine.render(block.data(), block.size());
    const int silentBefore = engine.missedNotes();
    std::size_t mostVoices = 0;
    std::array<bool, 3> partSounded{};
    bool sampledLayer = false;
    allocations = 0;
    locks = 0;
    counting = true;
    for (const auto& messages : steps) {
        for (const auto& m : messages)
            engine.handleMidi(m);
        mostVoices = std::max(mostVoices, engine.voices.size());
        for (const SynthVoice& v : engine.voices) {
            if (v.part >= 0 && v.part < 3)
                partSounded[static_cast<std::size_t>(v.part)] = true;
            sampledLayer = sampledLayer || (v.part == 1 && (v.zone->sampleData == pianoLow->sampleData ||
                                                            v.zone->sampleData == pianoHigh->sampleData));
        }
        for (int b = 0; b < 10; ++b)
            engine.render(block.data(), block.size());
    }
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locks, 0);
    // Every part sounded from records made ahead: the designed part with its sampled layer and its two saws.
    EXPECT_EQ(engine.missedNotes(), silentBefore);
    EXPECT_TRUE(partSounded[0] && partSounded[1] && partSounded[2]);
    EXPECT_TRUE(sampledLayer);
    EXPECT_EQ(SetSoundSource::pendingPreparations(), 0u);
    EXPECT_GE(mostVoices, 1u + 4u + 1u);
    ring->drain();
}

TEST(SynthEngineAllocation, VoicesThatEndHandTheLastReferenceToTheirSamplesToTheDrainingThread)
{
    // Every note gets a zone over frames of its own, so once a later note has started, the ended voice holds the
    // last reference to its zone and samples. Without a ring they are freed inside the block (which shows the
    // counter sees them); with one, the blocks free nothing and the drain frees them.
    for (const bool withRing : {false, true}) {
        SCOPED_TRACE(withRing ? "with a ring" : "without a ring");
        test::EngineRig rig;
        rig.source->answer = [](int, int, int, int, int, bool) { return ZoneList{test::share(test::sineZone())}; };
        auto ring = std::make_shared<ZoneRetireRing>();
        if (withRing)
            rig.engine.retireZonesTo(ring);
        for (std::uint8_t note = 40; note < 60; ++note)
            rig.play({0x90, note, 100});
        rig.play({0x91, 72, 100}); // held throughout, and the last note the engine's lists remember
        std::vector<std::int16_t> block(512 * 2);
        rig.engine.render(block.data(), block.size());
        for (std::uint8_t note = 40; note < 60; ++note)
            rig.play({0x80, note, 0});
        frees = 0;
        allocations = 0;
        counting = true;
        for (int b = 0; b < 200 && rig.engine.voices.size() > 1; ++b)
            rig.engine.render(block.data(), block.size());
        counting = false;
        ASSERT_EQ(rig.engine.voices.size(), 1U);
        EXPECT_EQ(allocations, 0);
        if (!withRing) {
            EXPECT_GE(frees, 20);
            continue;
        }
        EXPECT_EQ(frees, 0);
        EXPECT_EQ(ring->size(), 20U);
        EXPECT_EQ(rig.engine.zonesWaitingToRetire(), 0U);
        counting = true;
        EXPECT_EQ(ring->drain(), 20U);
        counting = false;
        // Each zone record and its frames.
        EXPECT_GE(frees, 40);
        EXPECT_EQ(ring->size(), 0U);
    }
}

TEST(SynthEngineAllocation, AFullRingKeepsTheZonesUntilItHasRoom)
{
    // A stalled drain fills the ring: the voices' zones wait in the engine's own places and go in at a later block,
    // nothing freed by the render thread and nothing lost.
    test::EngineRig rig;
    rig.source->answer = [](int, int, int, int, int, bool) { return ZoneList{test::share(test::levelZone())}; };
    auto ring = std::make_shared<ZoneRetireRing>();
    rig.engine.retireZonesTo(ring);
    std::vector<std::int16_t> block(64 * 2);
    const std::size_t total = ZoneRetireRing::capacity() + 60;
    for (std::size_t n = 0; n < total; ++n) {
        rig.play({0x90, static_cast<std::uint8_t>(20 + n % 80), 100});
        rig.play({0xB0, 120, 0}); // all sound off: the voices end at once
        rig.engine.render(block.data(), block.size());
    }
    EXPECT_EQ(ring->size(), ZoneRetireRing::capacity());
    EXPECT_EQ(rig.engine.zonesWaitingToRetire(), total - ZoneRetireRing::capacity());
    EXPECT_EQ(rig.engine.zonesLetGoInPlace, 0);
    ring->drain();
    frees = 0;
    counting = true;
    rig.engine.render(block.data(), block.size());
    counting = false;
    EXPECT_EQ(frees, 0);
    EXPECT_EQ(rig.engine.zonesWaitingToRetire(), 0U);
    EXPECT_EQ(ring->size(), total - ZoneRetireRing::capacity());
}

// A bank built generator by generator: a melodic preset split by key and velocity whose zones carry every rule that
// depends on the note (cutoff by velocity, hold and decay of both envelopes by key, the modulation envelope on pitch
// and cutoff, modulators of velocity and key), with a second, panned layer over all keys; and a kit whose hi-hats
// share an exclusive class.
std::shared_ptr<const synth_model::SoundFontBank> noteRulesBank()
{
    namespace sf = synth_model::test;
    sf::RawFont font;
    font.samples.resize(4046);
    for (std::size_t i = 0; i < font.samples.size(); ++i)
        font.samples[i] = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * i / 100.0)));
    font.headers = {sf::RawSample{0, 2000, 1000, 1900, 44100, 60, 0},
                    sf::RawSample{2000, 4000, 3000, 3900, 22050, 72, 0}};
    const sf::GeneratorList rules{{54, 1},
                                  {8, 7000},
                                  {11, 1200},
                                  {7, -600 & 0xFFFF},
                                  {26, -2400 & 0xFFFF},
                                  {28, -1200 & 0xFFFF},
                                  {31, 20},
                                  {32, 30},
                                  {35, -3600 & 0xFFFF},
                                  {36, 0},
                                  {37, 300},
                                  {39, 50},
                                  {40, -40 & 0xFFFF}};
    const auto zone = [](sf::GeneratorList generators, int keys, int velocities, int sample) {
        generators.insert(generators.begin(), {{43, keys}, {44, velocities}});
        generators.emplace_back(53, sample);
        return generators;
    };
    sf::GeneratorList panned{{54, 1}, {17, 300}, {38, -1200 & 0xFFFF}};
    font.instruments = {
        {zone(rules, sf::range(0, 63), sf::range(0, 79), 0), zone(rules, sf::range(0, 63), sf::range(80, 127), 1),
         zone(rules, sf::range(64, 127), sf::range(0, 127), 0), zone(panned, sf::range(0, 127), sf::range(0, 127), 1)},
        {zone({{54, 0}}, sf::range(36, 36), sf::range(0, 127), 1),
         zone({{54, 1}, {8, 9000}}, sf::range(38, 38), sf::range(0, 127), 0),
         zone({{54, 1}}, sf::range(38, 38), sf::range(0, 127), 1),
         zone({{54, 1}, {57, 1}}, sf::range(42, 42), sf::range(0, 127), 0),
         zone({{54, 1}, {57, 1}, {39, 100}}, sf::range(46, 46), sf::range(0, 127), 1)},
    };
    // The bank's own note modulators: velocity to the release and to the cutoff, and the default's twin at another
    // amount, key to the pan at preset level.
    const std::vector<sf::RawModulator> modulators{{0x0002, 38, 1200}, {0x0502, 48, 600}, {0x0102, 8, -2400 & 0xFFFF}};
    font.instrumentModulators = {{modulators, modulators, modulators}};
    font.presets = {sf::RawPreset{"Piano", 0, 0, {{{36, 600}, {41, 0}}}, {{{0x0203, 17, 300}}}},
                    sf::RawPreset{"Kit", 0, 128, {{{41, 1}}}}};
    return synth_model::parseSoundFont("rules.sf2", sf::assemble(font.chunks()));
}

TEST(SynthEngineAllocation, SoundFontNotesStartFromTheBanksOwnRecordsWithoutMemoryOrLocks)
{
    // Melodic notes over the key and velocity splits and drum notes with layers and an exclusive class, between
    // and across blocks: each note copies the bank's records and its voices work out their own values.
    const auto bank = noteRulesBank();
    SynthEngine engine(SoundSourceList{bank}, 48000);
    using Message = std::vector<std::uint8_t>;
    const auto on = [](int channel, int note, int velocity) {
        return Message{static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(note),
                       static_cast<std::uint8_t>(velocity)};
    };
    const auto off = [](int channel, int note) {
        return Message{static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(note), 0};
    };
    std::vector<std::vector<Message>> steps;
    for (int round = 0; round < 4; ++round) {
        const int t = round * 5;
        steps.push_back({on(0, 30 + t, 40), on(0, 48 + t, 100), on(0, 62 + t, 127), on(9, 36, 20 + 30 * round)});
        steps.push_back({on(0, 70 + t, 1), on(0, 90 + t, 80), on(9, 46, 100), on(9, 38, 127 - 20 * round)});
        steps.push_back({off(0, 30 + t), on(9, 42, 64), on(1, 55 + t, 110), {0xB0, 64, 127}, off(0, 48 + t)});
        steps.push_back({off(0, 62 + t), off(0, 70 + t), off(9, 36), off(9, 46), {0xB0, 64, 0}, off(1, 55 + t)});
        steps.push_back({off(0, 90 + t), off(9, 38), off(9, 42)});
    }

    std::vector<std::int16_t> block(256 * 2);
    engine.render(block.data(), block.size());
    std::set<const SynthZone*> zonesSeen;
    std::set<double> cutoffsSeen;
    std::size_t mostVoices = 0;
    bool drumPlayed = false, modulated = false;
    const auto look = [&] {
        // Outside the count: the sets take memory, the engine must not.
        counting = false;
        for (const SynthVoice& v : engine.voices) {
            zonesSeen.insert(v.zone.get());
            if (v.zone->centsCutoff)
                cutoffsSeen.insert(v.noteValues.cutoffHz);
            modulated = modulated || v.noteValues.releaseScale != 1;
            drumPlayed = drumPlayed || v.part == 9;
        }
        mostVoices = std::max(mostVoices, engine.voices.size());
        counting = true;
    };
    allocations = 0;
    locks = 0;
    counting = true;
    for (const auto& messages : steps) {
        for (const auto& m : messages)
            engine.handleMidi(m);
        look();
        for (int b = 0; b < 10; ++b) {
            engine.render(block.data(), block.size());
            look();
        }
    }
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locks, 0);
    // Every kind of zone sounded, the voices played the bank's own records (nine zones in all), and the notes'
    // velocities gave their voices cutoffs of their own.
    EXPECT_TRUE(drumPlayed);
    EXPECT_TRUE(modulated);
    EXPECT_GE(mostVoices, 8U);
    EXPECT_EQ(zonesSeen.size(), 9U);
    EXPECT_GE(cutoffsSeen.size(), 5U);
    EXPECT_EQ(engine.missedNotes(), 0);
}

} // namespace
} // namespace brovane::synth_engine
