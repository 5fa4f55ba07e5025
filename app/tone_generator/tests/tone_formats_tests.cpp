// The value texts of the parameter rows, with halves taken away from zero, and the sliders' linear and logarithmic
// scales, which keep a value outside the range at the nearer end.
#include "app/tone_generator/tone_formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace brovane::tone_generator {
namespace {

// The tests check the row texts from a table of cases and the slider scales by converting values
// to positions and back. Each table entry pairs a formatter with an input and the exact text
// expected, and its name identifies the entry when it fails. The scale tests cover a linear range
// and a logarithmic one, including values beyond the ends.
struct FormatCase {
    const char* name;
    std::function<std::string(double)> format;
    double value;
    const char* text;
};

TEST(ToneFormats, GiveTheTextsOfTheRows)
{
    // The inputs for halves, such as 0.125, 1.125 and 2.5, are exact in binary, so the tie is
    // real: 0.125 is 12.5 percent and must read 13%. A value like 1.005 would not be a true half
    // and would test nothing.
    const FormatCase cases[] = {
        {"percent", formatPercent, 0.25, "25%"},
        {"percent half", formatPercent, 0.125, "13%"},
        {"percent negative half", formatPercent, -0.125, "-13%"},
        {"signed positive", formatSignedPercent, 0.3, "+30%"},
        {"signed negative", formatSignedPercent, -0.3, "-30%"},
        {"signed zero", formatSignedPercent, 0, "0%"},
        {"cents", formatCents, 80, "80 c"},
        {"cents half below zero", formatCents, -2.5, "-3 c"},
        {"seconds", formatTime, 1.25, "1.25 s"},
        {"seconds half", formatTime, 1.125, "1.13 s"},
        {"one second", formatTime, 1, "1.00 s"},
        {"milliseconds", formatTime, 0.005, "5 ms"},
        {"milliseconds below a second", formatTime, 0.9994, "999 ms"},
        {"kilohertz", formatFrequency, 6000, "6.0 kHz"},
        {"kilohertz half", formatFrequency, 1250, "1.3 kHz"},
        {"hertz", formatFrequency, 950, "950 Hz"},
        {"hertz half", formatFrequency, 60.5, "61 Hz"},
        {"decibels up", formatDecibels, 2.5, "+3 dB"},
        {"decibels down", formatDecibels, -6, "-6 dB"},
        {"decibels flat", formatDecibels, 0, "0 dB"},
        {"one decimal", formatOneDecimal, 10, "10.0"},
        {"one decimal half", formatOneDecimal, 0.75, "0.8"},
        {"octaves down", formatOctaves, -4, "-4.0 okt"},
        {"octaves half below zero", formatOctaves, -0.25, "-0.3 okt"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(c.format(c.value), c.text) << c.name;
}

TEST(ToneSliderScale, KeepsValuesOutsideTheRangeAtItsEnds)
{
    // Positions run from 0 to 1 across the range, so 0.75 lies at -50 + 0.75 * 100 = 25.
    const ToneSliderScale detune{-50, 50};
    EXPECT_DOUBLE_EQ(detune.positionOf(80), 1.0);
    EXPECT_DOUBLE_EQ(detune.positionOf(-80), 0.0);
    EXPECT_DOUBLE_EQ(detune.positionOf(0), 0.5);
    EXPECT_DOUBLE_EQ(detune.valueAt(0.75), 25);
}

TEST(ToneSliderScale, ALogarithmicRowMovesOnNaturalLogarithms)
{
    // The third argument makes the row logarithmic; without it the scale is linear.
    const ToneSliderScale cutoff{60, 20000, true};
    // The midpoint of the logarithms is the geometric mean, sqrt(60 * 20000), about 1095 Hz, far
    // below the linear middle of 10030.
    const double middle = std::exp((std::log(60.0) + std::log(20000.0)) / 2);
    // Going through log and exp leaves small rounding errors, so these checks allow a tolerance.
    EXPECT_NEAR(cutoff.positionOf(middle), 0.5, 1e-12);
    EXPECT_NEAR(cutoff.valueAt(0.5), middle, 1e-9);
    EXPECT_NEAR(cutoff.valueAt(1), 20000, 1e-9);
    EXPECT_NEAR(cutoff.valueAt(0), 60, 1e-12);
    EXPECT_DOUBLE_EQ(cutoff.positionOf(30000), 1.0);
    // The same value sits elsewhere on a linear row.
    const ToneSliderScale linear{60, 20000};
    // 1000 Hz sits at about 0.48 on the logarithmic row and 0.05 on the linear one, so the margin
    // of 0.3 tells the two apart clearly.
    EXPECT_GT(cutoff.positionOf(1000), linear.positionOf(1000) + 0.3);
}

} // namespace
} // namespace brovane::tone_generator
