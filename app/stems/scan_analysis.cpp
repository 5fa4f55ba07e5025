/*
 * Derives tuning, chroma, onset strength, tempo and beats from mono audio. Samples are brought to
 * the scan rate and cut into windowed magnitude spectra, which feed the tuning, chroma and onset
 * steps. The tuning comes out in cents, the unit chromaFrames expects, and the onset curve feeds
 * the tempo estimate and then, together with that tempo, the beat tracker. Work per frame or
 * sample is split over the worker pool with each piece writing only its own results, while tuning,
 * tempo and beats run in one thread.
 */
#include "app/stems/scan_analysis.h"

#include "app/stems/drum_transcription.h"
#include "platform/worker_pool.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <numbers>

namespace brovane::stems {

namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;

// One worker's 4096-point transform; see fftwPlannerLock() for why plans are made under a lock.
class FrameTransform {
  public:
    FrameTransform()
    {
        m_input = fftwf_alloc_real(scanFrameLength);
        m_output = fftwf_alloc_complex(scanFrameLength / 2 + 1);
        std::lock_guard lock(fftwPlannerLock());
        // The plan is bound to these two buffers, so input has to be written through input() and
        // the object cannot be copied. FFTW_ESTIMATE plans without measuring, which suits a
        // transform made anew for every piece.
        m_plan = fftwf_plan_dft_r2c_1d(static_cast<int>(scanFrameLength), m_input, m_output, FFTW_ESTIMATE);
    }
    ~FrameTransform()
    {
        {
            std::lock_guard lock(fftwPlannerLock());
            fftwf_destroy_plan(m_plan);
        }
        fftwf_free(m_input);
        fftwf_free(m_output);
    }
    FrameTransform(const FrameTransform&) = delete;
    FrameTransform& operator=(const FrameTransform&) = delete;

    float* input() { return m_input; }
    // Transforms whatever input() holds at that moment, so fill it completely first. Magnitudes
    // are not divided by the frame length.
    void magnitudes(MagnitudeFrame& frame)
    {
        fftwf_execute(m_plan);
        for (std::size_t k = 0; k < scanBins; ++k) {
            const double re = m_output[k][0];
            const double im = m_output[k][1];
            frame[k] = static_cast<float>(std::sqrt(re * re + im * im));
        }
    }

  private:
    float* m_input = nullptr;
    fftwf_complex* m_output = nullptr;
    fftwf_plan m_plan = nullptr;
};

// Frames, or output samples, handed to the worker pool in pieces of this many: every piece is computed exactly as
// one loop over the whole would compute it, so the results do not depend on how the work was split.
constexpr std::size_t framesPerPiece = 256;
constexpr std::size_t samplesPerPiece = 1 << 16;

// body(first, end) over [0, count) in pieces of `piece`, on the pool.
void inPieces(std::size_t count, std::size_t piece, const std::function<void(std::size_t, std::size_t)>& body)
{
    const std::size_t pieces = (count + piece - 1) / piece;
    const auto errors =
        platform::runOnWorkerPool(pieces, [&](std::size_t i) { body(i * piece, std::min(count, (i + 1) * piece)); });
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
}

double binFrequency(std::size_t k)
{
    return static_cast<double>(k) * scanRate / static_cast<double>(scanFrameLength);
}

} // namespace

// Frame 0 is pinned to the start of the audio while later frames carry the centre offset, so the
// first step is longer than the rest.
double scanFrameTime(std::size_t frame)
{
    return frame == 0 ? 0.0 : static_cast<double>(frame) / scanFps + scanFrameCentre;
}

std::vector<float> resampleTo11025(const std::vector<float>& mono, double sampleRate)
{
    if (sampleRate == scanRate)
        return mono;
    // Input samples per output sample, so sampleRate must be above zero. At a ratio of 4 the
    // cutoff c is 0.1125 cycles per input sample, a little under half the output rate.
    const double e = sampleRate / scanRate;
    const auto length = static_cast<std::size_t>(std::floor(static_cast<double>(mono.size()) / e));
    const double c = 0.45 / e;
    constexpr int half = 24;
    std::array<double, 2 * half + 1> taps{};
    for (int j = -half; j <= half; ++j) {
        const double h = j == 0 ? 2.0 * c : std::sin(twoPi * c * j) / (std::numbers::pi * j);
        taps[static_cast<std::size_t>(j + half)] = h * (0.5 + 0.5 * std::cos(std::numbers::pi * j / 25.0));
    }
    const auto count = static_cast<std::int64_t>(mono.size());
    std::array<float, 2 * half + 1> floatTaps{};
    for (std::size_t j = 0; j < taps.size(); ++j)
        floatTaps[j] = static_cast<float>(taps[j]);
    std::vector<float> out(length);
    inPieces(length, samplesPerPiece, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            // The filter sits on the nearest input sample without interpolation: at a ratio of
            // 4.354, outputs 1 and 2 centre on 4 and 9.
            const auto m = static_cast<std::int64_t>(std::round(static_cast<double>(i) * e));
            if (m - half >= 0 && m + half < count) {
                // Away from the ends every tap lies inside: four running sums let the products pipeline.
                const float* x = mono.data() + (m - half);
                std::array<float, 4> sums{};
                std::size_t j = 0;
                for (; j + 4 <= floatTaps.size(); j += 4)
                    for (std::size_t lane = 0; lane < 4; ++lane)
                        sums[lane] += floatTaps[j + lane] * x[j + lane];
                float sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
                for (; j < floatTaps.size(); ++j)
                    sum += floatTaps[j] * x[j];
                out[i] = sum;
                continue;
            }
            // Near the ends, taps outside the input are skipped, which treats it as silent there.
            // Which branch runs depends on m alone, so float or double summing does not vary with
            // the split.
            double sum = 0.0;
            for (int j = -half; j <= half; ++j) {
                const std::int64_t at = m + j;
                if (at >= 0 && at < count)
                    sum += taps[static_cast<std::size_t>(j + half)] * mono[static_cast<std::size_t>(at)];
            }
            out[i] = static_cast<float>(sum);
        }
    });
    return out;
}

// Audio shorter than a frame still gives one frame, padded with zeros. In longer audio, samples
// after the last full frame are left out.
std::vector<MagnitudeFrame> magnitudeFrames(const std::vector<float>& samples)
{
    const std::size_t count =
        samples.size() >= scanFrameLength ? (samples.size() - scanFrameLength) / scanHop + 1 : std::size_t{1};
    std::vector<float> window(scanFrameLength);
    for (std::size_t k = 0; k < scanFrameLength; ++k)
        window[k] = static_cast<float>(0.5 - 0.5 * std::cos(twoPi * static_cast<double>(k) / scanFrameLength));
    std::vector<MagnitudeFrame> frames(count);
    inPieces(count, framesPerPiece, [&](std::size_t first, std::size_t end) {
        // One transform per piece, since its buffers cannot be shared between threads.
        FrameTransform transform;
        for (std::size_t f = first; f < end; ++f) {
            const std::size_t start = f * scanHop;
            float* input = transform.input();
            for (std::size_t k = 0; k < scanFrameLength; ++k)
                input[k] = start + k < samples.size() ? samples[start + k] * window[k] : 0.0f;
            transform.magnitudes(frames[f]);
        }
    });
    return frames;
}

double estimateTuning(const std::vector<MagnitudeFrame>& frames)
{
    // Looks at a spread of frames to bound the work: 2000 frames give a stride of 5 and 400 frames
    // read.
    const std::size_t stride = std::max<std::size_t>(1, frames.size() / 400);
    double c = 0.0;
    double s = 0.0;
    for (std::size_t f = 0; f < frames.size(); f += stride) {
        const MagnitudeFrame& frame = frames[f];
        const double largest = *std::max_element(frame.begin(), frame.end());
        if (largest <= 1e-6)
            continue;
        // Bins 30 to 743 cover about 81 Hz to 2 kHz at 11,025 Hz. Only local peaks of at least a
        // tenth of the frame's maximum count.
        for (std::size_t j = 30; j <= 743; ++j) {
            const double r = frame[j];
            const double l = frame[j - 1];
            const double u = frame[j + 1];
            if (r < 0.1 * largest || r < l || r < u)
                continue;
            // Fits a parabola through the three bins to place the peak between them. With l = 0.5,
            // r = 1 and u = 0.7 the curvature is -0.8 and delta 0.125, towards the stronger side.
            const double curvature = l - 2.0 * r + u;
            const double delta = std::abs(curvature) < 1e-12 ? 0.0 : 0.5 * (l - u) / curvature;
            const double pitch =
                12.0 * std::log2((static_cast<double>(j) + delta) * scanRate / scanFrameLength / 440.0) + 69.0;
            const double deviation = pitch - std::round(pitch);
            // Deviations are averaged as angles, weighted by magnitude, because they wrap: 0.49
            // and -0.49 semitones are nearly the same mistuning, yet a plain mean would give 0.
            // The result lies within 50 cents either way.
            c += r * std::cos(twoPi * deviation);
            s += r * std::sin(twoPi * deviation);
        }
    }
    if (c == 0.0 && s == 0.0)
        return 0.0;
    return std::atan2(s, c) / twoPi * 100.0;
}

std::vector<ChromaFrame> chromaFrames(const std::vector<MagnitudeFrame>& frames, double tuning)
{
    // Which bins count, where and how much, is the same for every frame.
    struct BinUse {
        std::size_t bin;
        std::size_t pitchClass;
        double weight;
        double trebleScale; // 0 when the bin is no treble bin
        bool bass;
    };
    std::vector<BinUse> uses;
    for (std::size_t k = 1; k < scanBins; ++k) {
        const double frequency = binFrequency(k);
        // Subtracting the tuning puts a stem that is 20 cents sharp back on the grid: 69.2 becomes
        // 69.0. Bin 0 is left out above, as its logarithm does not exist.
        const double p = 12.0 * std::log2(frequency / 440.0) + 69.0 - tuning / 100.0;
        if (p < 28.0 || p > 96.0)
            continue;
        const double n = std::round(p);
        const double a = std::abs(p - n);
        // Low notes get the wider tolerance because bins are coarse there: around 80 Hz a semitone
        // spans less than two bins.
        const double tolerance = frequency >= 220.0 ? 0.35 : 0.5;
        if (a > tolerance)
            continue;
        // Treble is full from 45 to 84 and fades to nothing at 96, so 90 counts half. Bass goes up
        // to 57, so bins from 45 to 57 feed both.
        const double treble = p >= 45.0 ? (p > 84.0 ? (96.0 - p) / 12.0 : 1.0) : 0.0;
        uses.push_back({k, static_cast<std::size_t>(static_cast<int>(n) % 12), 1.0 - a / tolerance, treble, p <= 57.0});
    }
    std::vector<ChromaFrame> out(frames.size());
    inPieces(frames.size(), framesPerPiece, [&](std::size_t first, std::size_t end) {
        for (std::size_t f = first; f < end; ++f) {
            for (const BinUse& use : uses) {
                const double value = std::log1p(40.0f * frames[f][use.bin]) * use.weight;
                if (use.trebleScale > 0.0)
                    out[f].treble[use.pitchClass] += value * use.trebleScale;
                if (use.bass)
                    out[f].bass[use.pitchClass] += value;
            }
        }
    });
    return out;
}

std::vector<double> onsetEnvelope(const std::vector<MagnitudeFrame>& frames)
{
    constexpr std::size_t topBin = 1485; // below 4 kHz
    std::vector<double> onsets(frames.size(), 0.0);
    // A piece starts with the logarithms of the frame before its first, computed again there.
    inPieces(frames.size(), framesPerPiece, [&](std::size_t first, std::size_t end) {
        std::vector<double> previous(topBin + 1);
        std::vector<double> current(topBin + 1);
        for (std::size_t f = first == 0 ? 0 : first - 1; f < end; ++f) {
            for (std::size_t k = 1; k <= topBin; ++k)
                current[k] = std::log1p(100.0f * frames[f][k]);
            if (f >= first && f > 0) {
                double flux = 0.0;
                // Only rises count, so a decaying sound adds nothing. Frame 0 has no predecessor
                // and keeps 0.
                for (std::size_t k = 1; k <= topBin; ++k)
                    flux += std::max(0.0, current[k] - previous[k]);
                onsets[f] = flux;
            }
            std::swap(previous, current);
        }
    });
    if (onsets.empty())
        return onsets;
    double mean = 0.0;
    for (const double o : onsets)
        mean += o;
    mean /= static_cast<double>(onsets.size());
    double variance = 0.0;
    for (const double o : onsets)
        variance += (o - mean) * (o - mean);
    const double sigma = std::sqrt(variance / static_cast<double>(onsets.size()));
    // Silence has no spread and stays at zero instead of being divided by it.
    if (sigma > 0.0)
        for (double& o : onsets)
            o = (o - mean) / sigma;
    return onsets;
}

// Correlates the onsets with themselves shifted by 7 to 22 frames, so only the tempos of whole
// lags can come out. Returns 0 when no lag scores above zero, which trackBeats answers with no
// beats.
double estimateTempo(const std::vector<double>& onsets)
{
    const std::size_t count = onsets.size();
    std::size_t bestLag = 0;
    double best = 0.0;
    for (std::size_t lag = 7; lag <= 22 && lag < count; ++lag) {
        double sum = 0.0;
        for (std::size_t k = lag; k < count; ++k)
            sum += onsets[k] * onsets[k - lag];
        // Favours tempos near 110, measured in octaves: 220 gives g = 1.11 and keeps about 0.54 of
        // its score.
        const double g = std::log2(scanFramesPerMinute / static_cast<double>(lag) / 110.0) / 0.9;
        const double weighted = sum * std::exp(-0.5 * g * g);
        if (weighted > best) {
            best = weighted;
            bestLag = lag;
        }
    }
    return bestLag == 0 ? 0.0 : scanFramesPerMinute / static_cast<double>(bestLag);
}

// Finds the beat chain with the best total of onset strength less a penalty for uneven gaps.
// cum[f] is the best total of a chain ending at f and back[f] the beat before it, or -1 at the
// start of a chain.
std::vector<int> trackBeats(const std::vector<double>& onsets, double tempo)
{
    const auto count = static_cast<std::int64_t>(onsets.size());
    if (tempo <= 0.0 || count < 4)
        return {};
    const double period = scanFramesPerMinute / tempo;
    std::vector<double> cum(onsets.size());
    std::vector<std::int64_t> back(onsets.size(), -1);
    for (std::int64_t f = 0; f < count; ++f) {
        // The previous beat lies half to two periods back: with a period of 10, frame 50 looks at
        // 30 to 45. hi stays below f, so the logarithm gets a positive gap.
        const auto lo = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::round(f - 2.0 * period)));
        const auto hi = std::min<std::int64_t>(f - 1, static_cast<std::int64_t>(std::round(f - period / 2.0)));
        double bestScore = 0.0;
        std::int64_t bestFrame = -1;
        for (std::int64_t k = lo; k <= hi; ++k) {
            const double stretch = std::log(static_cast<double>(f - k) / period);
            // A gap of one period costs nothing; 12 frames at a period of 10 cost about 3.3. The
            // first k is taken whatever its score, so a frame with a possible predecessor is
            // always linked.
            const double score = cum[static_cast<std::size_t>(k)] - 100.0 * stretch * stretch;
            if (bestFrame < 0 || score > bestScore) {
                bestScore = score;
                bestFrame = k;
            }
        }
        const auto at = static_cast<std::size_t>(f);
        cum[at] = onsets[at] + (bestFrame >= 0 ? bestScore : 0.0);
        back[at] = bestFrame;
    }
    std::int64_t last = count - 1;
    // The chain may end anywhere in the last two periods, so the final frame need not be a beat.
    // Following back from there gives the beats in reverse.
    const std::int64_t from = std::max<std::int64_t>(0, count - 2 * static_cast<std::int64_t>(std::round(period)));
    for (std::int64_t f = from; f < count; ++f)
        if (cum[static_cast<std::size_t>(f)] > cum[static_cast<std::size_t>(last)])
            last = f;
    std::vector<int> beats;
    for (std::int64_t f = last; f >= 0; f = back[static_cast<std::size_t>(f)])
        beats.push_back(static_cast<int>(f));
    std::reverse(beats.begin(), beats.end());
    return beats;
}

} // namespace brovane::stems
