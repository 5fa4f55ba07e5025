#include "app/synth_engine/mixer_strip.h"
#include "app/synth_engine/stored_record_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace brovane::synth_engine {
namespace {

using Json = nlohmann::ordered_json;

TEST(MixerStrip, NeutralOnlyWithoutGainCutOrInsert)
{
    struct Case {
        const char* what;
        void (*change)(MixerStrip&);
        bool neutral;
    };
    const Case cases[] = {
        {"fresh", [](MixerStrip&) {}, true},
        {"midF", [](MixerStrip& s) { s.midF = 3000; }, true},
        {"mute", [](MixerStrip& s) { s.mute = true; }, true},
        {"solo", [](MixerStrip& s) { s.solo = true; }, true},
        {"low", [](MixerStrip& s) { s.low = -1; }, false},
        {"mid", [](MixerStrip& s) { s.mid = 2; }, false},
        {"high", [](MixerStrip& s) { s.high = 0.5; }, false},
        {"cut", [](MixerStrip& s) { s.cut = 80; }, false},
        {"insert 3", [](MixerStrip& s) { s.inserts[2].setKind("echo"); }, false},
    };
    for (const auto& c : cases) {
        MixerStrip s;
        c.change(s);
        EXPECT_EQ(s.isNeutral(), c.neutral) << c.what;
    }
}

TEST(MixerStrip, JsonKeysInOrderWithTheThirdInsertOnlyWhenSet)
{
    MixerStrip s;
    std::vector<std::string> keys;
    const auto json = s.toJson();
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"low", "mid", "high", "midF", "cut", "insert", "amount", "speed",
                                              "insert2", "amount2", "speed2", "mute", "solo"}));
    s.inserts[2].setKind("chorus");
    const auto withThird = s.toJson();
    keys.clear();
    for (auto it = withThird.begin(); it != withThird.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys.size(), 16U);
    EXPECT_EQ(std::vector<std::string>(keys.begin() + 11, keys.begin() + 14),
              (std::vector<std::string>{"insert3", "amount3", "speed3"}));

    MixerStrip back;
    back.applyJson(withThird);
    EXPECT_EQ(back.toJson(), withThird);
}

TEST(MixerStrip, ReadingClampsAndAWrongKindLeavesTheStripAsItWas)
{
    MixerStrip s;
    s.applyJson(Json::parse(R"({"low": 40, "mid": -40, "midF": 20, "cut": 900, "insert": "warp", "amount": 3,
                               "insert2": "echo", "speed2": -1, "mute": true})"));
    EXPECT_EQ(s.low, 15);
    EXPECT_EQ(s.mid, -15);
    EXPECT_EQ(s.midF, 150);
    EXPECT_EQ(s.cut, 600);
    EXPECT_EQ(s.inserts[0].kind, "none");
    EXPECT_EQ(s.inserts[0].amount, 1);
    EXPECT_EQ(s.inserts[1].kind, "echo");
    EXPECT_EQ(s.inserts[1].speed, 0);
    EXPECT_EQ(s.inserts[2].kind, "none");
    EXPECT_TRUE(s.mute);

    const Json before = s.toJson();
    // "high" reads well before "solo" fails: nothing of the map may stay behind.
    EXPECT_THROW(s.applyJson(Json::parse(R"({"high": 3, "solo": "yes"})")), synth_engine::StoredRecordError);
    EXPECT_EQ(s.toJson(), before);
    EXPECT_THROW(s.applyJson(Json::array()), synth_engine::StoredRecordError);
    EXPECT_EQ(s.toJson(), before);
}

TEST(BiquadState, CookbookDesigns)
{
    for (const char* kind : {"low", "high", "peak"}) {
        BiquadState f;
        f.design(kind, 48000, 1000, 0, 0.707);
        EXPECT_NEAR(f.b0, 1, 1e-12) << kind;
        EXPECT_NEAR(f.b1, f.a1, 1e-12) << kind;
        EXPECT_NEAR(f.b2, f.a2, 1e-12) << kind;
    }
    BiquadState hp;
    hp.design("hp", 48000, 12000, 9, 0.707);
    const double alpha = std::sin(std::numbers::pi / 2) / (2 * 0.707);
    EXPECT_NEAR(hp.b0, 0.5 / (1 + alpha), 1e-12);
    EXPECT_NEAR(hp.b2, 0.5 / (1 + alpha), 1e-12);
    EXPECT_NEAR(hp.b1, -1 / (1 + alpha), 1e-12);
    EXPECT_NEAR(hp.a1, 0, 1e-12);
    EXPECT_NEAR(hp.a2, (1 - alpha) / (1 + alpha), 1e-12);

    BiquadState pass;
    pass.process(nullptr, nullptr, 0);
    EXPECT_EQ(pass.left.x1, 0);
    double l[2] = {1, 2}, r[2] = {3, 4};
    pass.process(l, r, 2);
    EXPECT_EQ(l[1], 2);
    EXPECT_EQ(r[1], 4);
    EXPECT_EQ(pass.right.x1, 4); // each side keeps its own history
    EXPECT_EQ(pass.left.x1, 2);
}

TEST(InsertEffect, KindChangesKeepTheKnobsAndCopiesTakeAll)
{
    InsertEffect a;
    a.amount = 0.9;
    a.setKind("echo");
    EXPECT_EQ(a.kind, "echo");
    EXPECT_EQ(a.amount, 0.9);
    InsertEffect b;
    b.copyFrom(a);
    EXPECT_EQ(b.kind, "echo");
    EXPECT_EQ(b.amount, 0.9);
    EXPECT_EQ(insertKinds().size(), 25U);
}

} // namespace
} // namespace brovane::synth_engine
