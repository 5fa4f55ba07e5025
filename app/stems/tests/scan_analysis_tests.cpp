// The scan's signal front end: spectra against a direct DFT, the reduced results of silence and short signals, the
// tuning of detuned tones and the tempo and beats of a click track.
#include "app/stems/scan_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace brovane::stems {
namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;

std::vector<float> tones(const std::vector<double>& frequencies, double seconds)
{
    std::vector<float> out(static_cast<std::size_t>(seconds * scanRate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        double sum = 0.0;
        for (const double f : frequencies)
            for (int h = 1; h <= 3; ++h)
                sum += 0.2 / h * std::sin(twoPi * f * h * static_cast<double>(i) / scanRate);
        out[i] = static_cast<float>(sum);
    }
    return out;
}

TEST(ScanAnalysis, MagnitudeFramesMatchADirectTransform)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> signal(scanFrameLength + 3 * scanHop + 100);
    for (float& x : signal)
        x = noise(random);
    const auto frames = magnitudeFrames(signal);
    ASSERT_EQ(frames.size(), 4u);
    const std::size_t frame = 2;
    for (const std::size_t bin : {0u, 1u, 37u, 512u, 1485u, 2047u}) {
        std::complex<double> sum;
        for (std::size_t k = 0; k < scanFrameLength; ++k) {
            const double window = 0.5 - 0.5 * std::cos(twoPi * static_cast<double>(k) / scanFrameLength);
            const double x = signal[frame * scanHop + k] * window;
            sum += x * std::polar(1.0, -twoPi * static_cast<double>(bin * k) / scanFrameLength);
        }
        EXPECT_NEAR(frames[frame][bin], std::abs(sum), 1e-4 * std::max(1.0, std::abs(sum))) << bin;
    }
}

TEST(ScanAnalysis, SilenceAndShortSignalsGiveTheReducedResult)
{
    for (const std::size_t length : {std::size_t{0}, std::size_t{100}, scanFrameLength - 1}) {
        const auto frames = magnitudeFrames(std::vector<float>(length, 0.0f));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(estimateTuning(frames), 0.0);
    }
    const auto frames = magnitudeFrames(std::vector<float>(static_cast<std::size_t>(scanRate * 3), 0.0f));
    EXPECT_EQ(frames.size(), (static_cast<std::size_t>(scanRate * 3) - scanFrameLength) / scanHop + 1);
    EXPECT_EQ(estimateTuning(frames), 0.0);
    for (const ChromaFrame& chroma : chromaFrames(frames, 0.0)) {
        EXPECT_EQ(chroma.treble, Chroma{});
        EXPECT_EQ(chroma.bass, Chroma{});
    }
    const auto onsets = onsetEnvelope(frames);
    ASSERT_EQ(onsets.size(), frames.size());
    for (const double o : onsets)
        EXPECT_EQ(o, 0.0);
    EXPECT_EQ(estimateTempo(onsets), 0.0);
    EXPECT_TRUE(trackBeats(onsets, estimateTempo(onsets)).empty());
    EXPECT_TRUE(trackBeats({1.0, 2.0, 3.0}, 120.0).empty());
}

TEST(ScanAnalysis, ResamplingPassesTheAnalysisRateThroughAndKeepsATone)
{
    const std::vector<float> same = {0.5f, -1.0f, 0.25f};
    EXPECT_EQ(resampleTo11025(same, 11025.0), same);
    std::vector<float> high(44100);
    for (std::size_t i = 0; i < high.size(); ++i)
        high[i] = static_cast<float>(std::sin(twoPi * 440.0 * static_cast<double>(i) / 44100.0));
    const auto low = resampleTo11025(high, 44100.0);
    ASSERT_EQ(low.size(), 11025u);
    for (std::size_t i = 100; i < 10900; i += 997)
        EXPECT_NEAR(low[i], std::sin(twoPi * 440.0 * static_cast<double>(i) / scanRate), 0.02) << i;
    // 8 kHz lies above the new Nyquist limit and is filtered out rather than folded down to 3 kHz.
    for (std::size_t i = 0; i < high.size(); ++i)
        high[i] = static_cast<float>(std::sin(twoPi * 8000.0 * static_cast<double>(i) / 44100.0));
    const auto filtered = resampleTo11025(high, 44100.0);
    double peak = 0.0;
    for (std::size_t i = 100; i + 100 < filtered.size(); ++i)
        peak = std::max(peak, std::abs(static_cast<double>(filtered[i])));
    EXPECT_LT(peak, 0.05);
}

TEST(ScanAnalysis, TuningOfDetunedTones)
{
    for (const double cents : {-20.0, 0.0, 20.0}) {
        const double factor = std::pow(2.0, cents / 1200.0);
        const auto frames = magnitudeFrames(tones({220.0 * factor, 440.0 * factor, 329.63 * factor}, 3.0));
        EXPECT_NEAR(estimateTuning(frames), cents, 2.0) << cents;
    }
}

TEST(ScanAnalysis, ChromaOfAnAChordLandsOnItsPitchClasses)
{
    // A2 in the bass, C#5 and E5 above.
    const auto chroma = chromaFrames(magnitudeFrames(tones({110.0, 554.37, 659.26}, 1.0)), 0.0);
    const ChromaFrame& frame = chroma[5];
    const auto top = [](const Chroma& c) { return std::max_element(c.begin(), c.end()) - c.begin(); };
    EXPECT_EQ(top(frame.bass), 9);
    Chroma treble = frame.treble;
    const auto first = top(treble);
    treble[static_cast<std::size_t>(first)] = 0.0;
    const auto second = top(treble);
    EXPECT_TRUE((first == 1 && second == 4) || (first == 4 && second == 1)) << first << " " << second;
}

TEST(ScanAnalysis, ClickTrackTempoAndBeats)
{
    constexpr double bpm = 120.0;
    std::vector<float> signal(static_cast<std::size_t>(20.0 * scanRate));
    std::vector<double> clicks;
    for (double t = 0.25; t < 19.5; t += 60.0 / bpm) {
        clicks.push_back(t);
        const auto at = static_cast<std::size_t>(t * scanRate);
        for (std::size_t k = 0; k < 200; ++k) {
            const auto n = static_cast<double>(k);
            signal[at + k] = static_cast<float>(std::sin(twoPi * 1500.0 * n / scanRate) * std::exp(-n / 40.0));
        }
    }
    const auto onsets = onsetEnvelope(magnitudeFrames(signal));
    const double tempo = estimateTempo(onsets);
    // The estimate is a whole lag: 11 frames is the nearest to the clicks' 10.77.
    EXPECT_DOUBLE_EQ(tempo, scanFramesPerMinute / 11.0);
    EXPECT_NEAR(tempo, bpm, 0.03 * bpm);
    const auto beats = trackBeats(onsets, tempo);
    ASSERT_GE(beats.size(), clicks.size() - 2);
    // Every beat sits on a click, at one lead: a click's flux peaks as it enters a frame's tail, before the
    // frame's centre reaches it.
    std::vector<double> leads;
    for (const int beat : beats) {
        if (beat == 0)
            continue;
        const double time = scanFrameTime(static_cast<std::size_t>(beat));
        const double nearest = *std::min_element(
            clicks.begin(), clicks.end(), [&](double a, double b) { return std::abs(a - time) < std::abs(b - time); });
        leads.push_back(nearest - time);
    }
    ASSERT_FALSE(leads.empty());
    std::vector<double> sorted = leads;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    EXPECT_GE(median, 0.0);
    EXPECT_LE(median, 0.2);
    for (const double lead : leads)
        EXPECT_NEAR(lead, median, 1.0 / scanFps + 0.001);
}

TEST(ScanAnalysis, LongSignalsGiveEveryFrameAsItStandsAlone)
{
    // Long enough for the work to be split: each frame's spectrum and chroma are those of the frame taken alone,
    // and every frame's flux is measured against the one just before it.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> signal(scanFrameLength + 1999 * scanHop);
    for (float& x : signal)
        x = noise(random);
    const auto frames = magnitudeFrames(signal);
    ASSERT_EQ(frames.size(), 2000u);
    const auto chroma = chromaFrames(frames, 0.0);
    for (const std::size_t f : {0u, 255u, 256u, 257u, 1023u, 1024u, 1999u}) {
        const std::vector<float> alone(signal.begin() + static_cast<std::ptrdiff_t>(f * scanHop),
                                       signal.begin() + static_cast<std::ptrdiff_t>(f * scanHop + scanFrameLength));
        const auto single = magnitudeFrames(alone);
        EXPECT_EQ(single.at(0), frames[f]) << f;
        const auto singleChroma = chromaFrames(single, 0.0);
        EXPECT_EQ(singleChroma.at(0).treble, chroma[f].treble) << f;
        EXPECT_EQ(singleChroma.at(0).bass, chroma[f].bass) << f;
    }

    // Frames rising by one step each: the rise from the first frame to the second is the largest in relation, so
    // no later flux may exceed it (as it would where a frame were measured against nothing), and every frame after
    // the first rises above the first frame's zero.
    std::vector<MagnitudeFrame> rising(2000);
    for (std::size_t f = 0; f < rising.size(); ++f)
        rising[f].fill(static_cast<float>(f + 1));
    const auto onsets = onsetEnvelope(rising);
    for (std::size_t f = 2; f < onsets.size(); ++f) {
        ASSERT_LE(onsets[f], onsets[1]) << f;
        ASSERT_GT(onsets[f], onsets[0]) << f;
    }
}

TEST(ScanAnalysis, EarlyFramesHaveNoPredecessor)
{
    // At 120 BPM a period is 10.77 frames: frames below half of it start their own chain.
    std::vector<double> onsets(40, 0.0);
    onsets[3] = 5.0;
    onsets[14] = 5.0;
    onsets[25] = 5.0;
    onsets[36] = 5.0;
    const auto beats = trackBeats(onsets, 120.0);
    EXPECT_EQ(beats, (std::vector<int>{3, 14, 25, 36}));
}

} // namespace
} // namespace brovane::stems
