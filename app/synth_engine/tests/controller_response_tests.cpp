#include "app/synth_engine/controller_response.h"
#include "app/synth_engine/stored_record_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brovane::synth_engine {
namespace {

using Json = nlohmann::ordered_json;

std::vector<std::string> keysOf(const Json& j)
{
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

TEST(ControllerResponse, WritesTheShapingKeysOnlyWhenTheyShape)
{
    using Keys = std::vector<std::string>;
    const Keys base{"source", "curve", "breath", "after"};
    ControllerResponse r;
    EXPECT_EQ(keysOf(r.toJson()), base);
    EXPECT_EQ(keysOf(r.toJson()["breath"]), (Keys{"volume", "velocity", "glide", "vibrato", "filter", "growl"}));
    EXPECT_EQ(keysOf(r.toJson()["after"]), (Keys{"volume", "glide", "vibrato", "pitch", "filter", "growl"}));

    r.velMax = 126;
    EXPECT_EQ(keysOf(r.toJson()), (Keys{"source", "curve", "breath", "after", "velShape", "velMin", "velMax"}));
    r = ControllerResponse{};
    r.atFloor = 1;
    EXPECT_EQ(keysOf(r.toJson()), (Keys{"source", "curve", "breath", "after", "atGain", "atFloor", "atCurve"}));
    EXPECT_EQ(ControllerResponse::fromJson(r.toJson()), r);
}

TEST(ControllerResponse, ReadingClampsFallsBackAndRefusesWrongKinds)
{
    const auto r = ControllerResponse::fromJson(Json::parse(R"({"source": "cc7", "curve": "hard",
        "breath": {"volume": 250, "glide": -4, "pressure": 50, "growl": "x"}, "after": [1, 2],
        "velShape": -300, "velMin": 0, "velMax": 200, "atGain": 500, "atFloor": 90, "atCurve": "odd"})"));
    EXPECT_EQ(r.source, "off");
    EXPECT_EQ(r.curve, "hard");
    EXPECT_EQ(r.breath.amounts, (std::array<int, 6>{100, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.after.amounts, (std::array<int, 6>{}));
    EXPECT_EQ(r.velShape, -100);
    EXPECT_EQ(r.velMin, 1);
    EXPECT_EQ(r.velMax, 127);
    EXPECT_EQ(r.atGain, 200);
    EXPECT_EQ(r.atFloor, 80);
    EXPECT_EQ(r.atCurve, "linear");
    EXPECT_EQ(ControllerResponse::fromJson(Json::object()), ControllerResponse{});
    EXPECT_THROW(ControllerResponse::fromJson(Json::parse(R"({"velMax": "high"})")), synth_engine::StoredRecordError);
    EXPECT_THROW(ControllerResponse::fromJson(Json::parse(R"({"source": 2})")), synth_engine::StoredRecordError);
}

TEST(ControllerResponse, ActivityAndCurves)
{
    ControllerResponse r;
    r.source = "cc2";
    EXPECT_FALSE(r.breathActive()); // a source without a target does nothing
    r.setBreath("vibrato", 40);
    EXPECT_TRUE(r.breathActive());
    EXPECT_DOUBLE_EQ(r.breathAmount("vibrato"), 0.4);
    EXPECT_DOUBLE_EQ(r.breathAmount("pitch"), 0.0);
    r.source = "off";
    EXPECT_FALSE(r.breathActive());
    EXPECT_FALSE(r.aftertouchActive());
    r.setAftertouch("pitch", 10);
    EXPECT_TRUE(r.aftertouchActive());

    r.curve = "soft";
    EXPECT_DOUBLE_EQ(r.applyCurve(0.25), 0.5);
    EXPECT_DOUBLE_EQ(r.applyCurve(2), 1);
    r.curve = "hard";
    EXPECT_DOUBLE_EQ(r.applyCurve(0.5), 0.25);
    EXPECT_DOUBLE_EQ(r.applyCurve(2), 4); // not clamped
    r.curve = "linear";
    EXPECT_DOUBLE_EQ(r.applyCurve(-1), 0);
}

TEST(ControllerResponse, TheKindsTheEngineReadsAgreeWithTheNamesAndTheText)
{
    // Each target set by its name reads back through its kind, and only there.
    ControllerResponse r;
    for (std::size_t t = 0; t < 6; ++t) {
        SCOPED_TRACE(t);
        ControllerResponse one;
        one.setBreath(ControllerResponse::breathTargetNames()[t], 30);
        one.setAftertouch(ControllerResponse::aftertouchTargetNames()[t], 70);
        for (std::size_t k = 0; k < 6; ++k) {
            EXPECT_DOUBLE_EQ(one.breathAmount(static_cast<BreathTarget>(k)), k == t ? 0.3 : 0.0);
            EXPECT_DOUBLE_EQ(one.aftertouchAmount(static_cast<AftertouchTarget>(k)), k == t ? 0.7 : 0.0);
        }
    }
    EXPECT_EQ(ControllerResponse::breathTargetNames()[static_cast<std::size_t>(BreathTarget::Velocity)],
              std::string_view("velocity"));
    EXPECT_EQ(ControllerResponse::aftertouchTargetNames()[static_cast<std::size_t>(AftertouchTarget::Glide)],
              std::string_view("glide"));

    // The source as text and as the kind, read again whenever the text changes; an unknown source is a source
    // without a controller, as before.
    const struct {
        const char* source;
        BreathSource kind;
        int controller;
        bool active;
    } sources[] = {{"off", BreathSource::Off, -1, false},  {"cc2", BreathSource::Cc2, 2, true},
                   {"cc11", BreathSource::Cc11, 11, true}, {"cc1", BreathSource::Cc1, 1, true},
                   {"at", BreathSource::At, -1, true},     {"pedal", BreathSource::Other, -1, true}};
    r.setBreath("glide", 50);
    for (const auto& c : sources) {
        SCOPED_TRACE(c.source);
        r.source = c.source;
        EXPECT_EQ(r.source, c.source);
        EXPECT_EQ(r.source.value(), c.kind);
        EXPECT_EQ(r.sourceController(), c.controller);
        EXPECT_EQ(r.breathActive(), c.active);
    }
    r.source = std::string("cc2");
    const ControllerResponse back = ControllerResponse::fromJson(r.toJson());
    EXPECT_EQ(back, r);
    EXPECT_EQ(back.source.value(), BreathSource::Cc2);
}

} // namespace
} // namespace brovane::synth_engine
