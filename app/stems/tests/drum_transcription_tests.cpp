// The drum transcription's pieces on made-up inputs: the transform against a direct DFT, onset picking on
// hand-made spectrograms, the detection rules on chosen probabilities, labelling and the stored classifier.
#include "app/stems/drum_transcription.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>

namespace brovane::stems {
namespace {

// Compares the windowed power spectrum with a plain DFT sum on noise. The frame starts at sample
// 1000, so an offset that was ignored would show up. 2048 real samples give 2048 / 2 + 1 = 1025
// bins, and the bins checked include both ends, 0 and 1024.
TEST(DrumSpectrum, FramesMatchADirectTransform)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> signal(4096);
    for (float& x : signal)
        x = value(random);
    const auto power = framePowerSpectrum(signal, 1000);
    ASSERT_EQ(power.size(), 1025u);
    double worst = 0.0;
    for (std::size_t k : {0u, 1u, 17u, 300u, 511u, 1024u}) {
        std::complex<double> sum = 0.0;
        for (std::size_t j = 0; j < 2048; ++j) {
            // A periodic Hann window: the divisor is 2048, not 2047. The symmetric form would give
            // slightly different powers and would not match.
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * j / 2048.0);
            sum += signal[1000 + j] * w * std::polar(1.0, -2.0 * std::numbers::pi * k * j / 2048.0);
        }
        // The error is relative to the expected power; the 1e-3 keeps a nearly empty bin from
        // dividing by almost zero.
        worst = std::max(worst, std::abs(power[k] - std::norm(sum)) / (std::norm(sum) + 1e-3));
    }
    EXPECT_LT(worst, 1e-4);
}

TEST(DrumSpectrum, FrameCountAndBands)
{
    // One sample short of a full frame gives no frame at all; the input is not padded.
    EXPECT_TRUE(bandSpectrogram(std::vector<float>(2047, 0.1f)).empty());
    EXPECT_EQ(bandSpectrogram(std::vector<float>(2048, 0.1f)).size(), 1u);
    // Each further 256 samples add a frame, so 2048 + 9 * 256 samples give exactly 10.
    std::vector<float> tone(2048 + 256 * 9);
    for (std::size_t j = 0; j < tone.size(); ++j)
        tone[j] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * j / 44100.0));
    const auto frames = bandSpectrogram(tone);
    ASSERT_EQ(frames.size(), 10u);
    const auto loudest = std::max_element(frames[5].begin(), frames[5].end()) - frames[5].begin();
    EXPECT_EQ(loudest, 13) << "880..1100 Hz";
    // Seven frames are too few to pick an onset from; the result is empty, not an error.
    EXPECT_TRUE(detectOnsetFrames(std::vector<BandFrame>(7, frames[0])).empty());
}

// A quiet spectrogram with one-frame bursts in chosen band groups.
struct Bursts {
    std::vector<BandFrame> frames;
    // Every band starts at -100, so a burst at 0 or -10 stands far above its surroundings.
    explicit Bursts(std::size_t n)
    {
        BandFrame quiet;
        quiet.fill(-100.0f);
        frames.assign(n, quiet);
    }
    // Sets bands first to last, both inclusive, in one frame. It returns the object so that bursts
    // can be chained, and it checks no bounds: the frame must be below the n given to the
    // constructor.
    Bursts& at(std::size_t frame, std::size_t first, std::size_t last, float level)
    {
        for (std::size_t b = first; b <= last; ++b)
            frames[frame][b] = level;
        return *this;
    }
};

TEST(DrumOnsets, GatheringAndSpacing)
{
    // Bursts up to 4 frames apart are gathered into one onset. At 3 frames the stronger one gives
    // the frame, 20 or 23; at 4 frames with equal levels the earlier one stays. From 5 frames on,
    // 5 * 256 / 44100 = 29 ms, both are kept, even when the first is the weaker.
    struct Case {
        std::size_t second;
        float firstLevel, secondLevel;
        std::vector<std::size_t> onsets;
    };
    // The first burst at frame 20 in the low bands, the second in the high bands.
    for (const Case& c : {Case{23, 0.0f, -10.0f, {20}}, Case{23, -10.0f, 0.0f, {23}}, Case{24, 0.0f, 0.0f, {20}},
                          Case{25, 0.0f, 0.0f, {20, 25}}, Case{26, -10.0f, 0.0f, {20, 26}}}) {
        Bursts spectrogram(100);
        spectrogram.at(20, 0, 5, c.firstLevel).at(c.second, 17, 25, c.secondLevel);
        EXPECT_EQ(detectOnsetFrames(spectrogram.frames), c.onsets) << c.second;
    }
}

TEST(DrumOnsets, FeaturesStayInRangeAtTheEdges)
{
    Bursts spectrogram(10);
    // Frame 0 is loud in all 26 bands and frame 9 in a few, so the features are taken right at the
    // first and last frame, where neighbouring frames would lie outside the spectrogram.
    spectrogram.at(0, 0, 25, 0.0f).at(9, 3, 7, -20.0f);
    for (std::size_t frame : {0u, 5u, 9u}) {
        const DrumFeatures features = onsetFeatures(spectrogram.frames, frame);
        for (float value : features) {
            EXPECT_GE(value, 0.0f);
            EXPECT_LE(value, 1.0f);
        }
    }
    // Features are laid out in blocks of 26 bands, one block per frame offset. Index 2 * 26 = 52
    // is band 0 of the onset's own frame.
    EXPECT_FLOAT_EQ(onsetFeatures(spectrogram.frames, 0)[2 * 26], 1.0f) << "offset 0 at the loudest level";
}

// Feeds chosen probabilities to the detection rules over one second of silence, so that the
// classes found depend on the probabilities and thresholds.
struct DetectionRules : ::testing::Test {
    std::vector<float> signal = std::vector<float>(44100, 0.0f);
    // Computed from signal, so it must stay declared after it: members are initialised in
    // declaration order.
    std::vector<BandFrame> frames = bandSpectrogram(signal);
    std::array<float, drumClassCount> thresholds = {0.45f, 0.4f,  0.45f, 0.45f, 0.5f, 0.4f,
                                                    0.4f,  0.35f, 0.45f, 0.35f, 0.3f, 0.45f};

    // Puts a single onset at frame 40 and returns the classes found there, in the order the hits
    // come back.
    std::vector<int> classesFor(DrumProbabilities p)
    {
        std::vector<int> found;
        for (const DrumHit& hit : hitsFromProbabilities(signal, frames, {40}, {p}, thresholds))
            found.push_back(hit.drumClass);
        return found;
    }
};

TEST_F(DetectionRules, ExclusivePairsAndKickWithPerc)
{
    DrumProbabilities p{};
    p[0] = 0.9f;
    p[11] = 0.95f;
    EXPECT_EQ(classesFor(p), (std::vector<int>{0, 11}));
    p[11] = 0.94f;
    EXPECT_EQ(classesFor(p), (std::vector<int>{0}));
    DrumProbabilities hats{};
    hats[4] = 0.6f; // 1.2 of its threshold
    hats[5] = 0.5f; // 1.25
    EXPECT_EQ(classesFor(hats), (std::vector<int>{5}));
    hats[5] = 0.48f; // a hair under 1.2

    EXPECT_EQ(classesFor(hats), (std::vector<int>{4}));
    // 0.1 is below the lowest threshold, 0.3. An onset where no class passes gives no hit; the
    // most likely class is not taken instead.
    DrumProbabilities none{};
    none.fill(0.1f);
    EXPECT_TRUE(classesFor(none).empty());
}

TEST_F(DetectionRules, HitsOfOneClassCloserThan45msBecomeOne)
{
    DrumProbabilities weak{}, strong{};
    weak[1] = 0.5f;
    strong[1] = 0.8f;
    // Onsets 6 frames apart (35 ms): one hit, of the higher probability.
    const auto close = hitsFromProbabilities(signal, frames, {40, 46}, {weak, strong}, thresholds);
    ASSERT_EQ(close.size(), 1u);
    EXPECT_FLOAT_EQ(static_cast<float>(close[0].probability), 0.8f);
    // 10 frames are 10 * 256 / 44100 = 58 ms, beyond the 45 ms, so both hits stay.
    EXPECT_EQ(hitsFromProbabilities(signal, frames, {40, 50}, {weak, strong}, thresholds).size(), 2u);
}

TEST(DrumTiming, RefinedTimeAndPitch)
{
    // The burst starts 8 samples before a block boundary: 10752 + 4 * 64 = 11008. The block from
    // 10944 holds only samples 11000 to 11007 of it, so the refined time is the next block's
    // start, 8 samples after the true one.
    std::vector<float> signal(44100, 0.0f);
    for (std::size_t j = 11000; j < 12000; ++j)
        signal[j] = 0.8f;
    // Frame 40 starts at 10240; the search runs from 10752 in 64-sample blocks, and the first full block of the
    // burst rises most.
    EXPECT_DOUBLE_EQ(refineOnsetTime(signal, 40), 11008.0 / 44100);
    EXPECT_DOUBLE_EQ(refineOnsetTime(std::vector<float>(10944, 0.0f), 40), 10752.0 / 44100) << "two blocks only";

    std::vector<float> tom(44100, 0.0f);
    for (std::size_t j = 22050; j < tom.size(); ++j)
        tom[j] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 150.0 * j / 44100.0));
    // The sine starts at sample 22050, which is the 0.5 s passed in. The estimate may be off by
    // 1.2 %, or 1.8 Hz here.
    EXPECT_NEAR(estimateHitPitch(tom, 0.5, 80, 420), 150.0, 150.0 * 0.012);
    EXPECT_EQ(estimateHitPitch(tom, 0.95, 80, 420), 0.0) << "too close to the end";
    // A negative start gives a power of 0 instead of reading before the signal.
    EXPECT_EQ(goertzelPower(tom, -1, 150.0), 0.0);
}

// Probability is fixed at 0.9, as the labelling tests vary only the other fields. A frequency of 0
// means that no pitch was found.
DrumHit hit(double time, int drumClass, double strength, double frequency = 0.0)
{
    return DrumHit{time, drumClass, 0.9, strength, frequency};
}

TEST(DrumLabels, LevelsVelocitiesAndLengths)
{
    // The loudest kick gets level 1 and velocity 127. Weak hits do not vanish: a strength of -60
    // still gives level 0.05 and velocity 49.
    const auto labelled = labelDrumHits({hit(0.0, 0, 0.0), hit(1.0, 0, -36.0), hit(2.0, 0, -60.0), hit(3.0, 5, -3)});
    ASSERT_EQ(labelled.size(), 4u);
    EXPECT_DOUBLE_EQ(labelled[0].level, 1.0);
    EXPECT_NEAR(labelled[1].level, 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(labelled[2].level, 0.05);
    const auto notes = notesFromLabelledHits(labelled);
    EXPECT_EQ(notes[0].velocity, 127);
    EXPECT_EQ(notes[1].velocity, 56);
    EXPECT_EQ(notes[2].velocity, 49);
    EXPECT_DOUBLE_EQ(notes[0].end, 0.1);
    EXPECT_EQ(notes[3].pitch, 46);
    EXPECT_DOUBLE_EQ(notes[3].end, 3.3) << "an open hi-hat rings";
}

TEST(DrumLabels, TomsByTheirPitchClustersAndPercByRange)
{
    const auto notesOf = [](const std::vector<DrumHit>& hits) {
        std::vector<int> notes;
        for (const auto& labelled : labelDrumHits(hits))
            notes.push_back(labelled.note);
        return notes;
    };
    // 100 and 105 Hz fall into one cluster and 150 Hz into another, so two tom notes are used, 45
    // and 48. The hit without a pitch takes the note of the 100 Hz cluster, which is both the
    // lower and the larger one here.
    EXPECT_EQ(notesOf({hit(0, 8, 0, 100), hit(1, 8, 0, 105), hit(2, 8, 0, 150), hit(3, 8, 0, 0)}),
              (std::vector<int>{45, 45, 48, 45}));
    // With no pitch to cluster, all toms share the note 47.
    EXPECT_EQ(notesOf({hit(0, 8, 0, 0), hit(1, 8, 0, 0)}), (std::vector<int>{47, 47}));
    // Seven clusters: the closest pair (100 and 113) joins.
    std::vector<DrumHit> seven;
    double f = 113;
    seven.push_back(hit(0, 8, 0, 100));
    for (int i = 1; i < 7; ++i, f *= 1.2)
        seven.push_back(hit(i, 8, 0, f));
    EXPECT_EQ(notesOf(seven), (std::vector<int>{41, 41, 43, 45, 47, 48, 50}));
    // Class 11 is not clustered; fixed frequency ranges decide, and a higher frequency gives a
    // lower note number.
    EXPECT_EQ(notesOf({hit(0, 11, 0, 200), hit(1, 11, 0, 300), hit(2, 11, 0, 500), hit(3, 11, 0, 800)}),
              (std::vector<int>{64, 63, 62, 60}));
    EXPECT_EQ(tomNotesFor(5), (std::vector<int>{41, 43, 45, 47, 50}));
}

// Builds a classifier in its stored form: five 32-bit integers (the count 4 and the layer sizes),
// then for each of three layers a float scale with 16-bit weights and a float scale with 16-bit
// biases, then 12 float thresholds, all in base64. The order must match what fromStored reads.
std::string storedBlock(float weightScale, std::int16_t weight)
{
    std::string bytes;
    const auto put = [&](const void* data, std::size_t size) { bytes.append(static_cast<const char*>(data), size); };
    const std::int32_t header[] = {4, 458, 128, 48, 12};
    put(header, sizeof header);
    const std::size_t sizes[] = {458, 128, 48, 12};
    for (int l = 0; l < 3; ++l) {
        put(&weightScale, 4);
        for (std::size_t i = 0; i < sizes[l] * sizes[l + 1]; ++i)
            put(&weight, 2);
        const float biasScale = 1.0f;
        put(&biasScale, 4);
        const std::int16_t bias = 0;
        for (std::size_t i = 0; i < sizes[l + 1]; ++i)
            put(&bias, 2);
    }
    for (int c = 0; c < 12; ++c) {
        const float threshold = 0.5f;
        put(&threshold, 4);
    }
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        // The cast to unsigned matters: the bytes of 32767 include 0xFF, which as a signed char
        // would spread ones over the upper bits of the word.
        std::uint32_t word = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (left > 1)
            word |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (left > 2)
            word |= static_cast<std::uint8_t>(bytes[i + 2]);
        text += alphabet[(word >> 18) & 63];
        text += alphabet[(word >> 12) & 63];
        text += left > 1 ? alphabet[(word >> 6) & 63] : '=';
        text += left > 2 ? alphabet[word & 63] : '=';
    }
    return text;
}

TEST(DrumClassifierData, StoredBlockDecodesAndRuns)
{
    const std::string text = storedBlock(2.0f, 32767);
    // 20 bytes of header, 2 * 65344 of weights, 24 of scales, 2 * 188 of biases and 48 of
    // thresholds make 131156. That is 43719 groups of three, the last one short, at 4 characters
    // each.
    EXPECT_EQ(text.size(), 174876u);
    const DrumClassifier classifier = DrumClassifier::fromStored(text);
    ASSERT_EQ(classifier.layers.size(), 3u);
    // The stored 32767 stands for the full scale, so it decodes to exactly the weight scale, 2.0.
    EXPECT_FLOAT_EQ(classifier.layers[0].weights[5], 2.0f);
    EXPECT_FLOAT_EQ(classifier.thresholds[11], 0.5f);
    DrumFeatures features{};
    EXPECT_FLOAT_EQ(classifier.classify(features)[0], 0.5f) << "all zero: the logistic of 0";
    features.fill(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(classifier.classify(features)[3], 0.5f) << "a NaN stops at the first layer";
    // 1000 characters are a multiple of 4 and still valid base64, so it is the missing data that
    // must be refused here.
    EXPECT_THROW(DrumClassifier::fromStored(text.substr(0, 1000)), std::invalid_argument);
    EXPECT_THROW(DrumClassifier::fromStored("not base64"), std::invalid_argument);

    const DrumClassifier& trained = DrumClassifier::builtIn();
    EXPECT_EQ(trained.layers.size(), 3u);
    EXPECT_FLOAT_EQ(trained.thresholds[7], 0.35f);
}

TEST(DrumInput, MonoAndRate)
{
    // Each pair is averaged, (1 + 3) / 2 = 2 and (5 + 7) / 2 = 6, and at 44100 Hz nothing is
    // resampled.
    EXPECT_EQ(prepareDrumInput({1, 3, 5, 7}, 44100), (std::vector<float>{2, 6}));
    const auto resampled = prepareDrumInput(std::vector<float>(2 * 48000, 0.25f), 48000);
    EXPECT_NEAR(static_cast<double>(resampled.size()), 44100.0, 1.0);
    // The last sample keeps its full level, so the resampler must not fade out at the end.
    EXPECT_FLOAT_EQ(resampled.back(), 0.25f);
    // 2047 stereo frames are one short of a spectrum frame.
    EXPECT_TRUE(transcribeDrums(std::vector<float>(2 * 2047, 0.5f), 44100).empty());
}

} // namespace
} // namespace brovane::stems
