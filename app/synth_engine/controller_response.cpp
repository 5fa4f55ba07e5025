#include "app/synth_engine/controller_response.h"

#include "app/synth_engine/json_fields.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace brovane::synth_engine {

using Json = nlohmann::ordered_json;

namespace {

const std::vector<std::string_view>& sourceNames()
{
    static const std::vector<std::string_view> names{"off", "cc2", "cc11", "cc1", "at"};
    return names;
}

const std::vector<std::string_view>& curveNames()
{
    static const std::vector<std::string_view> names{"linear", "soft", "hard"};
    return names;
}

int indexOf(const std::array<const char*, 6>& names, std::string_view target)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (target == names[i])
            return static_cast<int>(i);
    return -1;
}

double amountOf(const ControllerTargets& targets, const std::array<const char*, 6>& names, std::string_view target)
{
    const int i = indexOf(names, target);
    return i < 0 ? 0.0 : targets.amounts[static_cast<std::size_t>(i)] / 100.0;
}

Json targetsJson(const ControllerTargets& targets, const std::array<const char*, 6>& names)
{
    Json map = Json::object();
    for (std::size_t i = 0; i < names.size(); ++i)
        map[names[i]] = targets.amounts[i];
    return map;
}

} // namespace

BreathSource breathSourceOf(std::string_view source)
{
    static constexpr std::pair<std::string_view, BreathSource> table[] = {{"off", BreathSource::Off},
                                                                          {"cc2", BreathSource::Cc2},
                                                                          {"cc11", BreathSource::Cc11},
                                                                          {"cc1", BreathSource::Cc1},
                                                                          {"at", BreathSource::At}};
    for (const auto& [name, kind] : table)
        if (source == name)
            return kind;
    return BreathSource::Other;
}

ResponseCurve responseCurveOf(std::string_view curve)
{
    if (curve == "soft")
        return ResponseCurve::Soft;
    if (curve == "hard")
        return ResponseCurve::Hard;
    return ResponseCurve::Linear;
}

// Entries that are no number, and maps that are no object, read as 0.
ControllerTargets ControllerResponse::readTargetAmounts(const Json* map, const std::array<const char*, 6>& names)
{
    ControllerTargets targets;
    if (map == nullptr || !map->is_object())
        return targets;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto found = map->find(names[i]);
        if (found != map->end() && found->is_number())
            targets.amounts[i] = static_cast<int>(std::clamp(found->get<double>(), 0.0, 100.0));
    }
    return targets;
}

namespace {

bool anyAbove0(const ControllerTargets& targets)
{
    return std::any_of(targets.amounts.begin(), targets.amounts.end(), [](int a) { return a > 0; });
}

} // namespace

const std::array<const char*, 6>& ControllerResponse::breathTargetNames()
{
    static const std::array<const char*, 6> names{"volume", "velocity", "glide", "vibrato", "filter", "growl"};
    return names;
}

const std::array<const char*, 6>& ControllerResponse::aftertouchTargetNames()
{
    static const std::array<const char*, 6> names{"volume", "glide", "vibrato", "pitch", "filter", "growl"};
    return names;
}

bool ControllerResponse::breathActive() const
{
    return source.value() != BreathSource::Off && anyAbove0(breath);
}

bool ControllerResponse::aftertouchActive() const
{
    return anyAbove0(after);
}

bool ControllerResponse::aftertouchNeutral() const
{
    return atGain == 100 && atFloor == 0 && atCurve == "linear";
}

double ControllerResponse::breathAmount(std::string_view target) const
{
    return amountOf(breath, breathTargetNames(), target);
}

double ControllerResponse::aftertouchAmount(std::string_view target) const
{
    return amountOf(after, aftertouchTargetNames(), target);
}

void ControllerResponse::setBreath(std::string_view target, int percent)
{
    if (const int i = indexOf(breathTargetNames(), target); i >= 0)
        breath.amounts[static_cast<std::size_t>(i)] = std::clamp(percent, 0, 100);
}

void ControllerResponse::setAftertouch(std::string_view target, int percent)
{
    if (const int i = indexOf(aftertouchTargetNames(), target); i >= 0)
        after.amounts[static_cast<std::size_t>(i)] = std::clamp(percent, 0, 100);
}

double ControllerResponse::applyCurve(double x) const
{
    if (curve.value() == ResponseCurve::Soft)
        return std::sqrt(std::clamp(x, 0.0, 1.0));
    if (curve.value() == ResponseCurve::Hard)
        return x * x;
    return std::clamp(x, 0.0, 1.0);
}

int ControllerResponse::shapeVelocity(int velocity) const
{
    const int v = std::clamp(velocity, 1, 127);
    if (velShape == 0 && velMin <= 1 && velMax >= 127)
        return v;
    const int lo = std::min(velMin, velMax);
    const int hi = std::max(velMin, velMax);
    const double exponent = std::pow(4.0, velShape / 50.0);
    const double r = std::pow((v - 1) / 126.0, exponent);
    return std::clamp(static_cast<int>(std::lround(lo + (hi - lo) * r)), 1, 127);
}

int ControllerResponse::shapeAftertouch(int pressure) const
{
    const int p = std::clamp(pressure, 0, 127);
    if (aftertouchNeutral())
        return p;
    const double floor = atFloor / 100.0;
    double x = std::clamp((p / 127.0 - floor) / (1.0 - floor), 0.0, 1.0);
    if (atCurve.value() == ResponseCurve::Soft)
        x = std::sqrt(x);
    else if (atCurve.value() == ResponseCurve::Hard)
        x = x * x;
    return std::clamp(static_cast<int>(std::lround(x * atGain / 100.0 * 127)), 0, 127);
}

int ControllerResponse::sourceController() const
{
    switch (source.value()) {
    case BreathSource::Cc2:
        return 2;
    case BreathSource::Cc11:
        return 11;
    case BreathSource::Cc1:
        return 1;
    default:
        return -1;
    }
}

Json ControllerResponse::toJson() const
{
    Json out = Json::object();
    out["source"] = source.str();
    out["curve"] = curve.str();
    out["breath"] = targetsJson(breath, breathTargetNames());
    out["after"] = targetsJson(after, aftertouchTargetNames());
    if (velShape != 0 || velMin > 1 || velMax < 127) {
        out["velShape"] = velShape;
        out["velMin"] = velMin;
        out["velMax"] = velMax;
    }
    if (!aftertouchNeutral()) {
        out["atGain"] = atGain;
        out["atFloor"] = atFloor;
        out["atCurve"] = atCurve.str();
    }
    return out;
}

ControllerResponse ControllerResponse::fromJson(const Json& map)
{
    const JsonFields in(map, "synthControllers");
    ControllerResponse r;
    r.source = in.oneOf("source", sourceNames(), "off");
    r.curve = in.oneOf("curve", curveNames(), "linear");
    r.breath = readTargetAmounts(in.find("breath"), breathTargetNames());
    r.after = readTargetAmounts(in.find("after"), aftertouchTargetNames());
    r.velShape = in.integer("velShape", 0, -100, 100);
    r.velMin = in.integer("velMin", 1, 1, 127);
    r.velMax = in.integer("velMax", 127, 1, 127);
    r.atGain = in.integer("atGain", 100, 0, 200);
    r.atFloor = in.integer("atFloor", 0, 0, 80);
    r.atCurve = in.oneOf("atCurve", curveNames(), "linear");
    return r;
}

} // namespace brovane::synth_engine
