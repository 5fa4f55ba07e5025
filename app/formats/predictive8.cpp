#include "app/formats/predictive8.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace brovane::formats {

namespace {

constexpr double kStepScale = 128.45;
// Poles of the chosen predictor stay within this radius, so that a decoder differing in its last bits cannot ring.
constexpr double kMaxPoleRadius = 0.95;

std::array<double, 256> makeStepTable()
{
    std::array<double, 256> table{};
    for (int j = 0; j < 256; ++j) {
        const int d = j < 128 ? j : j - 256;
        const double m = (std::pow(2.0, std::abs(d) / 16.0) - 1.0) * kStepScale;
        table[static_cast<std::size_t>(j)] = d >= 0 ? m : -m;
    }
    return table;
}

// Shared by the decoder and the encoder, so that both compute the very same values.
inline double predict(double a1, double a2, double y1, double y2)
{
    return a1 * y1 + a2 * y2;
}

inline double clampRound(double y)
{
    return static_cast<double>(std::lround(std::clamp(y, -32768.0, 32767.0)));
}

// Codes sorted by their step, for the nearest-step search of the encoder.
struct SortedSteps {
    std::array<double, 256> value{};
    std::array<std::uint8_t, 256> code{};
};

const SortedSteps& sortedSteps()
{
    static const SortedSteps steps = [] {
        SortedSteps s;
        const auto& table = predictiveStepTable();
        std::array<int, 256> order{};
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&table](int a, int b) { return table[a] < table[b]; });
        for (std::size_t i = 0; i < 256; ++i) {
            s.code[i] = static_cast<std::uint8_t>(order[i]);
            s.value[i] = table[static_cast<std::size_t>(order[i])];
        }
        return s;
    }();
    return steps;
}

std::int16_t toCoefficient(double a)
{
    return static_cast<std::int16_t>(std::clamp(std::lround(a * 16384.0), -32768L, 32767L));
}

// The least-squares second-order predictor of the samples, its poles pulled inside kMaxPoleRadius.
PredictorCoefficients ownPredictor(std::span<const std::int16_t> x)
{
    double r0 = 0;
    double r1 = 0;
    double r2 = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double v = x[i];
        r0 += v * v;
        if (i >= 1) {
            r1 += v * x[i - 1];
        }
        if (i >= 2) {
            r2 += v * x[i - 2];
        }
    }
    const double det = r0 * r0 - r1 * r1;
    if (r0 <= 0 || std::abs(det) < 1e-9 * r0 * r0) {
        return {};
    }
    double a1 = (r1 * r0 - r1 * r2) / det;
    double a2 = (r0 * r2 - r1 * r1) / det;
    // Poles are the roots of z^2 - a1 z - a2; for complex ones the radius is sqrt(-a2), for real ones the larger
    // magnitude. Scaling z by k scales a1 by k and a2 by k^2.
    const double disc = a1 * a1 + 4 * a2;
    const double radius = disc < 0 ? std::sqrt(-a2) : (std::abs(a1) + std::sqrt(disc)) / 2;
    if (radius > kMaxPoleRadius) {
        const double k = kMaxPoleRadius / radius;
        a1 *= k;
        a2 *= k * k;
    }
    return {toCoefficient(a1), toCoefficient(a2)};
}

double squaredError(std::span<const std::int16_t> samples, const std::vector<std::int16_t>& decoded)
{
    double e = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double d = static_cast<double>(samples[i]) - decoded[i];
        e += d * d;
    }
    return e;
}

} // namespace

PredictorCoefficients predictorForRow(std::int16_t c1, std::int16_t c2)
{
    return (c1 == 0 && c2 == 0) ? kDefaultPredictor : PredictorCoefficients{c1, c2};
}

const std::array<double, 256>& predictiveStepTable()
{
    static const std::array<double, 256> table = makeStepTable();
    return table;
}

std::vector<std::int16_t> decodePredictive8(ByteView codes, std::size_t maxFrames, PredictorCoefficients coefficients)
{
    const auto& step = predictiveStepTable();
    const double a1 = coefficients.a1();
    const double a2 = coefficients.a2();
    const std::size_t n = std::min(codes.size(), maxFrames);
    std::vector<std::int16_t> out(n);
    double y1 = 0;
    double y2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double y = clampRound(predict(a1, a2, y1, y2) + step[codes[i]]);
        out[i] = static_cast<std::int16_t>(y);
        y2 = y1;
        y1 = y;
    }
    return out;
}

ByteVector encodePredictive8(std::span<const std::int16_t> samples, PredictorCoefficients coefficients)
{
    const SortedSteps& steps = sortedSteps();
    const double a1 = coefficients.a1();
    const double a2 = coefficients.a2();
    ByteVector codes(samples.size());
    double y1 = 0;
    double y2 = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double prediction = predict(a1, a2, y1, y2);
        const double target = samples[i];
        const auto at = std::lower_bound(steps.value.begin(), steps.value.end(), target - prediction);
        const std::size_t k = static_cast<std::size_t>(at - steps.value.begin());
        // The nearest step before rounding and clamping is not always the nearest after: try its neighbours.
        double bestY = 0;
        double bestError = INFINITY;
        std::uint8_t bestCode = 0;
        for (std::size_t j = k > 2 ? k - 2 : 0; j < std::min<std::size_t>(k + 2, 256); ++j) {
            const double y = clampRound(prediction + steps.value[j]);
            const double error = std::abs(y - target);
            if (error < bestError) {
                bestError = error;
                bestY = y;
                bestCode = steps.code[j];
            }
        }
        codes[i] = bestCode;
        y2 = y1;
        y1 = bestY;
    }
    return codes;
}

Predictive8Encoding encodePredictive8(std::span<const std::int16_t> samples)
{
    // A row holding (0, 0) reads as "no coefficients written" (predictorForRow), so that pair is never chosen.
    std::vector<PredictorCoefficients> candidates{kDefaultPredictor};
    const PredictorCoefficients own = ownPredictor(samples);
    if (own != PredictorCoefficients{}) {
        candidates.insert(candidates.begin(), own);
    }
    Predictive8Encoding best;
    double bestError = INFINITY;
    for (const auto& c : candidates) {
        ByteVector codes = encodePredictive8(samples, c);
        const double error = squaredError(samples, decodePredictive8(codes, codes.size(), c));
        if (error < bestError) {
            bestError = error;
            best = {c, std::move(codes)};
        }
    }
    return best;
}

} // namespace brovane::formats
