// The keyboard's 8-bit predictive sample code: one code byte per frame, a second-order predictor plus a step.
#pragma once

#include "app/formats/bytes.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace brovane::formats {

// The two predictor coefficients in the form a multisample's sample row stores them (bytes 60..63, signed 16-bit
// big-endian each): the real coefficient is the value divided by 16384.
struct PredictorCoefficients {
    std::int16_t c1 = 0;
    std::int16_t c2 = 0;
    double a1() const { return c1 / 16384.0; }
    double a2() const { return c2 / 16384.0; }
    friend bool operator==(const PredictorCoefficients&, const PredictorCoefficients&) = default;
};

// 1.820556640625 and -0.85400390625: the fixed pair, for samples whose row gives no coefficients.
inline constexpr PredictorCoefficients kDefaultPredictor{29828, -13992};

// The coefficients to decode a compressed sample with, from its row: the row's own pair, or the fixed pair when the
// row holds (0, 0) (samples compressed without writing their coefficients were made with the fixed pair).
PredictorCoefficients predictorForRow(std::int16_t c1, std::int16_t c2);

// Entry j: d = j read as a signed byte; (2^(|d| / 16) - 1) * 128.45, negative for d < 0.
const std::array<double, 256>& predictiveStepTable();

// min(code count, maxFrames) samples: y = a1 * y1 + a2 * y2 + step[code], clamped to -32768..32767 and rounded
// (half away from zero); y1 and y2 are the two previous outputs, 0 at the start.
std::vector<std::int16_t> decodePredictive8(ByteView codes, std::size_t maxFrames,
                                            PredictorCoefficients coefficients = kDefaultPredictor);

// Codes that decodePredictive8 with the same coefficients turns into the closest samples it can: each code is the
// one whose decoded value lies nearest the input, given the values already decoded.
ByteVector encodePredictive8(std::span<const std::int16_t> samples, PredictorCoefficients coefficients);

struct Predictive8Encoding {
    PredictorCoefficients coefficients;
    ByteVector codes;
};
// Picks the coefficients (the samples' own second-order predictor, kept stable, or the fixed pair, whichever decodes
// closest; never (0, 0)) and encodes with them. The coefficients go into the sample's row.
Predictive8Encoding encodePredictive8(std::span<const std::int16_t> samples);

} // namespace brovane::formats
