#include "app/synth_engine/mixer_strip.h"

#include "app/synth_engine/json_fields.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brovane::synth_engine {

using Json = nlohmann::ordered_json;

void BiquadState::design(std::string_view kind, double fs, double f, double gainDb, double q)
{
    const double A = std::pow(10.0, gainDb / 40.0);
    const double w = 2.0 * std::numbers::pi * f / fs;
    const double c = std::cos(w);
    const double s = std::sin(w);
    const double alpha = s / (2.0 * q);
    const double rootA = 2.0 * std::sqrt(A) * alpha;
    double n0 = 0, n1 = 0, n2 = 0, d0 = 0, d1 = 0, d2 = 0;
    if (kind == "low") {
        n0 = A * ((A + 1) - (A - 1) * c + rootA);
        n1 = 2 * A * ((A - 1) - (A + 1) * c);
        n2 = A * ((A + 1) - (A - 1) * c - rootA);
        d0 = (A + 1) + (A - 1) * c + rootA;
        d1 = -2 * ((A - 1) + (A + 1) * c);
        d2 = (A + 1) + (A - 1) * c - rootA;
    }
    else if (kind == "high") {
        n0 = A * ((A + 1) + (A - 1) * c + rootA);
        n1 = -2 * A * ((A - 1) + (A + 1) * c);
        n2 = A * ((A + 1) + (A - 1) * c - rootA);
        d0 = (A + 1) - (A - 1) * c + rootA;
        d1 = 2 * ((A - 1) - (A + 1) * c);
        d2 = (A + 1) - (A - 1) * c - rootA;
    }
    else if (kind == "hp") {
        n0 = (1 + c) / 2;
        n1 = -(1 + c);
        n2 = (1 + c) / 2;
        d0 = 1 + alpha;
        d1 = -2 * c;
        d2 = 1 - alpha;
    }
    else {
        n0 = 1 + alpha * A;
        n1 = -2 * c;
        n2 = 1 - alpha * A;
        d0 = 1 + alpha / A;
        d1 = -2 * c;
        d2 = 1 - alpha / A;
    }
    b0 = n0 / d0;
    b1 = n1 / d0;
    b2 = n2 / d0;
    a1 = d1 / d0;
    a2 = d2 / d0;
}

namespace {
inline double step(const BiquadState& f, BiquadState::History& h, double x)
{
    const double y = f.b0 * x + f.b1 * h.x1 + f.b2 * h.x2 - f.a1 * h.y1 - f.a2 * h.y2;
    h.x2 = h.x1;
    h.x1 = x;
    h.y2 = h.y1;
    h.y1 = y;
    return y;
}
} // namespace

void BiquadState::process(double* leftSamples, double* rightSamples, std::size_t count)
{
    // Both channels in one pass, coefficients and histories in locals: the sample arrays are doubles too, and the
    // compiler could not otherwise keep the state in registers; two independent recursions also overlap.
    const BiquadState f = *this;
    History l = left;
    History r = right;
    for (std::size_t j = 0; j < count; ++j) {
        leftSamples[j] = step(f, l, leftSamples[j]);
        rightSamples[j] = step(f, r, rightSamples[j]);
    }
    left = l;
    right = r;
}

double BiquadState::processSample(double x)
{
    return step(*this, left, x);
}

bool MixerStrip::isNeutral() const
{
    return low == 0 && mid == 0 && high == 0 && cut == 0 && !hasInsert();
}

bool MixerStrip::hasInsert() const
{
    return std::any_of(inserts.begin(), inserts.end(), [](const InsertEffect& e) { return e.kind.index() != 0; });
}

void MixerStrip::resetInserts()
{
    for (auto& insert : inserts)
        insert.reset();
}

void MixerStrip::process(double* left, double* right, std::size_t frames, double sampleRate)
{
    for (auto& insert : inserts)
        if (insert.kind.index() != 0)
            insert.process(left, right, frames, sampleRate);
    if (low == 0 && mid == 0 && high == 0 && !(cut > 0))
        return;
    const std::array<double, 5> key{low, mid, high, midF, cut};
    if (!eqDesigned || key != eqDesignKey) {
        eqDesignKey = key;
        eqDesigned = true;
        bands[0].design("low", sampleRate, 200, low, 0.707);
        bands[1].design("peak", sampleRate, midF, mid, 0.9);
        bands[2].design("high", sampleRate, 5000, high, 0.707);
        bands[3].design("hp", sampleRate, std::max(cut, 20.0), 0, 0.707);
    }
    const bool run[4] = {low != 0, mid != 0, high != 0, cut > 0};
    for (std::size_t i = 0; i < bands.size(); ++i)
        if (run[i])
            bands[i].process(left, right, frames);
}

namespace {
const char* const kindKeys[3] = {"insert", "insert2", "insert3"};
const char* const amountKeys[3] = {"amount", "amount2", "amount3"};
const char* const speedKeys[3] = {"speed", "speed2", "speed3"};
} // namespace

Json MixerStrip::toJson() const
{
    Json out = Json::object();
    out["low"] = low;
    out["mid"] = mid;
    out["high"] = high;
    out["midF"] = midF;
    out["cut"] = cut;
    for (std::size_t i = 0; i < inserts.size(); ++i) {
        if (i == 2 && inserts[i].kind == "none")
            break;
        out[kindKeys[i]] = inserts[i].kind.name();
        out[amountKeys[i]] = inserts[i].amount;
        out[speedKeys[i]] = inserts[i].speed;
    }
    out["mute"] = mute;
    out["solo"] = solo;
    return out;
}

void MixerStrip::applyJson(const Json& map)
{
    const JsonFields in(map, "strip");
    MixerStrip read;
    read.low = std::clamp(in.number("low", 0), -15.0, 15.0);
    read.mid = std::clamp(in.number("mid", 0), -15.0, 15.0);
    read.high = std::clamp(in.number("high", 0), -15.0, 15.0);
    read.midF = std::clamp(in.number("midF", 1000), 150.0, 8000.0);
    read.cut = std::clamp(in.number("cut", 0), 0.0, 600.0);
    for (std::size_t i = 0; i < read.inserts.size(); ++i) {
        read.inserts[i].kind = in.oneOf(kindKeys[i], insertKinds(), "none");
        read.inserts[i].amount = std::clamp(in.number(amountKeys[i], 0.5), 0.0, 1.0);
        read.inserts[i].speed = std::clamp(in.number(speedKeys[i], 0.4), 0.0, 1.0);
    }
    read.mute = in.flag("mute", false);
    read.solo = in.flag("solo", false);
    copyFrom(read);
}

void MixerStrip::copyFrom(const MixerStrip& other)
{
    low = other.low;
    mid = other.mid;
    high = other.high;
    midF = other.midF;
    cut = other.cut;
    for (std::size_t i = 0; i < inserts.size(); ++i)
        inserts[i].copyFrom(other.inserts[i]);
    mute = other.mute;
    solo = other.solo;
}

} // namespace brovane::synth_engine
