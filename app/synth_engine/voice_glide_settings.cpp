#include "app/synth_engine/voice_glide_settings.h"

#include "app/synth_engine/json_fields.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brovane::synth_engine {

using Json = nlohmann::ordered_json;

namespace {

const std::vector<std::string_view>& priorities()
{
    static const std::vector<std::string_view> names{"last", "low", "high"};
    return names;
}

// Older versions stored the depth as 0..100 where today's percent is half of it.
int depthFrom(const JsonFields& in, const char* key, const char* legacyKey)
{
    if (in.has(key))
        return in.integer(key, 50, 0, 100);
    const int legacy = in.integer(legacyKey, 100, -1000000, 1000000);
    return std::clamp(static_cast<int>(std::round(legacy / 2.0)), 0, 100);
}

} // namespace

const std::vector<std::string_view>& glideCurves()
{
    static const std::vector<std::string_view> names{"exp", "lin", "s", "in", "late", "over", "steps"};
    return names;
}

void VoiceGlideSettings::takeLegacySplit(int vSplit)
{
    if (vSplit > 0 && v2hi == 0) {
        v2lo = vSplit;
        v2hi = 127;
    }
}

VoiceGlideSettings VoiceGlideSettings::fromJson(const Json& map)
{
    const JsonFields in(map, "voice");
    VoiceGlideSettings s;
    s.mono = in.flag("mono", false);
    s.legato = in.flag("legato", false);
    s.constRate = in.flag("constRate", false);
    s.byVel = in.flag("byVel", false);
    s.always = in.flag("always", false);
    s.smart = in.flag("smart", false);
    s.vMorph = in.flag("vMorph", false);
    s.priority = in.oneOf("priority", priorities(), "last");
    s.curve = in.oneOf("curve", glideCurves(), "exp");
    s.glide = in.integer("glide", 0, 0, 127);
    s.tension = in.integer("tension", 0, -100, 100);
    s.gDelay = in.integer("gDelay", 0, 0, 80);
    s.over = in.integer("over", 0, 0, 100);
    s.scoop = in.integer("scoop", 0, 0, 300);
    s.scoopT = in.integer("scoopT", 80, 10, 600);
    const int vSplit = in.integer("vSplit", 0, 0, 127);
    s.glide2 = in.integer("glide2", 10, 0, 127);
    s.cover = in.integer("cover", 0, 0, 24);
    s.atGlide = in.integer("atGlide", 0, 0, 100);
    const int step = in.integer("step", 0, -1000000, 1000000);
    s.step = (step == 50 || step == 100 || step == 200) ? step : 0;
    s.dp = depthFrom(in, "dp", "depth");
    s.dp2 = depthFrom(in, "dp2", "depth2");
    s.v2hi = in.integer("v2hi", 0, 0, 127);
    s.v2lo = std::min(in.integer("v2lo", 0, 0, 127), in.has("v2hi") ? s.v2hi : 127);
    s.takeLegacySplit(vSplit);
    return s;
}

Json VoiceGlideSettings::toJson() const
{
    Json map = Json::object();
    map["mono"] = mono;
    map["legato"] = legato;
    map["priority"] = priority;
    map["glide"] = glide;
    map["curve"] = curve;
    map["constRate"] = constRate;
    map["byVel"] = byVel;
    map["always"] = always;
    map["tension"] = tension;
    map["gDelay"] = gDelay;
    map["over"] = over;
    map["step"] = step;
    map["scoop"] = scoop;
    map["scoopT"] = scoopT;
    map["vSplit"] = v2hi >= 127 ? std::max(v2lo, 1) : 0;
    map["glide2"] = glide2;
    map["depth"] = std::min(2 * dp, 100);
    map["depth2"] = std::min(2 * dp2, 100);
    map["dp"] = dp;
    map["dp2"] = dp2;
    map["v2lo"] = v2lo;
    map["v2hi"] = v2hi;
    map["cover"] = cover;
    map["smart"] = smart;
    map["vMorph"] = vMorph;
    map["atGlide"] = atGlide;
    return map;
}

bool VoiceGlideSettings::hasShapedGlide() const
{
    if (curve != "exp" && curve != "lin")
        return true;
    return tension != 0 || gDelay != 0 || over != 0 || step != 0;
}

double glideCurveValue(std::string_view curve, double t, double delay, double overshoot, double tension)
{
    return glideCurveValue(glideCurveOf(curve), t, delay, overshoot, tension);
}

double glideCurveValue(GlideCurve curve, double t, double delay, double overshoot, double tension)
{
    const double d = std::clamp(delay, 0.0, 0.9);
    const double u = t <= d ? 0.0 : std::clamp((t - d) / (1.0 - d), 0.0, 1.0);
    double m = 0.0;
    if (curve == GlideCurve::Lin || curve == GlideCurve::Steps)
        m = u;
    else if (curve == GlideCurve::S)
        m = u * u * (3.0 - 2.0 * u);
    else if (curve == GlideCurve::In)
        m = u * u;
    else if (curve == GlideCurve::Late)
        m = u * u * u * u;
    else
        m = 1.0 - std::pow(1.0 - u, 3.0);
    if (tension != 0.0) {
        const double k = std::clamp(tension, -1.0, 1.0);
        m = std::pow(m, std::pow(2.0, -2.0 * k));
    }
    const double amount = overshoot + (curve == GlideCurve::Over ? 0.35 : 0.0);
    if (amount > 0.0)
        m += amount * std::sin(std::numbers::pi * u) * u;
    return m;
}

std::vector<double> glideCurvePoints(const VoiceGlideSettings& settings, int n)
{
    std::vector<double> points;
    if (n < 0)
        return points;
    const bool shaped = settings.hasShapedGlide();
    double q = settings.step / 100.0 / 4.0;
    if (settings.step < 1)
        q = settings.curve == "steps" ? 0.25 : 0.0;
    points.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const double t = n == 0 ? 0.0 : static_cast<double>(i) / n;
        if (settings.curve == "exp" && !shaped) {
            points.push_back(1.0 - std::exp(-4.0 * t));
            continue;
        }
        if (settings.curve == "lin" && !shaped) {
            points.push_back(t);
            continue;
        }
        double h = glideCurveValue(settings.curve, t, settings.gDelay / 100.0, settings.over / 100.0 * 0.6,
                                   settings.tension / 100.0);
        if (q > 0.0)
            h = 1.0 - std::round((1.0 - h) / q) * q;
        points.push_back(h);
    }
    return points;
}

bool glidePreviewChanged(const VoiceGlideSettings& shown, const VoiceGlideSettings& next)
{
    return shown.toJson().dump() != next.toJson().dump();
}

} // namespace brovane::synth_engine
