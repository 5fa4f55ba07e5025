// The zones of designed patches: the default patch's one zone, unison voices with their detune, pan and gain,
// the dedicated oscillators first and the noise layer last, borrowed sample zones with their shifted keys, the
// cutoff rules, the octave bands at the keyboard's ends, and the registry of builders by patch name.
#include "app/synth_engine/real_time_notes.h"
#include "app/synth_engine/stored_record_error.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/patch_zone_builder.h"
#include "app/synth_model/synth_waves.h"
#include "testing/audio_measures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brovane::synth_model {
namespace {

using Json = nlohmann::ordered_json;
using synth_engine::SynthZone;
using synth_engine::ZoneList;

ZoneList zonesOf(const char* json, int key = 60, SampleResolver resolver = {})
{
    return PatchZoneBuilder(SynthPatch::fromJson(Json::parse(json)), std::move(resolver)).zonesFor(key, 100);
}

TEST(PatchZoneBuilder, TheDefaultPatchPlaysOneSawZone)
{
    const auto zones = zonesOf("{}");
    ASSERT_EQ(zones.size(), 1u);
    const SynthZone& z = *zones[0];
    EXPECT_EQ(z.sampleData, wavetableZone(SynthOscillator{}, 5).sampleData);
    EXPECT_EQ(z.rootKey, 66);
    EXPECT_EQ(std::tuple(z.tuneCents, z.gain, z.pan), std::tuple(0.0, 1.0, 0.0));
    EXPECT_EQ(std::tuple(z.attack, z.hold, z.decay, z.sustain, z.release), std::tuple(0.005, 0.0, 0.4, 0.8, 0.3));
    EXPECT_EQ(std::tuple(z.cutoffHz, z.resonance, z.filterSlope24), std::tuple(6000.0, 0.707, false));
    EXPECT_FALSE(z.filterAttack.has_value());
    EXPECT_EQ(z.role, "main");
    EXPECT_EQ(zonesOf("{}", 127).at(0)->rootKey, 126);
    EXPECT_EQ(zonesOf("{}", 0).at(0)->rootKey, 6);
    // Only the first "count" oscillators sound.
    EXPECT_EQ(zonesOf(R"({"count": 2, "osc3": {"on": true, "level": 1}})").size(), 1u);
    EXPECT_EQ(zonesOf(R"({"osc3": {"on": true, "level": 1}})").size(), 2u);
    EXPECT_TRUE(zonesOf(R"({"osc1": {"on": false}})").empty());
}

TEST(PatchZoneBuilder, UnisonVoicesSpreadTuningAndPan)
{
    const auto zones = zonesOf(R"({"osc2": {"level": 1, "wave": "Sine", "detune": 5, "pan": 0.5},
                                   "unison": 3, "spread": 12, "stereo": 0.7})");
    ASSERT_EQ(zones.size(), 6u);
    const double tunes[] = {-12, 0, 12, -7, 5, 17};
    const double pans[] = {-0.7, 0, 0.7, -0.2, 0.5, 1.0};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(zones[i]->tuneCents, tunes[i], 1e-12) << i;
        EXPECT_NEAR(zones[i]->pan, pans[i], 1e-12) << i;
        EXPECT_NEAR(zones[i]->gain, 1 / std::sqrt(6.0), 1e-12) << i;
    }
    EXPECT_NE(zones[0]->sampleData, zones[3]->sampleData);
    EXPECT_EQ(zonesOf(R"({"unison": 1, "stereo": 1})").at(0)->pan, 0);
    EXPECT_EQ(unisonOffsets(0, 10), std::vector<double>{0.0});
    EXPECT_EQ(unisonOffsets(5, 10), (std::vector<double>{-10, -5, 0, 5, 10}));
}

TEST(PatchZoneBuilder, DedicatedOscillatorsComeFirstAndNoiseLast)
{
    const auto bend = zonesOf(R"({"osc2": {"level": 1}, "unison": 4,
                                  "special": {"bendUp": {"on": true, "wave": "Sine", "level": 0.8}}})");
    ASSERT_EQ(bend.size(), 1u + 2 * 4);
    EXPECT_EQ(bend[0]->role, "bendUp");
    EXPECT_NEAR(bend[0]->gain, 0.8 * 4 / std::sqrt(8.0), 1e-12);
    EXPECT_EQ(std::tuple(bend[0]->tuneCents, bend[0]->pan), std::tuple(0.0, 0.0));
    EXPECT_EQ(bend[1]->role, "main");

    const auto attack =
        zonesOf(R"({"special": {"attack": {"on": true, "type": "noise", "level": 0.5, "width": 0.7, "ownEnv": true,
                                           "a": 0.001, "d": 0.06, "s": 0, "r": 0.05}}})");
    ASSERT_EQ(attack.size(), 2u);
    const SynthZone& a = *attack[0];
    EXPECT_EQ(a.role, "attack");
    EXPECT_EQ(a.sampleData, noiseZone(0.7).sampleData);
    EXPECT_EQ(a.gain, 0.5);
    EXPECT_EQ(std::tuple(a.attack, a.decay, a.sustain, a.release), std::tuple(0.001, 0.06, 0.0, 0.05));
    EXPECT_EQ(a.cutoffHz, 6000);

    const auto noisy = zonesOf(R"({"noise": 0.5, "noiseColour": 0.5})");
    ASSERT_EQ(noisy.size(), 2u);
    EXPECT_EQ(noisy[1]->sampleData, noiseZone(0.5).sampleData);
    EXPECT_NEAR(noisy[1]->gain, 0.3, 1e-12);
    EXPECT_EQ(noisy[1]->role, "main");
    EXPECT_EQ(noisy[1]->release, 0.3);
}

TEST(PatchZoneBuilder, SampleOscillatorsBorrowZonesAtTheShiftedKey)
{
    int asked = 0;
    std::vector<int> keys;
    const SampleResolver resolver = [&](const std::string& key) -> std::optional<ZoneSource> {
        ++asked;
        if (key != "lib|Piano") {
            return std::nullopt;
        }
        return ZoneSource([&keys](int k, int) {
            keys.push_back(k);
            SynthZone z = wavetableZone(SynthOscillator{}, 3);
            z.tuneCents = 7;
            return ZoneList{std::make_shared<const SynthZone>(z)};
        });
    };
    const PatchZoneBuilder builder(
        SynthPatch::fromJson(Json::parse(R"({"osc1": {"type": "sample", "sample": "lib|Piano", "oct": -1},
                                              "osc2": {"type": "sample", "sample": "lib|Gone", "level": 1}})")),
        resolver);
    EXPECT_TRUE(builder.zonesFor(5, 100).empty());
    const auto zones = builder.zonesFor(70, 100);
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(keys, std::vector<int>{58});
    EXPECT_EQ(zones[0]->tuneCents, 7 - 1200);
    EXPECT_NEAR(zones[0]->gain, 1 / std::sqrt(2.0), 1e-12);
    builder.zonesFor(72, 100);
    EXPECT_EQ(asked, 2); // once per key, the unresolved one included
    EXPECT_TRUE(zonesOf(R"({"osc1": {"type": "sample", "sample": "lib|Piano"}})").empty());
}

TEST(PatchZoneBuilder, PreparedRecordsAnswerLikeTheBuiltOnesAndSamplePatchesKeepBuilding)
{
    // Unison, a bend layer, an attack noise and the noise layer: every kind of zone a patch without samples makes.
    const PatchZoneBuilder builder(SynthPatch::fromJson(Json::parse(
        R"({"osc2": {"level": 1, "wave": "Sine", "detune": 5}, "unison": 3, "spread": 12, "stereo": 0.7,
            "noise": 0.4, "special": {"bendUp": {"on": true, "wave": "Sine", "level": 0.8},
                                      "attack": {"on": true, "type": "noise", "level": 0.5}}})")));
    const auto appended = [&](int key, int velocity) {
        ZoneList out;
        builder.appendZones(0, 0, 0, key, velocity, false, out);
        return out;
    };
    ASSERT_FALSE(builder.zonesPrepared());
    EXPECT_EQ(appended(60, 100).size(), builder.zonesFor(60, 100).size()); // built, as before
    ASSERT_TRUE(builder.prepareZones());
    ASSERT_TRUE(builder.zonesPrepared());
    for (int key : {0, 11, 12, 60, 126, 127}) {
        SCOPED_TRACE(key);
        const auto built = builder.zonesFor(key, 100);
        const auto ready = appended(key, 1);
        ASSERT_EQ(ready.size(), built.size());
        for (std::size_t i = 0; i < built.size(); ++i) {
            EXPECT_EQ(ready[i]->sampleData, built[i]->sampleData);
            EXPECT_EQ(ready[i]->role, built[i]->role);
            EXPECT_EQ(std::tuple(ready[i]->rootKey, ready[i]->tuneCents, ready[i]->pan, ready[i]->gain),
                      std::tuple(built[i]->rootKey, built[i]->tuneCents, built[i]->pan, built[i]->gain));
        }
        // The same records whatever the velocity: a note makes none.
        EXPECT_EQ(appended(key, 127), ready);
    }
    // Past the keyboard the note is built as before.
    EXPECT_EQ(appended(128, 100).size(), builder.zonesFor(128, 100).size());

    // A sample oscillator answers by velocity through its source: its records come by band of velocities that
    // answer alike, and a note of any velocity finds the band's records.
    int asked = 0;
    const SampleResolver resolver = [&asked](const std::string&) -> std::optional<ZoneSource> {
        return ZoneSource([&asked](int, int velocity) {
            ++asked;
            SynthZone z = wavetableZone(SynthOscillator{}, 3);
            z.gain = velocity <= 40 ? 0.25 : velocity <= 100 ? 0.5 : 1.0;
            return ZoneList{std::make_shared<const SynthZone>(z)};
        });
    };
    const PatchZoneBuilder sampled(SynthPatch::fromJson(Json::parse(
                                       R"({"osc1": {"type": "sample", "sample": "lib|Piano"}, "osc2": {"level": 1}})")),
                                   resolver);
    const auto sampledZones = [&](int key, int velocity) {
        ZoneList out;
        sampled.appendZones(0, 0, 0, key, velocity, false, out);
        return out;
    };
    ASSERT_TRUE(sampled.prepareZones());
    ASSERT_TRUE(sampled.zonesPrepared());
    const int askedAhead = asked;
    const struct {
        int velocity;
        double sampleGain;
    } bands[] = {{1, 0.25}, {40, 0.25}, {41, 0.5}, {100, 0.5}, {101, 1.0}, {127, 1.0}};
    for (const auto& band : bands) {
        SCOPED_TRACE(band.velocity);
        const auto ready = sampledZones(60, band.velocity);
        const auto built = sampled.zonesFor(60, band.velocity);
        ASSERT_EQ(ready.size(), 2u);
        ASSERT_EQ(built.size(), 2u);
        for (std::size_t i = 0; i < built.size(); ++i) {
            EXPECT_EQ(ready[i]->sampleData, built[i]->sampleData);
            EXPECT_DOUBLE_EQ(ready[i]->gain, built[i]->gain);
        }
    }
    EXPECT_NE(sampledZones(60, 40)[0]->gain, sampledZones(60, 41)[0]->gain);
    // Within a band a note copies the same records.
    EXPECT_EQ(sampledZones(60, 41), sampledZones(60, 100));
    // Across bands the saw's record, which the velocity does not change, is one.
    EXPECT_NE(sampledZones(60, 40)[0], sampledZones(60, 41)[0]);
    EXPECT_EQ(sampledZones(60, 40)[1], sampledZones(60, 41)[1]);
    asked = askedAhead;
    sampledZones(30, 64);
    EXPECT_EQ(asked, askedAhead) << "a prepared note asked its source";
}

TEST(PatchZoneBuilder, ARealTimeNoteBeforeTheRecordsPlaysTheOwnOscillatorsWithoutAskingTheSamples)
{
    bool asked = false;
    const PatchZoneBuilder sampled(
        SynthPatch::fromJson(
            Json::parse(R"({"osc1": {"type": "sample", "sample": "lib|Piano"}, "osc2": {"level": 1}})")),
        [&asked](const std::string&) -> std::optional<ZoneSource> {
            asked = true;
            return ZoneSource([](int, int) { return ZoneList{std::make_shared<const SynthZone>()}; });
        });
    ZoneList out;
    {
        const synth_engine::RealTimeNoteScope realTime(true);
        sampled.appendZones(0, 0, 0, 60, 100, false, out);
    }
    EXPECT_FALSE(asked);
    EXPECT_FALSE(synth_engine::realTimeNoteStarts);
    ASSERT_EQ(out.size(), 1u);
    // Off the real-time thread the whole patch is built, as an offline render needs it.
    ZoneList whole;
    sampled.appendZones(0, 0, 0, 60, 100, false, whole);
    EXPECT_TRUE(asked);
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_EQ(out[0]->sampleData, whole[1]->sampleData);
}

TEST(PatchZoneBuilder, ASampledLayerThatAnswersEveryVelocityApartKeepsNoRecordsAndBuildsEachNote)
{
    // A borrowed sound whose record changes with every velocity would keep 127 lists a key: the patch keeps none,
    // and every note, in real time too, plays its sampled layer at its own velocity.
    const PatchZoneBuilder sampled(SynthPatch::fromJson(Json::parse(
                                       R"({"osc1": {"type": "sample", "sample": "lib|Piano"}, "osc2": {"level": 1}})")),
                                   [](const std::string&) -> std::optional<ZoneSource> {
                                       return ZoneSource([](int, int velocity) {
                                           SynthZone z = wavetableZone(SynthOscillator{}, 3);
                                           z.gain = velocity / 127.0;
                                           return ZoneList{std::make_shared<const SynthZone>(z)};
                                       });
                                   });
    EXPECT_FALSE(sampled.prepareZones());
    EXPECT_FALSE(sampled.zonesPrepared());
    for (const int velocity : {1, 64, 127}) {
        SCOPED_TRACE(velocity);
        ZoneList live;
        {
            const synth_engine::RealTimeNoteScope realTime(true);
            sampled.appendZones(0, 0, 0, 60, velocity, false, live);
        }
        const auto built = sampled.zonesFor(60, velocity);
        ASSERT_EQ(live.size(), 2u);
        ASSERT_EQ(built.size(), 2u);
        for (std::size_t i = 0; i < built.size(); ++i)
            EXPECT_DOUBLE_EQ(live[i]->gain, built[i]->gain);
    }
    ZoneList soft, loud;
    sampled.appendZones(0, 0, 0, 60, 1, false, soft);
    sampled.appendZones(0, 0, 0, 60, 127, false, loud);
    EXPECT_LT(soft[0]->gain, loud[0]->gain);
}

TEST(PatchZoneBuilder, CutoffRules)
{
    const struct {
        const char* json;
        double cutoff, resonance;
    } cases[] = {
        {R"({"filterOn": false, "osc1": {"highCut": 5000}})", 5000, 0.707},
        {R"({"cutoff": 6000, "reso": 2, "osc1": {"highCut": 5000}})", 5000, 1.414},
        {R"({"cutoff": 3000, "osc1": {"highCut": 5000}})", 3000, 0.707},
        {R"({"cutoff": 20000})", 0, 0.707},
        {R"({"cutoff": 20000, "fenv": 1})", 20000, 0.707},
        {R"({"cutoff": 20000, "osc1": {"velC": 0.5}})", 9000, 0.707},
        {R"({"filterOn": false, "osc1": {"atC": -0.2}})", 9000, 0.707},
        {R"({"filterOn": false})", 0, 0.707},
    };
    for (const auto& c : cases) {
        // The zone, not a reference into the list that goes at the end of the line.
        const auto zone = zonesOf(c.json).at(0);
        const SynthZone& z = *zone;
        EXPECT_EQ(z.cutoffHz, c.cutoff) << c.json;
        EXPECT_NEAR(z.resonance, c.resonance, 1e-12) << c.json;
    }
    const auto ownZone = zonesOf(R"({"fown": true, "fa": 0.1, "fd": 0.2, "fs": 0.3, "fr": 0.4, "slope": 24,
                                        "fenv": 2, "keyTrack": 0.5, "osc1": {"lowCut": 80, "fx": "fuzz",
                                        "arp": "up", "arpO": 2, "sRev": 0.25, "eqF": 2000}})")
                             .at(0);
    const SynthZone& own = *ownZone;
    EXPECT_EQ(std::tuple(*own.filterAttack, *own.filterDecay, *own.filterSustain, *own.filterRelease),
              std::tuple(0.1, 0.2, 0.3, 0.4));
    EXPECT_TRUE(own.filterSlope24);
    EXPECT_EQ(std::tuple(own.filterEnvAmount, own.keyTrack, own.lowCutHz), std::tuple(2.0, 0.5, 80.0));
    EXPECT_EQ(std::tuple(own.effectKind, own.arpMode, own.arpOctaves, own.reverbSend, own.eqMidHz),
              std::tuple(std::string("fuzz"), std::string("up"), 2, 0.25, 2000.0));
    EXPECT_FALSE(zonesOf(R"({"filterOn": false, "slope": 24, "fenv": 2})").at(0)->filterSlope24);
}

TEST(PatchBuilderRegistry, BuildsEachNamedPatchOnceAndStopsAtCycles)
{
    Json designs = Json::parse(R"({
        "Saw": {},
        "Self": {"osc1": {"type": "sample", "sample": "design|Self"}, "osc2": {"level": 1}},
        "A": {"osc2": {"type": "sample", "sample": "design|B", "level": 1}},
        "B": {"osc2": {"type": "sample", "sample": "design|A", "level": 1}},
        "Broken": {"osc1": {"level": "loud"}}})");
    std::shared_ptr<PatchBuilderRegistry> registry;
    registry = std::make_shared<PatchBuilderRegistry>(
        [&] { return designs; },
        [&](const std::string& key) -> std::optional<ZoneSource> {
            const std::string name = key.substr(key.find('|') + 1);
            return ZoneSource([&registry, name](int k, int v) { return registry->patchBuilder(name)->zonesFor(k, v); });
        });
    const auto saw = registry->patchBuilder("Saw");
    EXPECT_EQ(registry->patchBuilder("Saw"), saw);
    EXPECT_EQ(saw->zonesFor(60, 100).size(), 1u);
    EXPECT_EQ(registry->patchBuilder("Self")->zonesFor(60, 100).size(), 1u);
    // A's saw, then through B: B's saw, and B's way back to A gives nothing.
    EXPECT_EQ(registry->patchBuilder("A")->zonesFor(60, 100).size(), 2u);
    const std::size_t built = registry->size();
    EXPECT_THROW(registry->patchBuilder("Nobody"), std::out_of_range);
    EXPECT_THROW(registry->patchBuilder("Broken"), synth_engine::StoredRecordError);
    EXPECT_EQ(registry->size(), built);
    registry->clear();
    EXPECT_EQ(registry->size(), 0u);
    designs["Saw"] = Json{{"osc1", {{"wave", "Square"}}}};
    EXPECT_EQ(registry->patchBuilder("Saw")->patch().oscillators[0].wave, "Square");
}

TEST(PatchBuilderRegistry, NotesReadThePublishedBuildersBySlot)
{
    const Json designs =
        Json::parse(R"({"Saw": {}, "Pair": {"osc2": {"level": 1}}, "Broken": {"osc1": {"level": "x"}}})");
    PatchBuilderRegistry registry([&] { return designs; }, {});
    const std::size_t saw = registry.slotOf("Saw");
    const std::size_t pair = registry.slotOf("Pair");
    EXPECT_NE(saw, pair);
    EXPECT_EQ(registry.slotOf("Saw"), saw);
    const auto zonesIn = [&](std::size_t slot) {
        ZoneList out;
        registry.appendZones(slot, 60, 100, out);
        return out.size();
    };
    // Nothing is built on the note path.
    EXPECT_EQ(zonesIn(saw), 0u);
    EXPECT_EQ(registry.size(), 0u);
    registry.buildAll(designs);
    EXPECT_EQ(registry.size(), 2u); // the damaged design stays unbuilt
    EXPECT_EQ(zonesIn(saw), 1u);
    EXPECT_EQ(zonesIn(pair), 2u);
    EXPECT_EQ(zonesIn(registry.slotOf("Broken")), 0u);
    EXPECT_EQ(zonesIn(999), 0u);
    // A builder a note holds outlives a clear; the slot stays the name's.
    const auto held = registry.publishedBuilder(pair);
    registry.clear();
    EXPECT_EQ(zonesIn(pair), 0u);
    EXPECT_EQ(held->zonesFor(60, 100).size(), 2u);
    EXPECT_EQ(registry.patchBuilder("Pair")->zonesFor(60, 100).size(), 2u);
    EXPECT_EQ(registry.slotOf("Pair"), pair);
    EXPECT_EQ(zonesIn(pair), 2u);
}

TEST(PatchBuilderRegistry, ReadsTheSettingsDesigns)
{
    shell::AppSettings settings{std::filesystem::path("unused.json")};
    settings.set("toneDesigns", Json{{"Bell", {{"osc1", {{"wave", "Bell"}}}, {"unison", 2}}}});
    PatchBuilderRegistry registry(settings, {});
    EXPECT_EQ(registry.patchBuilder("Bell")->zonesFor(60, 100).size(), 2u);
    try {
        registry.patchBuilder("Organ");
        ADD_FAILURE() << "an unknown design was built";
    }
    catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Tingulli i projektuar Organ nuk ekziston");
    }
}

} // namespace
} // namespace brovane::synth_model

namespace brovane::synth_model {
namespace {

// The engine's left channel of one held note of a patch.
std::vector<double> played(const char* json, int key)
{
    const auto builder = std::make_shared<const PatchZoneBuilder>(SynthPatch::fromJson(Json::parse(json)));
    synth_engine::SynthEngine engine(synth_engine::SoundSourceList{builder}, 48000);
    engine.handleMidi({0x90, static_cast<std::uint8_t>(key), 127});
    std::vector<std::int16_t> out(48000 * 2);
    for (std::size_t done = 0; done < out.size(); done += 1024) {
        engine.render(out.data() + done, std::min<std::size_t>(1024, out.size() - done));
    }
    return testing::splitStereo(out).left;
}

TEST(PatchZoneBuilder, PlayedByTheEngineAtTheKeysPitch)
{
    const struct {
        const char* json;
        int key;
        double hz;
    } cases[] = {
        {R"({"osc1": {"wave": "Sine"}})", 69, 440},
        {R"({"osc1": {"wave": "Sine"}})", 60, midiNoteToHz(60)},
        {R"({"osc1": {"wave": "Sine", "oct": 1}})", 69, 880},
        {R"({"osc1": {"wave": "Sine", "semi": -5, "detune": 50}})", 69, 440 * std::pow(2.0, -4.5 / 12)},
        {R"({"osc1": {"wave": "Sine"}})", 127, midiNoteToHz(127)},
    };
    for (const auto& c : cases) {
        const auto audio = played(c.json, c.key);
        EXPECT_NEAR(testing::centsBetween(testing::dominantFrequency(audio, 48000, 4800, 38400), c.hz), 0, 2)
            << c.json << " " << c.key;
    }
}

} // namespace
} // namespace brovane::synth_model
