#include "app/synth_engine/joystick_settings.h"

#include "app/synth_engine/json_fields.h"

#include <algorithm>

namespace brovane::synth_engine {

using Json = nlohmann::ordered_json;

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

double JoystickSettings::amountFor(LeverMode target, double joystickUp, double joystickDown, double pressure) const
{
    if (target == LeverMode::None)
        return 0;
    double amount = 0;
    if (yUpMode.value() == target)
        amount += joystickUp * yUp;
    if (yDownMode.value() == target)
        amount += (target == LeverMode::Pitch ? -1.0 : 1.0) * joystickDown * yDown;
    if (atMode.value() == target)
        amount += pressure * atDepth;
    return amount;
}

JoystickSettings JoystickSettings::fromJson(const Json& map)
{
    const JsonFields in(map, "synthBend");
    JoystickSettings s;
    s.up = in.integer("up", s.up, 0, 24);
    s.down = in.integer("down", s.down, 0, 24);
    s.upMode = in.oneOf("upMode", joystickXModes(), "pitch");
    s.downMode = in.oneOf("downMode", joystickXModes(), "pitch");
    s.yUpMode = in.oneOf("yUpMode", joystickYModes(), "vibrato");
    s.yDownMode = in.oneOf("yDownMode", joystickYModes(), "none");
    s.atMode = in.oneOf("atMode", joystickYModes(), "none");
    s.yUp = in.integer("yUp", s.yUp, 0, 200);
    s.yDown = in.integer("yDown", s.yDown, 0, 200);
    s.atDepth = in.integer("atDepth", s.atDepth, 0, 200);
    s.vibDelay = in.integer("vibDelay", s.vibDelay, 0, 2000);
    s.smooth = in.integer("smooth", s.smooth, 0, 500);
    s.vibRate = std::clamp(in.number("vibRate", s.vibRate), 1.0, 12.0);
    return s;
}

Json JoystickSettings::toJson() const
{
    Json map = Json::object();
    map["up"] = up;
    map["down"] = down;
    map["upMode"] = upMode.str();
    map["downMode"] = downMode.str();
    map["yUpMode"] = yUpMode.str();
    map["yDownMode"] = yDownMode.str();
    map["atMode"] = atMode.str();
    map["yUp"] = yUp;
    map["yDown"] = yDown;
    map["atDepth"] = atDepth;
    map["vibRate"] = vibRate;
    map["vibDelay"] = vibDelay;
    map["smooth"] = smooth;
    return map;
}

} // namespace brovane::synth_engine
