// Designed patches as JSON: defaults of a missing key, clamps and fallbacks, the wrong kinds that fail a read,
// the oscillator list with its count, the dedicated oscillators, and a write read back.
#include "app/synth_engine/stored_record_error.h"
#include "app/synth_model/synth_patch.h"

#include <gtest/gtest.h>

namespace brovane::synth_model {
namespace {

using Json = nlohmann::ordered_json;

SynthPatch read(const char* text)
{
    return SynthPatch::fromJson(Json::parse(text));
}

TEST(SynthPatchJson, TheEmptyObjectIsTheDefaultSaw)
{
    const SynthPatch p = read("{}");
    EXPECT_EQ(p.name, "Vex Tone");
    EXPECT_EQ(p.cat, "");
    EXPECT_EQ(p.count, 3);
    EXPECT_EQ(p.oscillators[0], SynthOscillator{});
    EXPECT_TRUE(p.oscillators[0].isAudible());
    EXPECT_TRUE(p.oscillators[1].on);
    EXPECT_EQ(p.oscillators[1].level, 0);
    EXPECT_FALSE(p.oscillators[2].on);
    for (std::size_t i = 3; i < 12; ++i) {
        EXPECT_FALSE(p.oscillators[i].on);
        EXPECT_EQ(p.oscillators[i].level, 0);
    }
    EXPECT_EQ(p.unison, 1);
    EXPECT_EQ(p.cutoff, 6000);
    EXPECT_TRUE(p.filterOn);
    EXPECT_EQ(p.slope, 12);
    EXPECT_EQ(std::tuple(p.a, p.d, p.s, p.r), std::tuple(0.005, 0.4, 0.8, 0.3));
    ASSERT_EQ(p.special.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(p.special[k].first, specialOscillatorKeys[k]);
        EXPECT_EQ(p.special[k].second, defaultSpecialOscillator(p.special[k].first));
    }
    const SynthOscillator& attack = p.special[2].second;
    EXPECT_EQ(std::tuple(attack.on, attack.type, attack.level, attack.width, attack.ownEnv),
              std::tuple(false, std::string("noise"), 0.5, 0.7, true));
    EXPECT_EQ(std::tuple(attack.a, attack.d, attack.s, attack.r), std::tuple(0.001, 0.06, 0.0, 0.05));
    EXPECT_EQ(p.special[3].second.width, 0.35);
    EXPECT_EQ(p.special[0].second.wave, "Sine");
    EXPECT_EQ(p.special[0].second.level, 0.8);
}

TEST(SynthPatchJson, NumbersClampAndTextsFallBack)
{
    const struct {
        const char* json;
        std::function<void(const SynthPatch&)> check;
    } cases[] = {
        {R"({"unison": 9})", [](const SynthPatch& p) { EXPECT_EQ(p.unison, 7); }},
        {R"({"unison": 0})", [](const SynthPatch& p) { EXPECT_EQ(p.unison, 1); }},
        {R"({"unison": 2.9})", [](const SynthPatch& p) { EXPECT_EQ(p.unison, 2); }},
        {R"({"slope": 24})", [](const SynthPatch& p) { EXPECT_EQ(p.slope, 24); }},
        {R"({"slope": 24.0})", [](const SynthPatch& p) { EXPECT_EQ(p.slope, 24); }},
        {R"({"slope": 18})", [](const SynthPatch& p) { EXPECT_EQ(p.slope, 12); }},
        {R"({"slope": "24"})", [](const SynthPatch& p) { EXPECT_EQ(p.slope, 12); }},
        {R"({"cutoff": 5, "reso": 99})",
         [](const SynthPatch& p) {
             EXPECT_EQ(p.cutoff, 60);
             EXPECT_EQ(p.reso, 10);
         }},
        {R"({"osc1": {"wave": "sine", "arpR": "1/12", "oct": -5, "semi": 30, "type": 3}})",
         [](const SynthPatch& p) {
             EXPECT_EQ(p.oscillators[0].wave, "Saw");
             EXPECT_EQ(p.oscillators[0].arpR, "1/16");
             EXPECT_EQ(p.oscillators[0].oct, -3);
             EXPECT_EQ(p.oscillators[0].semi, 24);
             EXPECT_EQ(p.oscillators[0].type, "wave");
         }},
        {R"({"osc1": {"oct": 1.9, "width": 0, "highCut": 50, "arpR": "1/8T", "fx": "ring"}})",
         [](const SynthPatch& p) {
             EXPECT_EQ(p.oscillators[0].oct, 1);
             EXPECT_EQ(p.oscillators[0].width, 0.05);
             EXPECT_EQ(p.oscillators[0].highCut, 200);
             EXPECT_EQ(p.oscillators[0].arpR, "1/8T");
             EXPECT_EQ(p.oscillators[0].fx, "ring");
         }},
        {R"({"more": [{}, {}, {}, {}, {}, {}, {}, {}, {}, {"wave": "Bell"}, {}]})",
         [](const SynthPatch& p) {
             EXPECT_EQ(p.count, 12);
             EXPECT_EQ(p.oscillators[11].wave, "Saw");
             EXPECT_TRUE(p.oscillators[11].on);
         }},
        {R"({"more": [5, {"wave": "Sine"}]})",
         [](const SynthPatch& p) {
             EXPECT_EQ(p.count, 5);
             EXPECT_EQ(p.oscillators[3].wave, "Sine");
             EXPECT_FALSE(p.oscillators[4].on);
         }},
        {R"({"count": 40})", [](const SynthPatch& p) { EXPECT_EQ(p.count, 12); }},
        {R"({"count": -2})", [](const SynthPatch& p) { EXPECT_EQ(p.count, 1); }},
        {R"({"special": {"bendUp": 5, "release": {"on": true}}})",
         [](const SynthPatch& p) {
             EXPECT_EQ(p.special[0].second, defaultSpecialOscillator("bendUp"));
             EXPECT_TRUE(p.special[3].second.on);
             EXPECT_EQ(p.special[3].second.type, "wave");
         }},
        {R"({"osc1": {"sample": "lib|Piano", "type": "sample"}, "voice": {"mono": true}})",
         [](const SynthPatch& p) {
             EXPECT_EQ(p.oscillators[0].sample, "lib|Piano");
             EXPECT_TRUE(p.oscillators[0].isAudible());
             EXPECT_TRUE(p.voice.mono);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        c.check(read(c.json));
    }
    SynthOscillator sampleWithout;
    sampleWithout.type = "sample";
    EXPECT_FALSE(sampleWithout.isAudible());
}

TEST(SynthPatchJson, AWrongKindFailsTheWholeRead)
{
    for (const char* json : {R"({"osc1": {"level": "1"}})", R"({"osc1": {"on": 1}})", R"({"osc2": {"sample": 4}})",
                             R"({"name": 7})", R"({"osc3": []})", R"({"more": {}})", R"({"voice": 3})",
                             R"({"special": []})", R"({"unison": "2"})", R"([])"}) {
        EXPECT_THROW(read(json), synth_engine::StoredRecordError) << json;
    }
}

TEST(SynthPatchJson, WritesTheCountAndReadsBackWhatItWrote)
{
    const SynthPatch two = read(R"({"count": 2, "osc3": {"on": true}})");
    const Json written = two.toJson();
    EXPECT_EQ(written.at("more"), Json::array());
    EXPECT_EQ(written.at("count"), 2);
    EXPECT_EQ(two.activeOscillators().size(), 2u);
    EXPECT_EQ(written.at("osc1").size(), 43u);
    EXPECT_TRUE(written.at("osc1").at("sample").is_null());
    EXPECT_TRUE(written.at("osc1").at("oct").is_number_integer());
    EXPECT_TRUE(written.at("osc1").at("level").is_number_float());
    const std::vector<std::string> keys = {"name", "cat", "osc1", "osc2", "osc3", "more", "count", "unison"};
    auto it = written.begin();
    for (const auto& key : keys) {
        EXPECT_EQ((it++).key(), key);
    }

    SynthOscillator lead;
    lead.wave = "Pulse";
    lead.width = 0.3;
    lead.oct = -1;
    lead.fx = "drive";
    SynthOscillator fourth;
    fourth.type = "noise";
    fourth.sample = "k";
    fourth.sampleName = "Kick";
    SynthPatch::Options o;
    o.cat = "Lead";
    o.more = {fourth, fourth};
    o.count = 4;
    o.unison = 3;
    o.slope = 24;
    o.fown = true;
    o.special = {{"attack", defaultSpecialOscillator("bendUp")}};
    const SynthPatch p("Mine", lead, 1.5, o);
    const SynthPatch back = SynthPatch::fromJson(p.toJson());
    // The second further oscillator lies past the count and is not written.
    Json expected = p.toJson();
    EXPECT_EQ(expected.at("more").size(), 1u);
    EXPECT_EQ(back.toJson(), expected);
    EXPECT_EQ(back.oscillators[3], fourth);
    EXPECT_FALSE(back.oscillators[4].on);
    EXPECT_EQ(back.oscillators[4].level, 0);
    EXPECT_EQ(back.special[2].second, defaultSpecialOscillator("bendUp"));
}

} // namespace
} // namespace brovane::synth_model
