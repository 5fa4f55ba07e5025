#include "app/synth_engine/joystick_settings.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace brovane::synth_engine {

namespace {

using Json = nlohmann::ordered_json;

const Json* valueOf(const Json& map, const char* key)
{
    const auto hit = map.find(key);
    if (hit == map.end() || hit->is_null())
        return nullptr;
    return &*hit;
}

[[noreturn]] void wrongKind(const char* key)
{
    throw std::invalid_argument(std::string("synthBend: \"") + key + "\" has the wrong type");
}

double numberOf(const Json& map, const char* key, double fallback)
{
    const Json* value = valueOf(map, key);
    if (value == nullptr)
        return fallback;
    if (!value->is_number())
        wrongKind(key);
    const double number = value->get<double>();
    return std::isfinite(number) ? number : fallback;
}

int intIn(const Json& map, const char* key, int fallback, int low, int high)
{
    // Converted to an integer before the clamp, so 24.9 reads as 24; far-out values must not overflow the cast.
    const double number = std::clamp(std::trunc(numberOf(map, key, fallback)), -1e9, 1e9);
    return std::clamp(static_cast<int>(number), low, high);
}

std::string modeIn(const Json& map, const char* key, const std::vector<std::string_view>& modes, const char* fallback)
{
    const Json* value = valueOf(map, key);
    if (value == nullptr)
        return fallback;
    if (!value->is_string())
        wrongKind(key);
    const auto text = value->get<std::string>();
    return std::find(modes.begin(), modes.end(), text) != modes.end() ? text : std::string(fallback);
}

} // namespace

const std::vector<std::string_view>& joystickXModes()
{
    static const std::vector<std::string_view> modes{"pitch", "vibrato", "tremolo", "muted", "osc"};
    return modes;
}

const std::vector<std::string_view>& joystickYModes()
{
    static const std::vector<std::string_view> modes{"none", "vibrato", "pitch", "tremolo", "filter", "muted", "growl"};
    return modes;
}

JoystickSettings JoystickSettings::fromJson(const Json& map)
{
    if (map.is_null())
        return {};
    if (!map.is_object())
        throw std::invalid_argument("synthBend: not a map");
    JoystickSettings s;
    s.up = intIn(map, "up", s.up, 0, 24);
    s.down = intIn(map, "down", s.down, 0, 24);
    s.upMode = modeIn(map, "upMode", joystickXModes(), "pitch");
    s.downMode = modeIn(map, "downMode", joystickXModes(), "pitch");
    s.yUpMode = modeIn(map, "yUpMode", joystickYModes(), "vibrato");
    s.yDownMode = modeIn(map, "yDownMode", joystickYModes(), "none");
    s.atMode = modeIn(map, "atMode", joystickYModes(), "none");
    s.yUp = intIn(map, "yUp", s.yUp, 0, 200);
    s.yDown = intIn(map, "yDown", s.yDown, 0, 200);
    s.atDepth = intIn(map, "atDepth", s.atDepth, 0, 200);
    s.vibDelay = intIn(map, "vibDelay", s.vibDelay, 0, 2000);
    s.smooth = intIn(map, "smooth", s.smooth, 0, 500);
    s.vibRate = std::clamp(numberOf(map, "vibRate", s.vibRate), 1.0, 12.0);
    return s;
}

Json JoystickSettings::toJson() const
{
    Json map = Json::object();
    map["up"] = up;
    map["down"] = down;
    map["upMode"] = upMode;
    map["downMode"] = downMode;
    map["yUpMode"] = yUpMode;
    map["yDownMode"] = yDownMode;
    map["atMode"] = atMode;
    map["yUp"] = yUp;
    map["yDown"] = yDown;
    map["atDepth"] = atDepth;
    map["vibRate"] = vibRate;
    map["vibDelay"] = vibDelay;
    map["smooth"] = smooth;
    return map;
}

} // namespace brovane::synth_engine
