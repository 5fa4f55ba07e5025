/*
 * Turns a drum recording into notes: the stereo samples become a mono signal at drumRate, then
 * frames of band levels in dB, in which sudden rises mark onsets. Each onset is described by a
 * fixed row of numbers that a small neural network scores for twelve drum classes. The scores
 * become hits, and the hits get a note and a loudness relative to their own class. A class number
 * is a row of the `classes` table, and the network's outputs and the literal class numbers in the
 * code follow that order. Transform tables and the decoded network are kept per thread, so workers
 * share only the lock around FFTW's planner.
 */
#include "app/stems/drum_transcription.h"

#include "app/merge/base64.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace brovane::stems {

// FFTW's planner state is global, so code that makes or destroys a plan has to hold this one
// mutex. As a function-local static it is ready at its first use, whatever the start-up order.
std::mutex& fftwPlannerLock()
{
    static std::mutex lock;
    return lock;
}

// Declared outside the unnamed namespace because inside it the name would have internal linkage
// and mean a different object.
extern const char* const drumClassifierStored;

namespace {

// Edges in Hz: band b runs from bandEdges[b] to bandEdges[b + 1], so 27 edges make 26 bands.
// Moving an edge shifts the meaning of the band numbers in `classes`, of the groups in
// detectOnsetFrames and of the features the stored weights expect.
constexpr std::array<double, 27> bandEdges = {30,   50,   70,   90,   115,  145,  180,   225,   280,
                                              350,  440,  550,  700,  880,  1100, 1400,  1750,  2200,
                                              2800, 3500, 4400, 5500, 7000, 8800, 11000, 13500, 16000};

// firstBand and lastBand are both inclusive and say where classStrength measures the class: bands
// 0 to 4 for the kick cover 30 to 145 Hz. A note of 0 means that the note depends on the pitch of
// the hit and is chosen in labelDrumHits.
struct ClassInfo {
    const char* name;
    int note;
    std::size_t firstBand;
    std::size_t lastBand;
};
constexpr std::array<ClassInfo, drumClassCount> classes = {{{"Kick", 36, 0, 4},
                                                            {"Snare", 38, 7, 19},
                                                            {"Side Stick", 37, 12, 19},
                                                            {"Clap", 39, 12, 19},
                                                            {"Hi-Hat i mbyllur", 42, 20, 25},
                                                            {"Hi-Hat i hapur", 46, 20, 25},
                                                            {"Crash", 49, 17, 25},
                                                            {"Ride", 51, 17, 25},
                                                            {"Tom", 0, 2, 9},
                                                            {"Tamburinë", 54, 20, 25},
                                                            {"Cowbell", 56, 10, 17},
                                                            {"Perc", 0, 6, 13}}};

// The two rows of `classes` whose hits get a pitch estimate; these numbers have to move with the
// table.
constexpr int tomClass = 8;
constexpr int percClass = 11;

// The first and last FFT bin of a band and the share of each that belongs to it. An edge at bin
// 4.2 gives 0.2 of bin 4 to the band below and 0.8 to the band above, so neighbours neither lose
// power nor count it twice.
struct Band {
    std::size_t lo, hi;
    double wlo, whi;
};

// The analysis tables and the transform of one worker. FFTW's planner is not reentrant, so plans are made and
// destroyed under fftwPlannerLock(); running a plan on the worker's own arrays needs none.

struct DrumAnalysis {
    DrumAnalysis()
    {
        // A Hann window: it fades the frame out at both ends, so that cutting it from the signal
        // does not smear power across the bands.
        for (std::size_t j = 0; j < drumFftSize; ++j)
            window[j] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * j / drumFftSize));
        for (std::size_t j = 0; j < goertzelWindow.size(); ++j)
            goertzelWindow[j] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(2 * j) / 4096.0);
        for (std::size_t b = 0; b < drumBandCount; ++b) {
            const double lo = bandEdges[b] * drumFftSize / drumRate;
            const double hi = bandEdges[b + 1] * drumFftSize / drumRate;
            bands[b] = Band{static_cast<std::size_t>(std::floor(lo)), static_cast<std::size_t>(std::floor(hi)),
                            1.0 - (lo - std::floor(lo)), hi - std::floor(hi)};
        }
        input = fftwf_alloc_real(drumFftSize);
        output = fftwf_alloc_complex(drumFftSize / 2 + 1);
        // Held only for the planner call. FFTW_ESTIMATE chooses a plan without trial transforms,
        // so the wait for other threads stays short.
        std::lock_guard lock(fftwPlannerLock());
        plan = fftwf_plan_dft_r2c_1d(static_cast<int>(drumFftSize), input, output, FFTW_ESTIMATE);
    }
    // The plan goes first because it refers to the arrays, and the inner block gives the lock back
    // before they are freed.
    ~DrumAnalysis()
    {
        {
            std::lock_guard lock(fftwPlannerLock());
            fftwf_destroy_plan(plan);
        }
        fftwf_free(input);
        fftwf_free(output);
    }
    // The plan is bound to this object's arrays; a copy would share them and free them a second
    // time.
    DrumAnalysis(const DrumAnalysis&) = delete;
    DrumAnalysis& operator=(const DrumAnalysis&) = delete;

    // Windows the frame at `start` (zeros past the end) and leaves its spectrum in `output`.
    void transform(const std::vector<float>& signal, std::size_t start)
    {
        for (std::size_t j = 0; j < drumFftSize; ++j)
            input[j] = start + j < signal.size() ? signal[start + j] * window[j] : 0.0f;
        fftwf_execute(plan);
    }
    // Reads what the latest transform left in `output`; the next transform replaces it.
    double power(std::size_t bin) const
    {
        const double re = output[bin][0];
        const double im = output[bin][1];
        return re * re + im * im;
    }

    std::array<float, drumFftSize> window{};
    // The pitch search's window over every other sample of 4096.
    std::array<double, 2048> goertzelWindow{};
    std::array<Band, drumBandCount> bands{};
    float* input = nullptr;
    fftwf_complex* output = nullptr;
    fftwf_plan plan = nullptr;
};

// Built at a thread's first call and reused by that thread afterwards. The reference must not be
// handed to another thread, since a transform writes into the tables' arrays.
DrumAnalysis& analysis()
{
    // The tables live on the heap: tens of kilobytes of thread-local storage would not fit the static TLS block a
    // library loaded at run time gets.
    thread_local const std::unique_ptr<DrumAnalysis> tables = std::make_unique<DrumAnalysis>();
    return *tables;
}

// Lets callers ask for a frame before the first or after the last and get the nearest: with 10
// frames, -2 gives 0 and 12 gives 9. `count` must be at least 1, as std::clamp needs a lower bound
// that is not above the upper.
std::size_t clampFrame(std::ptrdiff_t frame, std::size_t count)
{
    return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(frame, 0, static_cast<std::ptrdiff_t>(count) - 1));
}

// Builds the value low byte first, so the result does not depend on the machine's byte order, and
// moves `at` past it. The bytes FE FF read as int16 give -2. T may have two or four bytes, because
// `word` holds 32 bits.
template <class T> T readLittle(const std::uint8_t*& at, const std::uint8_t* end)
{
    if (end - at < static_cast<std::ptrdiff_t>(sizeof(T)))
        throw std::invalid_argument("drum classifier: the stored block is cut short");
    std::uint32_t word = 0;
    for (std::size_t b = 0; b < sizeof(T); ++b)
        word |= static_cast<std::uint32_t>(at[b]) << (8 * b);
    at += sizeof(T);
    if constexpr (sizeof(T) == 2)
        return static_cast<T>(static_cast<std::uint16_t>(word));
    else
        return std::bit_cast<T>(word);
}

// Sorts its own copy, so the caller's list keeps its order. Up to ten values give the largest; 20
// values give the second largest, at index 18.
double percentile90(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::ptrdiff_t>(std::floor(static_cast<double>(values.size()) * 0.9));
    return values[clampFrame(at, values.size())];
}

} // namespace

// A number outside the table throws std::out_of_range; a negative one becomes a huge index and
// ends the same way.
std::string_view drumClassName(int drumClass)
{
    return classes.at(static_cast<std::size_t>(drumClass)).name;
}

int drumClassNote(int drumClass)
{
    return classes.at(static_cast<std::size_t>(drumClass)).note;
}

// The block is the program's own, built into it: one that does not read is a build fault, not the user's.
DrumClassifier DrumClassifier::fromStored(std::string_view base64)
{
    // The decoded layout is little-endian: the count 4 and four layer sizes as int32, then for
    // each of three layers a float scale, the int16 weights, another float scale and the int16
    // biases, and last one float threshold per class.
    const auto bytes = merge::decodeBase64(base64);
    if (!bytes)
        throw std::invalid_argument("drum classifier: not Base64");
    const std::uint8_t* at = reinterpret_cast<const std::uint8_t*>(bytes->data());
    const std::uint8_t* end = at + bytes->size();
    const auto count = readLittle<std::int32_t>(at, end);
    if (count != 4)
        throw std::invalid_argument("drum classifier: four layer sizes expected");
    std::array<std::size_t, 4> sizes{};
    // A negative size becomes 0 instead of a huge unsigned number. The sizes are compared before a
    // layer is made, so wrong figures are refused before memory is reserved from them.
    for (std::size_t& size : sizes)
        size = static_cast<std::size_t>(std::max<std::int32_t>(readLittle<std::int32_t>(at, end), 0));
    if (sizes != std::array<std::size_t, 4>{drumFeatureCount, 128, 48, drumClassCount})
        throw std::invalid_argument("drum classifier: layers of 458, 128, 48 and 12 expected");
    DrumClassifier classifier;
    for (std::size_t l = 0; l < 3; ++l) {
        Layer layer{sizes[l], sizes[l + 1], {}, {}};
        const double weightScale = readLittle<float>(at, end);
        layer.weights.resize(layer.inputs * layer.outputs);
        // Weights lie row by row, one row of `inputs` values per output. Each is a 16-bit fraction
        // of the scale: with a scale of 2, a stored 32767 is 2.0 and -32767 is -2.0.
        for (float& weight : layer.weights)
            weight = static_cast<float>(readLittle<std::int16_t>(at, end) / 32767.0 * weightScale);
        const double biasScale = readLittle<float>(at, end);
        layer.biases.resize(layer.outputs);
        for (float& bias : layer.biases)
            bias = static_cast<float>(readLittle<std::int16_t>(at, end) / 32767.0 * biasScale);
        classifier.layers.push_back(std::move(layer));
    }
    for (float& threshold : classifier.thresholds)
        threshold = readLittle<float>(at, end);
    // Leftover bytes mean that the block and this reader disagree about the layout, even though
    // each read succeeded.
    if (at != end)
        throw std::invalid_argument("drum classifier: bytes after the thresholds");
    return classifier;
}

// Decoded at a thread's first call, so no lock is needed; the reference is good until that thread
// ends.
const DrumClassifier& DrumClassifier::builtIn()
{
    thread_local const DrumClassifier classifier = fromStored(drumClassifierStored);
    return classifier;
}

// Each output is its bias plus the weighted sum of the previous layer's values. A layer's inputs
// must therefore equal the outputs of the one before, which the sizes accepted by fromStored
// ensure.
DrumProbabilities DrumClassifier::classify(const DrumFeatures& features) const
{
    std::vector<float> values(features.begin(), features.end());
    for (std::size_t l = 0; l < layers.size(); ++l) {
        const Layer& layer = layers[l];
        std::vector<float> next(layer.outputs);
        for (std::size_t k = 0; k < layer.outputs; ++k) {
            double sum = layer.biases[k];
            const float* row = layer.weights.data() + k * layer.inputs;
            for (std::size_t i = 0; i < layer.inputs; ++i)
                sum += static_cast<double>(row[i]) * values[i];
            // Hidden layers cut negative sums to 0, and NaN as well, so that it does not reach the
            // later layers. The last layer maps each sum to 0..1 on its own, a sum of 0 giving
            // 0.5, so the scores need not add up to 1 and one onset can hold several drums.
            if (l + 1 < layers.size())
                next[k] = std::isnan(sum) ? 0.0f : static_cast<float>(std::max(0.0, sum));
            else
                next[k] = static_cast<float>(1.0 / (1.0 + std::exp(-sum)));
        }
        values = std::move(next);
    }
    DrumProbabilities probabilities{};
    std::copy_n(values.begin(), std::min(values.size(), drumClassCount), probabilities.begin());
    return probabilities;
}

// Expects interleaved stereo: each pair is averaged and an odd last sample is dropped. A rate of 0
// or less is treated as if it were drumRate.
std::vector<float> prepareDrumInput(const std::vector<float>& samples, int sampleRate)
{
    std::vector<float> mono(samples.size() / 2);
    for (std::size_t j = 0; j < mono.size(); ++j)
        mono[j] = (samples[2 * j] + samples[2 * j + 1]) / 2.0f;
    if (sampleRate == drumRate || sampleRate <= 0 || mono.empty())
        return mono;
    // Linear interpolation: at a ratio of 1.5, output sample 3 lies at position 4.5 and is the
    // mean of inputs 4 and 5. Where no right neighbour is left, the last sample is used alone.
    const double ratio = static_cast<double>(sampleRate) / drumRate;
    const std::size_t count = mono.size();
    std::vector<float> output(static_cast<std::size_t>(std::floor(static_cast<double>(count) / ratio)));
    for (std::size_t j = 0; j < output.size(); ++j) {
        const double position = static_cast<double>(j) * ratio;
        const auto i = static_cast<std::size_t>(std::floor(position));
        const double fraction = position - static_cast<double>(i);
        output[j] = i + 1 < count ? static_cast<float>(mono[i] * (1.0 - fraction) + mono[i + 1] * fraction)
                                  : mono[std::min(i, count - 1)];
    }
    return output;
}

// Returns a copy, because the next transform on this thread overwrites the shared tables.
std::vector<float> framePowerSpectrum(const std::vector<float>& signal, std::size_t start)
{
    DrumAnalysis& tables = analysis();
    tables.transform(signal, start);
    std::vector<float> power(drumFftSize / 2 + 1);
    for (std::size_t k = 0; k < power.size(); ++k)
        power[k] = static_cast<float>(tables.power(k));
    return power;
}

// Only whole frames are measured: a signal shorter than one FFT gives none, and a tail too short
// for another hop is left out.
std::vector<BandFrame> bandSpectrogram(const std::vector<float>& signal)
{
    if (signal.size() < drumFftSize)
        return {};
    DrumAnalysis& tables = analysis();
    const std::size_t count = (signal.size() - drumFftSize) / drumFrameHop + 1;
    std::vector<BandFrame> frames(count);
    for (std::size_t j = 0; j < count; ++j) {
        tables.transform(signal, j * drumFrameHop);
        for (std::size_t b = 0; b < drumBandCount; ++b) {
            const Band& band = tables.bands[b];
            double energy = 0.0;
            // Both edges fall into one bin, which happens when a band is narrower than a bin. The
            // band gets only the part between them: edges at 2.3 and 2.8 give 0.7 + 0.8 - 1 = 0.5
            // of bin 2.
            if (band.lo == band.hi) {
                energy = tables.power(band.lo) * (band.wlo + band.whi - 1.0);
            }
            else {
                energy = tables.power(band.lo) * band.wlo + tables.power(band.hi) * band.whi;
                for (std::size_t k = band.lo + 1; k < band.hi; ++k)
                    energy += tables.power(k);
            }
            // The small constant keeps the logarithm finite: a silent band reads -100 dB.
            frames[j][b] = static_cast<float>(10.0 * std::log10(energy + 1e-10));
        }
    }
    return frames;
}

// Looks for sudden rises in three band groups separately, so that a cymbal can be found while low
// drums ring, then merges the candidates. The frames returned ascend and lie at least five apart.
std::vector<std::size_t> detectOnsetFrames(const std::vector<BandFrame>& frames)
{
    const std::size_t n = frames.size();
    if (n < 8)
        return {};
    std::vector<double> peaks(n);
    for (std::size_t j = 0; j < n; ++j) {
        double top = -200.0;
        for (float level : frames[j])
            top = std::max(top, static_cast<double>(level));
        peaks[j] = top;
    }
    std::sort(peaks.begin(), peaks.end());
    // The level that almost all frames stay under serves as the recording's loudness, so in a long
    // one a few stray peaks do not set it. Below 200 frames this is simply the loudest frame.
    const double reference = peaks[clampFrame(static_cast<std::ptrdiff_t>(std::floor(n * 0.995)), n)];

    struct Group {
        std::size_t first, last;
        double floor, ratio;
    };
    constexpr std::array<Group, 3> groups = {{{0, 5, 1.5, 1.3}, {6, 16, 1.5, 1.3}, {17, 25, 1.0, 1.18}}};
    struct Candidate {
        std::size_t frame;
        double flux;
    };
    std::vector<Candidate> candidates;
    for (const Group& group : groups) {
        std::vector<double> flux(n, 0.0);
        // The rise is taken against two frames earlier, and there against the loudest of the band
        // and its neighbours, so a tone sliding into the next band does not count as new. The
        // floor of 62 dB under the reference stops faint noise from looking like a jump, and
        // falling levels count as 0.
        for (std::size_t j = 2; j < n; ++j) {
            double sum = 0.0;
            for (std::size_t b = group.first; b <= group.last; ++b) {
                double r = frames[j - 2][b];
                if (b > 0)
                    r = std::max(r, static_cast<double>(frames[j - 2][b - 1]));
                if (b + 1 < drumBandCount)
                    r = std::max(r, static_cast<double>(frames[j - 2][b + 1]));
                r = std::max(r, reference - 62.0);
                sum += std::max(0.0, frames[j][b] - r);
            }
            flux[j] = sum / static_cast<double>(group.last - group.first + 1);
        }
        for (std::size_t k = 3; k + 4 <= n; ++k) {
            const double f = flux[k];
            // Equal neighbours pass, except two frames later, so a flat peak of two frames gives
            // two candidates; the merge below joins them. The loop bounds keep k - 2 and k + 2
            // inside the list.
            if (f < group.floor || f < flux[k - 1] || f < flux[k + 1] || f < flux[k - 2] || f <= flux[k + 2])
                continue;
            // The peak must also stand out from the mean of up to 28 frames around it, itself
            // included, so a busy passage asks for a stronger jump.
            const std::size_t from = k >= 14 ? k - 14 : 0;
            const std::size_t to = std::min(n, k + 14);
            double mean = 0.0;
            for (std::size_t j = from; j < to; ++j)
                mean += flux[j];
            mean /= static_cast<double>(to - from);
            if (f >= group.ratio * mean)
                candidates.push_back({k, f});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.frame < b.frame; });
    std::vector<std::size_t> onsets;
    // Candidates within three frames of the first form one onset at the strongest of them. With
    // frames 10, 12 and 13 and flux 4, 9 and 6, frame 12 is kept; a next candidate at 16 is then
    // dropped, because it is not beyond 12 + 4.
    for (std::size_t i = 0; i < candidates.size();) {
        const std::size_t anchor = candidates[i].frame;
        Candidate pick = candidates[i];
        std::size_t next = i + 1;
        for (; next < candidates.size() && candidates[next].frame <= anchor + 3; ++next)
            if (candidates[next].flux > pick.flux)
                pick = candidates[next];
        if (onsets.empty() || pick.frame > onsets.back() + 4)
            onsets.push_back(pick.frame);
        i = next;
    }
    return onsets;
}

// Builds 458 values: 12 × 26 levels, 5 × 26 rises and 4 × 4 group means. The stored weights go by
// position, so neither the order nor the count may change alone. `frames` must not be empty;
// offsets beyond its ends read the nearest frame.
DrumFeatures onsetFeatures(const std::vector<BandFrame>& frames, std::size_t frame)
{
    const std::size_t n = frames.size();
    const auto at = [&](std::ptrdiff_t offset) -> const BandFrame& {
        return frames[clampFrame(static_cast<std::ptrdiff_t>(frame) + offset, n)];
    };
    constexpr std::array<int, 12> offsets = {-2, -1, 0, 1, 2, 3, 4, 6, 8, 10, 13, 16};
    BandFrame peak;
    peak.fill(-200.0f);
    float top = -200.0f;
    for (int o : offsets) {
        // The peaks come from the onset and later frames, so a sound that was already fading does
        // not set the scale.
        if (o < 0)
            continue;
        for (std::size_t b = 0; b < drumBandCount; ++b) {
            peak[b] = std::max(peak[b], at(o)[b]);
            top = std::max(top, at(o)[b]);
        }
    }
    DrumFeatures features{};
    std::size_t i = 0;
    // Levels relative to the loudest band of the hit: that band gives 1, 30 dB below it gives 0.5,
    // and 60 dB or more below gives 0.
    for (int o : offsets)
        for (std::size_t b = 0; b < drumBandCount; ++b)
            features[i++] = static_cast<float>(std::clamp((at(o)[b] - top) / 60.0 + 1.0, 0.0, 1.0));
    const BandFrame& base = at(-3);
    // The change since three frames before the onset: 0.5 means none, a rise of 15 dB gives 0.75,
    // and 30 dB either way reaches the end of the range.
    for (int h : {0, 1, 2, 3, 5})
        for (std::size_t b = 0; b < drumBandCount; ++b)
            features[i++] = static_cast<float>(std::clamp((at(h)[b] - base[b]) / 30.0, -1.0, 1.0) * 0.5 + 0.5);
    constexpr std::array<std::pair<std::size_t, std::size_t>, 4> featureGroups = {
        {{0, 5}, {6, 11}, {12, 18}, {19, 25}}};
    const auto groupValues = [&](const BandFrame& levels) {
        for (const auto& [first, last] : featureGroups) {
            double mean = 0.0;
            double peakMean = 0.0;
            for (std::size_t b = first; b <= last; ++b) {
                mean += levels[b];
                peakMean += peak[b];
            }
            const double width = static_cast<double>(last - first + 1);
            features[i++] = static_cast<float>(std::clamp((mean / width - peakMean / width) / 40.0 + 1.0, 0.0, 1.0));
        }
    };
    // Later frames show how the sound dies away: a group whose mean lies 20 dB under its peak mean
    // gives 0.5. Each call appends four values at `i`, so the order of the calls is part of the
    // layout.
    for (int h : {17, 34, 69})
        groupValues(at(h));
    groupValues(at(-4));
    return features;
}

// Narrows the onset to a block of 64 samples, the one whose energy rises most over the louder of
// the two before it. Frame 100 is searched from sample 26112 up to 27520; with energies 1, 1, 5,
// 20 and no larger rise later, the fourth block wins, at 26304. The 256 samples per frame have to
// agree with drumFrameHop.
double refineOnsetTime(const std::vector<float>& signal, std::size_t frame)
{
    const auto n = static_cast<std::int64_t>(signal.size());
    const std::int64_t searchStart = std::max<std::int64_t>(static_cast<std::int64_t>(frame * 256) + 512, 0);
    // Stopping 64 samples before the end keeps each block inside the signal.
    const std::int64_t limit = std::min<std::int64_t>(static_cast<std::int64_t>(frame * 256) + 1920, n - 64);
    double previous = 0.0;
    double beforePrevious = 0.0;
    double bestRise = -1.0;
    std::int64_t best = -1;
    int block = 0;
    for (std::int64_t start = searchStart; start < limit; start += 64, ++block) {
        double energy = 0.0;
        for (std::int64_t j = start; j < start + 64; ++j)
            energy += static_cast<double>(signal[static_cast<std::size_t>(j)]) * signal[static_cast<std::size_t>(j)];
        if (block >= 2) {
            const double rise = energy - std::max(previous, beforePrevious);
            if (rise > bestRise) {
                bestRise = rise;
                best = start;
            }
        }
        beforePrevious = previous;
        previous = energy;
    }
    // Close to the end there may be fewer than three blocks to compare; the start of the search is
    // then the answer.
    return static_cast<double>(best >= 0 ? best : searchStart) / drumRate;
}

// Powers are added before going back to dB, so two bands at 10 dB make about 13 dB. The loudest of
// up to five frames counts, since a drum can reach its full level after the onset. `frames` must
// not be empty, or size() - 1 wraps round.
double classStrength(const std::vector<BandFrame>& frames, std::size_t frame, int drumClass)
{
    const ClassInfo& info = classes.at(static_cast<std::size_t>(drumClass));
    double best = -200.0;
    for (std::size_t j = frame; j <= std::min(frame + 4, frames.size() - 1); ++j) {
        double sum = 0.0;
        for (std::size_t b = info.firstBand; b <= info.lastBand; ++b)
            sum += std::pow(10.0, frames[j][b] / 10.0);
        best = std::max(best, 10.0 * std::log10(sum + 1e-10));
    }
    return best;
}

// The Goertzel recurrence gives the power at one freely chosen frequency, not tied to FFT bins.
// Reading every other sample halves the rate, hence the extra factor 2 in the angle, and
// frequencies must stay below drumRate / 4. Samples past the end count as silence.
double goertzelPower(const std::vector<float>& signal, std::int64_t start, double frequency)
{
    if (start < 0)
        return 0.0;
    const auto& window = analysis().goertzelWindow;
    const double c = 2.0 * std::cos(2.0 * std::numbers::pi * frequency * 2.0 / drumRate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::int64_t j = 0; j <= 4094; j += 2) {
        const auto at = static_cast<std::size_t>(start + j);
        const double x = at < signal.size() ? signal[at] : 0.0;
        const double v = x * window[static_cast<std::size_t>(j / 2)];
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// Tries frequencies in steps of 1.2 percent and keeps the one that gained most power through the
// hit; a tone that was already sounding largely cancels out. Returns 0 when nothing gained or the
// signal ends too soon.
double estimateHitPitch(const std::vector<float>& signal, double time, double lowest, double highest)
{
    const std::int64_t s = std::llround(time * drumRate);
    if (static_cast<std::int64_t>(signal.size()) < s + 4426)
        return 0.0;
    double best = 0.0;
    double bestScore = 0.0;
    for (double f = lowest; f <= highest; f *= 1.012) {
        // The later window covers samples 330 to 4426 after the hit, past its noisy start, which
        // is why that much signal is required above. The earlier one ends 220 samples before the
        // hit; if it would begin before the signal, its power is 0.
        const double score = goertzelPower(signal, s + 330, f) - goertzelPower(signal, s - 4316, f);
        if (score > bestScore) {
            bestScore = score;
            best = f;
        }
    }
    return best;
}

std::vector<DrumHit> hitsFromProbabilities(const std::vector<float>& signal, const std::vector<BandFrame>& frames,
                                           const std::vector<std::size_t>& onsets,
                                           const std::vector<DrumProbabilities>& probabilities,
                                           const std::array<float, drumClassCount>& thresholds)
{
    std::vector<DrumHit> hits;
    for (std::size_t o = 0; o < onsets.size() && o < probabilities.size(); ++o) {
        const std::size_t h = onsets[o];
        const DrumProbabilities& p = probabilities[o];
        std::array<bool, drumClassCount> detected{};
        for (std::size_t c = 0; c < drumClassCount; ++c)
            detected[c] = p[c] >= thresholds[c];
        // Pairs that are easily heard for each other keep only the one further above its own
        // threshold. A snare at 0.6 against 0.5 scores 1.2 and beats a clap at 0.7 against 0.7,
        // which scores 1. Order matters: a tom that lost to the kick no longer competes with
        // percussion.
        for (const auto& [a, b] : {std::pair{4, 5}, {6, 7}, {1, 2}, {1, 3}, {0, 8}, {8, 11}}) {
            if (!detected[static_cast<std::size_t>(a)] || !detected[static_cast<std::size_t>(b)])
                continue;
            const double ra = p[static_cast<std::size_t>(a)] / thresholds[static_cast<std::size_t>(a)];
            const double rb = p[static_cast<std::size_t>(b)] / thresholds[static_cast<std::size_t>(b)];
            detected[static_cast<std::size_t>(ra < rb ? a : b)] = false;
        }
        // Beside a kick, percussion has to be nearly certain to stay.
        if (detected[0] && detected[percClass] && p[percClass] < 0.95f)
            detected[percClass] = false;
        if (std::none_of(detected.begin(), detected.end(), [](bool on) { return on; }))
            continue;
        // Refined once per onset, so drums struck together get exactly the same time.
        const double time = refineOnsetTime(signal, h);
        for (int c = 0; c < static_cast<int>(drumClassCount); ++c) {
            if (!detected[static_cast<std::size_t>(c)])
                continue;
            double frequency = 0.0;
            // When a kick is likely, the search starts at 80 Hz instead of 62, which leaves the
            // lowest frequencies to the kick.
            if (c == tomClass)
                frequency = estimateHitPitch(signal, time, p[0] > 0.5f ? 80.0 : 62.0, 420.0);
            else if (c == percClass)
                frequency = estimateHitPitch(signal, time, 150.0, 1200.0);
            hits.push_back(DrumHit{time, c, p[static_cast<std::size_t>(c)], classStrength(frames, h, c), frequency});
        }
    }
    // Grouping by class first lets the loop below find double hits by looking only at the last one
    // kept.
    std::stable_sort(hits.begin(), hits.end(), [](const DrumHit& a, const DrumHit& b) {
        return a.drumClass != b.drumClass ? a.drumClass < b.drumClass : a.time < b.time;
    });
    std::vector<DrumHit> kept;
    for (const DrumHit& hit : hits) {
        // Hits of one class closer than 45 ms are one stroke, and the more probable one stays with
        // its own time. At 1.000, 1.030 and 1.060 s with probabilities 0.7, 0.9 and 0.8, only
        // 1.030 is left, since the third is measured from the second.
        if (!kept.empty() && kept.back().drumClass == hit.drumClass && hit.time - kept.back().time < 0.045) {
            if (hit.probability > kept.back().probability)
                kept.back() = hit;
            continue;
        }
        kept.push_back(hit);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const DrumHit& a, const DrumHit& b) {
        return a.time != b.time ? a.time < b.time : a.drumClass < b.drumClass;
    });
    return kept;
}

// `onsets` and `probabilities` run in step, entry by entry, as hitsFromProbabilities pairs them by
// index.
std::vector<DrumHit> detectDrumHits(const std::vector<float>& samples, int sampleRate, const DrumClassifier& classifier)
{
    const std::vector<float> signal = prepareDrumInput(samples, sampleRate);
    const std::vector<BandFrame> frames = bandSpectrogram(signal);
    const std::vector<std::size_t> onsets = detectOnsetFrames(frames);
    std::vector<DrumProbabilities> probabilities;
    probabilities.reserve(onsets.size());
    for (std::size_t h : onsets)
        probabilities.push_back(classifier.classify(onsetFeatures(frames, h)));
    return hitsFromProbabilities(signal, frames, onsets, probabilities, classifier.thresholds);
}

std::vector<DrumHit> detectDrumHits(const std::vector<float>& samples, int sampleRate)
{
    return detectDrumHits(samples, sampleRate, DrumClassifier::builtIn());
}

// Notes ascend like the clusters, lowest tom first. Each list has to be at least as long as its
// cluster count, up to the six that labelDrumHits allows, because the cluster's index picks the
// note.
std::vector<int> tomNotesFor(std::size_t clusterCount)
{
    switch (clusterCount) {
    case 0:
    case 1:
        return {47};
    case 2:
        return {45, 48};
    case 3:
        return {43, 47, 50};
    case 4:
        return {41, 45, 48, 50};
    case 5:
        return {41, 43, 45, 47, 50};
    default:
        return {41, 43, 45, 47, 48, 50};
    }
}

// Needs the hits of the whole recording at once: loudness is judged against the other hits of the
// class, and a tom's note depends on how many different toms are heard.
std::vector<LabelledDrumHit> labelDrumHits(const std::vector<DrumHit>& hits)
{
    std::array<std::vector<double>, drumClassCount> strengths;
    std::vector<double> tomFrequencies;
    for (const DrumHit& hit : hits) {
        strengths[static_cast<std::size_t>(hit.drumClass)].push_back(hit.strength);
        if (hit.drumClass == tomClass && hit.frequency > 0.0)
            tomFrequencies.push_back(hit.frequency);
    }
    std::array<double, drumClassCount> loud{};
    for (std::size_t c = 0; c < drumClassCount; ++c)
        loud[c] = percentile90(strengths[c]);

    std::sort(tomFrequencies.begin(), tomFrequencies.end());
    std::vector<std::vector<double>> clusters;
    // A pitch joins the cluster while it is at most 12 percent above the last one in it. Toms at
    // 100, 110 and 130 Hz make two clusters, as 130 / 110 is about 1.18, and get the notes 45 and
    // 48.
    for (double value : tomFrequencies) {
        if (!clusters.empty() && value / clusters.back().back() <= 1.12)
            clusters.back().push_back(value);
        else
            clusters.push_back({value});
    }
    // The two closest neighbours are joined until there is a note for each cluster; appending the
    // higher one keeps the values sorted.
    while (clusters.size() > 6) {
        std::size_t join = 0;
        double smallest = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i + 1 < clusters.size(); ++i) {
            const double ratio = clusters[i + 1].front() / clusters[i].back();
            if (ratio < smallest) {
                smallest = ratio;
                join = i;
            }
        }
        clusters[join].insert(clusters[join].end(), clusters[join + 1].begin(), clusters[join + 1].end());
        clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(join) + 1);
    }
    const std::vector<int> tomNotes = tomNotesFor(clusters.size());

    std::vector<LabelledDrumHit> labelled;
    for (const DrumHit& hit : hits) {
        int note = drumClassNote(hit.drumClass);
        if (hit.drumClass == tomClass) {
            note = 47;
            // The hit belongs to the highest cluster that starts at or below its pitch. A tom
            // without a pitch has frequency 0 and falls to the lowest one, or to 47 when no tom
            // had a pitch.
            if (!clusters.empty()) {
                std::size_t index = 0;
                for (std::size_t i = 0; i < clusters.size(); ++i)
                    if (clusters[i].front() - 1e-9 <= hit.frequency)
                        index = i;
                note = tomNotes[index];
            }
        }
        else if (hit.drumClass == percClass) {
            // The higher the pitch, the lower the note: 300 Hz gives 63 and 700 Hz gives 60. A hit
            // without a pitch counts as low and gives 64.
            note = hit.frequency < 260 ? 64 : hit.frequency < 420 ? 63 : hit.frequency < 650 ? 62 : 60;
        }
        // A hit as strong as the loud ones of its class, or stronger, gets 1; 18 dB weaker gives
        // about 0.32, and 0.05 is the least, so a faint hit is still heard.
        const double level = std::clamp(
            std::pow(10.0, (hit.strength - loud[static_cast<std::size_t>(hit.drumClass)]) / 36.0), 0.05, 1.0);
        labelled.push_back(LabelledDrumHit{hit.time, note, level});
    }
    std::stable_sort(labelled.begin(), labelled.end(), [](const LabelledDrumHit& a, const LabelledDrumHit& b) {
        return a.time != b.time ? a.time < b.time : a.note < b.note;
    });
    return labelled;
}

std::vector<TranscribedNote> notesFromLabelledHits(const std::vector<LabelledDrumHit>& hits)
{
    std::vector<TranscribedNote> notes;
    for (const LabelledDrumHit& hit : hits) {
        const bool ringing =
            hit.note == 46 || hit.note == 49 || hit.note == 51 || hit.note == 52 || hit.note == 55 || hit.note == 57;
        const double level = std::clamp(hit.level, 0.0, 1.0);
        // Level 1 gives velocity 127, 0.32 about 78 and 0.05 gives 49. The power of 0.7 lifts the
        // quiet hits.
        const long velocity = std::clamp<long>(std::lround(std::pow(level, 0.7) * 89.0 + 38.0), 1, 127);
        notes.push_back(
            TranscribedNote{hit.time, hit.time + (ringing ? 0.3 : 0.1), hit.note, static_cast<int>(velocity), {}});
    }
    return notes;
}

// A recording shorter than one FFT frame passes through as empty lists and gives no notes.
std::vector<TranscribedNote> transcribeDrums(const std::vector<float>& samples, int sampleRate)
{
    return notesFromLabelledHits(labelDrumHits(detectDrumHits(samples, sampleRate)));
}

} // namespace brovane::stems
