/*
 * Finds where a loop should be cut and hands out the pieces. Detection measures how strongly the
 * signal changes in each block of 256 frames, looks for blocks where that strength jumps, and then
 * narrows each jump down to a frame. Its list may exceed kMaxSlices, so it has to pass through
 * normalizeSlicePoints before it can serve as the starts of a SlicedAudio. The slice accessors
 * rely on those starts being ascending.
 */
#include "app/style_ops/time_slice/slice_points.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace brovane::style_ops {

namespace {

constexpr std::int64_t kBlock = 256;

bool nonNegative(std::int16_t v)
{
    return v >= 0;
}

} // namespace

// With 900 frames, the points 300, 0, 100, 300, 900 give 0, 100, 300: 0 is filtered out because
// the result already begins with it, and 900 lies past the last frame.
std::vector<std::int64_t> normalizeSlicePoints(std::span<const std::int64_t> points, std::int64_t frames)
{
    std::vector<std::int64_t> inside;
    for (const auto p : points) {
        if (p > 0 && p < frames) {
            inside.push_back(p);
        }
    }
    std::sort(inside.begin(), inside.end());
    inside.erase(std::unique(inside.begin(), inside.end()), inside.end());
    std::vector<std::int64_t> result{0};
    for (const auto p : inside) {
        if (result.size() == kMaxSlices) {
            break;
        }
        result.push_back(p);
    }
    return result;
}

std::vector<std::int64_t> detectSlicePoints(const LoopAudio& loop, double sensitivity)
{
    const std::vector<std::int16_t> m = loop.monoSamples();
    const auto frames = static_cast<std::int64_t>(m.size());
    const std::int64_t n = frames / kBlock;
    std::vector<std::int64_t> result{0};
    // A peak is compared with the block on either side, so fewer than three blocks leave nothing
    // to test.
    if (n < 3) {
        return result;
    }
    // The step from the previous frame favours sharp attacks over slow, loud bass. Frame 0 is
    // measured against silence.
    const auto diffAt = [&m](std::int64_t i) {
        const int previous = i == 0 ? 0 : m[static_cast<std::size_t>(i - 1)];
        return std::abs(m[static_cast<std::size_t>(i)] - previous);
    };

    std::vector<double> e(static_cast<std::size_t>(n));
    for (std::int64_t j = 0; j < n; ++j) {
        double sum = 0;
        for (std::int64_t k = j * kBlock; k < (j + 1) * kBlock; ++k) {
            const double d = diffAt(k);
            sum += d * d;
        }
        // The small constant keeps the logarithm finite for a silent block.
        e[static_cast<std::size_t>(j)] = std::log(sum / kBlock + 0.001);
    }
    const double eMax = *std::max_element(e.begin(), e.end());

    std::vector<double> d(static_cast<std::size_t>(n), 0.0);
    for (std::size_t j = 1; j < d.size(); ++j) {
        // Only rises count; a decaying hit contributes 0.
        d[j] = std::max(0.0, e[j] - e[j - 1]);
    }
    double mean = 0;
    for (const double v : d) {
        mean += v;
    }
    mean /= static_cast<double>(n);
    double variance = 0;
    for (const double v : d) {
        variance += (v - mean) * (v - mean);
    }
    const double sigma = std::sqrt(variance / static_cast<double>(n));

    const double s = std::isnan(sensitivity) ? 0.0 : std::clamp(sensitivity, 0.0, 1.0);
    // Deviations a rise must stand above its local mean: 3.0 at sensitivity 0, 1.7 at 0.5 and 0.4
    // at 1.
    const double factor = (1.0 - s) * 2.6 + 0.4;
    // 60 ms in blocks, rounded up: ceil(rate × 60 / 1000 / 256).
    const std::int64_t rate = std::max(loop.sampleRate, 0);
    // At 44100 Hz this is 2901999 / 256000, cut to 11 blocks.
    const std::int64_t gap = (rate * 60 + 1000 * kBlock - 1) / (1000 * kBlock);
    // Lets a hit as early as block 1 pass the gap test.
    std::int64_t lastAccepted = -gap;

    for (std::int64_t t = 1; t <= n - 2; ++t) {
        const auto at = [&d](std::int64_t j) { return d[static_cast<std::size_t>(j)]; };
        // The local mean covers up to 17 blocks around t, fewer near the ends; block 0 is left out
        // because its rise is fixed at 0.
        const std::int64_t lo = std::max<std::int64_t>(1, t - 8);
        const std::int64_t hi = std::min<std::int64_t>(n - 1, t + 8);
        double local = 0;
        for (std::int64_t j = lo; j <= hi; ++j) {
            local += at(j);
        }
        local /= static_cast<double>(hi - lo + 1);
        if (!(at(t) > local + factor * sigma)) {
            continue;
        }
        if (at(t) < at(t - 1) || at(t) < at(t + 1)) {
            continue;
        }
        // Energies are natural logarithms, so 9 below the loudest block means about 8100 times
        // less power: such rises are treated as noise.
        if (e[static_cast<std::size_t>(t)] < eMax - 9) {
            continue;
        }
        if (t - lastAccepted < gap) {
            continue;
        }

        // The search starts one block early, because an attack late in block t - 1 may show its
        // main rise only in block t.
        const std::int64_t w0 = std::max<std::int64_t>(1, (t - 1) * kBlock);
        const std::int64_t w1 = std::min<std::int64_t>(frames, (t + 1) * kBlock);
        int biggest = 0;
        for (std::int64_t i = w0; i < w1; ++i) {
            biggest = std::max(biggest, diffAt(i));
        }
        std::int64_t onset = w1;
        for (std::int64_t i = w0; i < w1; ++i) {
            // The first step of at least a quarter of the biggest marks the onset: with a biggest
            // of 1000, the first of 250 or more. The biggest step passes this itself, so an onset
            // is always found.
            if (4 * diffAt(i) >= biggest) {
                onset = i;
                break;
            }
        }
        // Cutting on a zero crossing just before the onset keeps the slice from starting with a click.
        std::int64_t point = onset;
        // Looks back over at most 32 frames, the onset included; without a sign change there the
        // onset itself is the cut.
        for (std::int64_t z = onset; z > std::max<std::int64_t>(1, onset - 32); --z) {
            if (z < frames &&
                nonNegative(m[static_cast<std::size_t>(z)]) != nonNegative(m[static_cast<std::size_t>(z - 1)])) {
                point = z;
                break;
            }
        }
        lastAccepted = t;
        if (point > 0 && point < frames) {
            result.push_back(point);
        }
    }
    return result;
}

std::int64_t SlicedAudio::sliceEnd(std::size_t slice) const
{
    if (slice + 1 < starts.size()) {
        return starts[slice + 1];
    }
    return static_cast<std::int64_t>(audio.frameCount());
}

// A view into the loop's own storage, valid only while that channel is neither changed nor
// destroyed. A bad channel or slice index throws std::out_of_range; a channel shorter than channel
// 0 gives a shortened or empty slice.
std::span<const std::int16_t> SlicedAudio::sliceSamples(std::size_t channel, std::size_t slice) const
{
    const auto& samples = audio.channels.at(channel);
    const auto end = std::min(static_cast<std::size_t>(sliceEnd(slice)), samples.size());
    const auto begin = std::min(static_cast<std::size_t>(starts.at(slice)), end);
    return std::span<const std::int16_t>(samples).subspan(begin, end - begin);
}

// Takes the highest of three starting keys that leaves the last slice at 127 or below: 49 for up
// to 79 slices (49 + 79 - 1 = 127), 25 for up to 103, otherwise 1.
int SlicedAudio::firstKey() const
{
    for (const int key : {49, 25, 1}) {
        if (key + static_cast<std::int64_t>(starts.size()) < 129) {
            return key;
        }
    }
    return 1;
}

} // namespace brovane::style_ops
