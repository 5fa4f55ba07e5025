#include "app/synth_engine/stored_record_error.h"
#include "app/synth_engine/voice_glide_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

namespace brovane::synth_engine {
namespace {

using Json = nlohmann::ordered_json;

VoiceGlideSettings with(const std::function<void(VoiceGlideSettings&)>& change)
{
    VoiceGlideSettings s;
    change(s);
    return s;
}

TEST(VoiceGlideSettings, ReadingFillsDefaultsClampsAndTakesOlderForms)
{
    const auto empty = VoiceGlideSettings::fromJson(Json::object());
    EXPECT_EQ(empty, VoiceGlideSettings{});
    EXPECT_EQ(empty.v2lo, 0);
    EXPECT_EQ(empty.v2hi, 0);
    EXPECT_EQ(empty.dp, 50);
    EXPECT_EQ(empty.dp2, 50);
    EXPECT_EQ(empty.glide2, 10);
    EXPECT_EQ(empty.scoopT, 80);
    struct Case {
        const char* json;
        VoiceGlideSettings expected;
    };
    const Case cases[] = {
        {R"({"vSplit": 100})", with([](auto& s) { s.v2lo = 100, s.v2hi = 127; })},
        {R"({"vSplit": 100, "v2hi": 90})", with([](auto& s) { s.v2hi = 90; })},
        {R"({"v2lo": 90, "v2hi": 60})", with([](auto& s) { s.v2lo = 60, s.v2hi = 60; })},
        {R"({"v2lo": 90})", with([](auto& s) { s.v2lo = 90; })},
        {R"({"v2lo": 90, "v2hi": null})", with([](auto& s) { s.v2lo = 90; })},
        {R"({"depth": 60})", with([](auto& s) { s.dp = 30; })},
        {R"({"depth": 25})", with([](auto& s) { s.dp = 13; })},
        {R"({"depth": 25, "dp": 80})", with([](auto& s) { s.dp = 80; })},
        {R"({"depth2": 500, "dp": 130})", with([](auto& s) { s.dp = 100, s.dp2 = 100; })},
        {R"({"step": 75})", VoiceGlideSettings{}},
        {R"({"step": 200})", with([](auto& s) { s.step = 200; })},
        {R"({"curve": "wobble", "priority": "loud"})", VoiceGlideSettings{}},
        {R"({"curve": "late", "priority": "high"})", with([](auto& s) { s.curve = "late", s.priority = "high"; })},
        {R"({"scoopT": 5, "scoop": 999, "tension": -150})",
         with([](auto& s) { s.scoopT = 10, s.scoop = 300, s.tension = -100; })},
        {R"({"glide": 12.9, "gDelay": 95, "cover": -2})", with([](auto& s) { s.glide = 12, s.gDelay = 80; })},
        {R"({"mono": true, "vMorph": null})", with([](auto& s) { s.mono = true; })},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VoiceGlideSettings::fromJson(Json::parse(c.json)), c.expected) << c.json;
}

TEST(VoiceGlideSettings, WrongKindsFailTheWholeReadNamingTheKey)
{
    for (const char* json : {R"({"glide": "fast"})", R"({"mono": 1})", R"({"curve": 3})", R"({"dp": [1]})", "[]"}) {
        EXPECT_THROW(VoiceGlideSettings::fromJson(Json::parse(json)), synth_engine::StoredRecordError) << json;
    }
    try {
        VoiceGlideSettings::fromJson(Json::parse(R"({"glide": "fast"})"));
        FAIL();
    }
    catch (const synth_engine::StoredRecordError& error) {
        EXPECT_NE(std::string(error.what()).find("\"glide\""), std::string::npos);
    }
}

TEST(VoiceGlideSettings, WritesTwentySixKeysWithTheLegacyOnes)
{
    const auto split = VoiceGlideSettings::fromJson(Json::parse(R"({"vSplit": 100})"));
    const Json json = split.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "mono",   "legato", "priority", "glide", "curve",  "constRate", "byVel",  "always", "tension",
                        "gDelay", "over",   "step",     "scoop", "scoopT", "vSplit",    "glide2", "depth",  "depth2",
                        "dp",     "dp2",    "v2lo",     "v2hi",  "cover",  "smart",     "vMorph", "atGlide"}));
    EXPECT_EQ(json["vSplit"], 100);
    EXPECT_EQ(with([](auto& s) { s.v2lo = 0, s.v2hi = 127; }).toJson()["vSplit"], 1);
    EXPECT_EQ(with([](auto& s) { s.v2lo = 40, s.v2hi = 100; }).toJson()["vSplit"], 0);

    const auto depth = VoiceGlideSettings::fromJson(Json::parse(R"({"depth": 25})")).toJson();
    EXPECT_EQ(depth["depth"], 26);
    EXPECT_EQ(depth["dp"], 13);
    const auto capped = with([](auto& s) { s.dp = 70; }).toJson();
    EXPECT_EQ(capped["depth"], 100);
    EXPECT_EQ(capped["dp"], 70);

    const auto busy = with([](auto& s) {
        s.mono = true, s.curve = "over", s.tension = -40, s.step = 50, s.v2lo = 30, s.v2hi = 90, s.dp2 = 7;
    });
    EXPECT_EQ(busy.copy(), busy);
    EXPECT_FALSE(glidePreviewChanged(busy, busy.copy()));
    EXPECT_TRUE(glidePreviewChanged(busy, with([](auto& s) { s.mono = true; })));
}

TEST(VoiceGlideSettings, ShapedGlideIgnoresTheScoop)
{
    EXPECT_FALSE(with([](auto& s) { s.curve = "lin", s.scoop = 120; }).hasShapedGlide());
    EXPECT_TRUE(with([](auto& s) { s.curve = "s"; }).hasShapedGlide());
    EXPECT_TRUE(with([](auto& s) { s.gDelay = 10; }).hasShapedGlide());
    EXPECT_TRUE(with([](auto& s) { s.step = 100; }).hasShapedGlide());
}

TEST(GlideCurve, ValuesAtTheMarkedPoints)
{
    struct Case {
        const char* curve;
        double t, delay, overshoot, tension, expected;
    };
    const Case cases[] = {
        {"lin", 0.5, 0.5, 0, 0, 0.0},     {"lin", 0.75, 0.5, 0, 0, 0.5},
        {"lin", 0.95, 0.95, 0, 0, 0.5}, // the delay stops at 0.9
        {"exp", 1, 0, 0, 0, 1.0},         {"exp", 0.5, 0, 0, 0, 0.875},
        {"over", 0.5, 0, 0, 0, 1.05},     {"over", 0.5, 0, 0.3, 0, 0.875 + 0.65 * 0.5},
        {"s", 0.5, 0, 0, 0, 0.5},         {"s", 0.5, 0, 0, 0.5, std::sqrt(0.5)},
        {"in", 0.5, 0, 0, 0, 0.25},       {"late", 0.5, 0, 0, -0.5, std::pow(0.0625, 2.0)},
        {"unknown", 0.5, 0, 0, 0, 0.875},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(glideCurveValue(c.curve, c.t, c.delay, c.overshoot, c.tension), c.expected, 1e-9)
            << c.curve << " at " << c.t;
}

TEST(GlideCurve, PointsStartAtZeroAndEndOnTheTarget)
{
    const VoiceGlideSettings settings[] = {
        VoiceGlideSettings{},
        with([](auto& s) { s.curve = "lin"; }),
        with([](auto& s) { s.curve = "over", s.over = 100; }),
        with([](auto& s) { s.curve = "steps"; }),
        with([](auto& s) { s.curve = "s", s.tension = 60, s.gDelay = 30, s.step = 200; }),
        with([](auto& s) { s.gDelay = 40; }),
    };
    for (const auto& s : settings) {
        const auto points = glideCurvePoints(s, 24);
        ASSERT_EQ(points.size(), 25u) << s.curve;
        EXPECT_NEAR(points.front(), 0.0, 1e-12) << s.curve;
        const double last = s.curve == "exp" && !s.hasShapedGlide() ? 1.0 - std::exp(-4.0) : 1.0;
        EXPECT_NEAR(points.back(), last, 1e-9) << s.curve;
    }
    EXPECT_NEAR(glideCurvePoints(VoiceGlideSettings{}, 24).back(), 0.982, 5e-4);

    // Steps snap the curve to multiples of the step: quarters for the "steps" curve without a step size.
    for (const double h : glideCurvePoints(with([](auto& s) { s.curve = "steps"; }), 24))
        EXPECT_NEAR(std::remainder(h * 4.0, 1.0), 0.0, 1e-9) << h;
    for (const double h : glideCurvePoints(with([](auto& s) { s.curve = "lin", s.step = 50; }), 24))
        EXPECT_NEAR(std::remainder(h * 8.0, 1.0), 0.0, 1e-9) << h;
    const auto linear = glideCurvePoints(with([](auto& s) { s.curve = "lin"; }), 4);
    EXPECT_EQ(linear, (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
}

} // namespace
} // namespace brovane::synth_engine
