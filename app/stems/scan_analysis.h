#pragma once
// The fixed front end of the chord, key and tempo scan: mono at 11,025 Hz, 4096-sample Hann frames every 512
// samples, their magnitude spectra, a tuning estimate, treble and bass chroma, an onset envelope, a tempo estimate
// and tracked beats. Pure functions on arrays of numbers.

#include <array>
#include <cstddef>
#include <vector>

namespace brovane::stems {

inline constexpr double scanRate = 11025.0;
inline constexpr std::size_t scanFrameLength = 4096;
inline constexpr std::size_t scanHop = 512;
inline constexpr std::size_t scanBins = 2048;
inline constexpr double scanFps = 21.533203125;
inline constexpr double scanFrameCentre = 0.18575963718820862; // 2048 / 11025 s
inline constexpr double scanFramesPerMinute = 1291.9921875;

using MagnitudeFrame = std::array<float, scanBins>;
using Chroma = std::array<double, 12>;

struct ChromaFrame {
    Chroma treble{};
    Chroma bass{};
};

// Windowed-sinc resampling with 49 taps; the input itself at exactly 11,025 Hz.
std::vector<float> resampleTo11025(const std::vector<float>& mono, double sampleRate);
// At least one frame: a signal shorter than a frame is zero-padded.
std::vector<MagnitudeFrame> magnitudeFrames(const std::vector<float>& samples);
// Cents from A = 440 Hz, -50..+50; 0 without spectral peaks.
double estimateTuning(const std::vector<MagnitudeFrame>& frames);
std::vector<ChromaFrame> chromaFrames(const std::vector<MagnitudeFrame>& frames, double tuning);
// Standardised spectral flux below 4 kHz; left unscaled when it does not vary.
std::vector<double> onsetEnvelope(const std::vector<MagnitudeFrame>& frames);
// BPM between 60 and 180 with a preference around 110; 0 when the envelope has no periodicity.
double estimateTempo(const std::vector<double>& onsets);
// Dynamic-programming beat tracking: frame indexes in increasing order, possibly none.
std::vector<int> trackBeats(const std::vector<double>& onsets, double tempo);

// The time of frame f's centre; frame 0 counts as the song's start.
double scanFrameTime(std::size_t frame);

} // namespace brovane::stems
