#pragma once
// The value texts of the sound designer's parameter rows, and the scale their sliders move on. Every nearest whole
// number takes halves away from zero, negative values included.
#include <string>

namespace brovane::tone_generator {

// 0.25 -> "25%".
std::string formatPercent(double v);
// 0.25 -> "+25%", -0.25 -> "-25%", 0 -> "0%".
std::string formatSignedPercent(double v);
// Cents: 80 -> "80 c".
std::string formatCents(double v);
// Seconds (the sampler's toneTimeText too): from 1 s two decimals and " s" ("1.25 s"), below that whole
// milliseconds ("5 ms").
std::string formatTime(double seconds);
// Hertz: from 1000 Hz kilohertz with one decimal ("6.0 kHz"), below that whole hertz ("950 Hz").
std::string formatFrequency(double hz);
// "+3 dB", "-6 dB", "0 dB".
std::string formatDecibels(double v);
// `v` with that many digits after the point, halves away from zero: 0.125 -> "0.13".
std::string formatDecimals(double v, int decimals);
// One decimal: 1 -> "1.0".
std::string formatOneDecimal(double v);
// Octaves, as the filter envelope's amount: -4 -> "-4.0 okt".
std::string formatOctaves(double v);

// A row's slider between min and max, linear or on natural logarithms. Positions run over 0..1; a value outside
// the range sits at the nearer end, while the row's text still shows it as it is.
struct ToneSliderScale {
    double min = 0;
    double max = 1;
    // Needs min > 0; a range that cannot take a logarithm is moved linearly instead.
    bool logarithmic = false;

    double positionOf(double value) const;
    // What a slider moved to the position reports, in the parameter's own unit.
    double valueAt(double position) const;
};

} // namespace brovane::tone_generator
