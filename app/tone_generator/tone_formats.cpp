#include "app/tone_generator/tone_formats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brovane::tone_generator {

namespace {

// std::llround takes halves away from zero.
long long nearest(double v)
{
    return std::llround(v);
}

std::string whole(double v)
{
    return std::to_string(nearest(v));
}

// `v` with `decimals` digits after the point, the last one rounded away from zero at a half (printf rounds a half
// to even, and 1.125 would read 1.12).
std::string withDecimals(double v, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    const long long units = nearest(v * scale);
    const long long magnitude = units < 0 ? -units : units;
    const long long factor = static_cast<long long>(scale);
    char text[48];
    std::snprintf(text, sizeof text, "%s%lld.%0*lld", units < 0 ? "-" : "", magnitude / factor, decimals,
                  magnitude % factor);
    return text;
}

std::string signedWhole(double v)
{
    return (v > 0 ? "+" : "") + whole(v);
}

} // namespace

std::string formatPercent(double v)
{
    return whole(v * 100) + "%";
}

std::string formatSignedPercent(double v)
{
    return signedWhole(v * 100) + "%";
}

std::string formatCents(double v)
{
    return whole(v) + " c";
}

std::string formatTime(double seconds)
{
    if (seconds >= 1)
        return withDecimals(seconds, 2) + " s";
    return whole(seconds * 1000) + " ms";
}

std::string formatDecimals(double v, int decimals)
{
    return withDecimals(v, decimals);
}

std::string formatFrequency(double hz)
{
    if (hz >= 1000)
        return withDecimals(hz / 1000, 1) + " kHz";
    return whole(hz) + " Hz";
}

std::string formatDecibels(double v)
{
    return signedWhole(v) + " dB";
}

std::string formatOneDecimal(double v)
{
    return withDecimals(v, 1);
}

std::string formatOctaves(double v)
{
    return withDecimals(v, 1) + " okt";
}

double ToneSliderScale::positionOf(double value) const
{
    if (!(max > min))
        return 0;
    const double v = std::clamp(value, min, max);
    if (logarithmic && min > 0)
        return (std::log(v) - std::log(min)) / (std::log(max) - std::log(min));
    return (v - min) / (max - min);
}

double ToneSliderScale::valueAt(double position) const
{
    const double t = std::clamp(position, 0.0, 1.0);
    if (logarithmic && min > 0 && max > min)
        return std::exp(std::log(min) + t * (std::log(max) - std::log(min)));
    return min + t * (max - min);
}

} // namespace brovane::tone_generator
