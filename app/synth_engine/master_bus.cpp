#include "app/synth_engine/master_bus.h"

#include "app/synth_engine/json_fields.h"
#include "app/synth_engine/voice_functions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brovane::synth_engine {

using Json = nlohmann::ordered_json;

Json MasterBusSettings::toJson() const
{
    Json o = Json::object();
    o["eqOn"] = eqOn;
    o["lowF"] = lowF;
    o["lowG"] = lowG;
    o["lmF"] = lmF;
    o["lmG"] = lmG;
    o["hmF"] = hmF;
    o["hmG"] = hmG;
    o["highF"] = highF;
    o["highG"] = highG;
    o["compOn"] = compOn;
    o["thr"] = thr;
    o["ratio"] = ratio;
    o["att"] = att;
    o["rel"] = rel;
    o["make"] = make;
    o["excOn"] = excOn;
    o["excAmt"] = excAmt;
    o["excF"] = excF;
    o["width"] = width;
    o["limOn"] = limOn;
    o["ceiling"] = ceiling;
    o["limRel"] = limRel;
    o["out"] = out;
    return o;
}

MasterBusParameters MasterBusSettings::readJson(const Json& map)
{
    const JsonFields in(map, "bus");
    const MasterBusParameters d;
    MasterBusParameters p;
    p.eqOn = in.flag("eqOn", d.eqOn);
    p.lowF = in.number("lowF", d.lowF, 30, 500);
    p.lowG = in.number("lowG", d.lowG, -15, 15);
    p.lmF = in.number("lmF", d.lmF, 150, 1500);
    p.lmG = in.number("lmG", d.lmG, -15, 15);
    p.hmF = in.number("hmF", d.hmF, 1000, 8000);
    p.hmG = in.number("hmG", d.hmG, -15, 15);
    p.highF = in.number("highF", d.highF, 2500, 16000);
    p.highG = in.number("highG", d.highG, -15, 15);
    p.compOn = in.flag("compOn", d.compOn);
    p.thr = in.number("thr", d.thr, -40, 0);
    p.ratio = in.number("ratio", d.ratio, 1, 20);
    p.att = in.number("att", d.att, 0.5, 100);
    p.rel = in.number("rel", d.rel, 20, 1000);
    p.make = in.number("make", d.make, 0, 18);
    p.excOn = in.flag("excOn", d.excOn);
    p.excAmt = in.number("excAmt", d.excAmt, 0, 1);
    p.excF = in.number("excF", d.excF, 1000, 8000);
    p.width = in.number("width", d.width, 0, 2);
    p.limOn = in.flag("limOn", d.limOn);
    p.ceiling = in.number("ceiling", d.ceiling, -12, 0);
    p.limRel = in.number("limRel", d.limRel, 10, 500);
    p.out = in.number("out", d.out, -12, 12);
    return p;
}

void MasterBusSettings::applyJson(const Json& map)
{
    setParameters(readJson(map));
}

bool MasterBusSettings::isActive() const
{
    return eqOn || compOn || excOn || limOn || width != 1 || out != 0;
}

std::size_t MasterBusSettings::lookAheadFrames(double sampleRate)
{
    const auto frames = static_cast<std::size_t>(std::max(16.0, std::round(0.0015 * sampleRate)));
    return std::min(frames, lookAheadLength - 1);
}

void MasterBusSettings::prepareLimiter()
{
    if (m_lookLeft.size() != lookAheadLength) {
        m_lookLeft.assign(lookAheadLength, 0.0);
        m_lookRight.assign(lookAheadLength, 0.0);
    }
}

void MasterBusSettings::process(double* left, double* right, std::size_t frames, double R)
{
    if (frames == 0 || !(R > 0))
        return;
    if (eqOn) {
        const std::array<double, 8> key{lowF, lowG, lmF, lmG, hmF, hmG, highF, highG};
        if (!m_eqDesigned || key != m_eqDesignKey) {
            m_eqDesignKey = key;
            m_eqDesigned = true;
            m_bands[0].design("low", R, lowF, lowG, 0.707);
            m_bands[1].design("peak", R, lmF, lmG, 1);
            m_bands[2].design("peak", R, hmF, hmG, 1);
            m_bands[3].design("high", R, highF, highG, 0.707);
        }
        const double gains[4] = {lowG, lmG, hmG, highG};
        for (std::size_t i = 0; i < m_bands.size(); ++i)
            if (gains[i] != 0)
                m_bands[i].process(left, right, frames);
    }

    if (compOn) {
        const double T = std::pow(10.0, thr / 20) * 32768;
        const double a = std::exp(-1 / (att * R / 1000));
        const double r = std::exp(-1 / (rel * R / 1000));
        const double M = std::pow(10.0, make / 20);
        const double exponent = 1 / ratio - 1;
        double smallest = 1;
        for (std::size_t j = 0; j < frames; ++j) {
            const double d = std::max(std::abs(left[j]), std::abs(right[j]));
            m_compEnvelope = d > m_compEnvelope ? m_compEnvelope * a + d * (1 - a) : m_compEnvelope * r + d * (1 - r);
            const double target = m_compEnvelope > T ? std::pow(m_compEnvelope / T, exponent) : 1;
            m_compGain = target >= m_compGain ? m_compGain * r + target * (1 - r) : m_compGain * a + target * (1 - a);
            smallest = std::min(smallest, m_compGain);
            left[j] *= m_compGain * M;
            right[j] *= m_compGain * M;
        }
        compReduction = smallest < 1 ? -20 * std::log10(smallest) : 0;
    }
    else {
        compReduction = 0;
    }

    if (excOn && excAmt > 0) {
        const double c = 1 / (2 * std::numbers::pi * excF / R + 1);
        double* channels[2] = {left, right};
        for (std::size_t side = 0; side < 2; ++side) {
            double& previous = m_exciter[side * 2];
            double& y = m_exciter[side * 2 + 1];
            double* x = channels[side];
            for (std::size_t j = 0; j < frames; ++j) {
                y = c * (y + x[j] - previous);
                previous = x[j];
                x[j] += softTanh(5 * y / 32768) * 32768 * 0.22 * excAmt;
            }
        }
    }

    if (width != 1) {
        for (std::size_t j = 0; j < frames; ++j) {
            const double mid = (left[j] + right[j]) / 2;
            const double side = (left[j] - right[j]) / 2 * width;
            left[j] = mid + side;
            right[j] = mid - side;
        }
    }

    if (out != 0) {
        const double g = std::pow(10.0, out / 20);
        for (std::size_t j = 0; j < frames; ++j) {
            left[j] *= g;
            right[j] *= g;
        }
    }

    if (limOn) {
        prepareLimiter();
        const std::size_t L = lookAheadFrames(R);
        const double C = std::pow(10.0, ceiling / 20) * 32768;
        const double a = std::exp(-1 / (static_cast<double>(L) / 3));
        const double r = std::exp(-1 / (R * limRel / 1000));
        double smallest = 1;
        for (std::size_t j = 0; j < frames; ++j) {
            const double p = std::max(std::abs(left[j]), std::abs(right[j]));
            const double q = p > C ? C / p : 1;
            m_limGain = q >= m_limGain ? m_limGain * r + (1 - r) * q : m_limGain * a + (1 - a) * q;
            if (q < m_limGain)
                m_limGain = std::max(q, m_limGain * a);
            smallest = std::min(smallest, m_limGain);
            m_lookLeft[m_lookWrite] = left[j];
            m_lookRight[m_lookWrite] = right[j];
            const std::size_t read = (m_lookWrite + lookAheadLength - L) % lookAheadLength;
            left[j] = std::clamp(m_lookLeft[read] * m_limGain, -C, C);
            right[j] = std::clamp(m_lookRight[read] * m_limGain, -C, C);
            m_lookWrite = (m_lookWrite + 1) % lookAheadLength;
        }
        limReduction = smallest < 1 ? -20 * std::log10(smallest) : 0;
    }
    else {
        limReduction = 0;
    }
}

} // namespace brovane::synth_engine
