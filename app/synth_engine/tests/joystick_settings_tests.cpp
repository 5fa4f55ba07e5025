#include "app/synth_engine/joystick_settings.h"
#include "app/synth_engine/stored_record_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brovane::synth_engine {
namespace {

using Json = nlohmann::ordered_json;

TEST(JoystickSettings, ReadingClampsNumbersAndFallsBackOnUnknownModes)
{
    EXPECT_EQ(JoystickSettings::fromJson(Json::object()), JoystickSettings{});
    EXPECT_EQ(JoystickSettings::fromJson(nullptr), JoystickSettings{});
    struct Case {
        const char* json;
        JoystickSettings expected;
    };
    const auto with = [](auto change) {
        JoystickSettings s;
        change(s);
        return s;
    };
    const Case cases[] = {
        {R"({"up": 30})", with([](auto& s) { s.up = 24; })},
        {R"({"down": -3, "yUp": 250})", with([](auto& s) { s.down = 0, s.yUp = 200; })},
        {R"({"up": 7.9})", with([](auto& s) { s.up = 7; })},
        {R"({"vibRate": 20})", with([](auto& s) { s.vibRate = 12.0; })},
        {R"({"vibRate": 0.5})", with([](auto& s) { s.vibRate = 1.0; })},
        {R"({"vibDelay": 5000, "smooth": 900})", with([](auto& s) { s.vibDelay = 2000, s.smooth = 500; })},
        {R"({"upMode": "growl"})", JoystickSettings{}},
        {R"({"atMode": "osc", "yUpMode": "bogus"})", JoystickSettings{}},
        {R"({"downMode": "osc", "atMode": "growl", "up": null})",
         with([](auto& s) { s.downMode = "osc", s.atMode = "growl"; })},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoystickSettings::fromJson(Json::parse(c.json)), c.expected) << c.json;
}

TEST(JoystickSettings, WrongKindsAreRefusedByName)
{
    for (const char* json : {R"({"up": "2"})", R"({"upMode": 1})", R"({"vibRate": true})", R"([1, 2])"}) {
        EXPECT_THROW(JoystickSettings::fromJson(Json::parse(json)), synth_engine::StoredRecordError) << json;
    }
    try {
        JoystickSettings::fromJson(Json::parse(R"({"yDown": [50]})"));
        FAIL();
    }
    catch (const synth_engine::StoredRecordError& error) {
        EXPECT_NE(std::string(error.what()).find("yDown"), std::string::npos);
    }
}

TEST(JoystickSettings, WritesThirteenKeysInOrderAndReadsThemBack)
{
    JoystickSettings s;
    s.up = 12;
    s.downMode = "osc";
    s.vibRate = 7.25;
    const Json json = s.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"up", "down", "upMode", "downMode", "yUpMode", "yDownMode", "atMode",
                                              "yUp", "yDown", "atDepth", "vibRate", "vibDelay", "smooth"}));
    EXPECT_TRUE(json["vibRate"].is_number_float());
    EXPECT_EQ(JoystickSettings::fromJson(json), s);
    JoystickSettings wild;
    wild.up = 30;
    EXPECT_EQ(wild.copy().up, 24);
}

} // namespace
} // namespace brovane::synth_engine
