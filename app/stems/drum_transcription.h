#pragma once
// General MIDI drum notes from the drum stem, without an outside model: a 26-band log spectrogram at 44.1 kHz, onsets
// by band-group spectral flux, a small network that names the drums of each onset from 458 spectrogram features,
// and levels relative to the loud hits of the same drum.

#include "app/stems/transcription.h"

#include <array>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <vector>

namespace brovane::stems {

inline constexpr std::size_t drumBandCount = 26;
inline constexpr std::size_t drumFeatureCount = 458;
inline constexpr std::size_t drumClassCount = 12;
inline constexpr std::size_t drumFftSize = 2048;
inline constexpr std::size_t drumFrameHop = 256;
inline constexpr int drumRate = 44100;

using BandFrame = std::array<float, drumBandCount>;
using DrumFeatures = std::array<float, drumFeatureCount>;
using DrumProbabilities = std::array<float, drumClassCount>;

struct DrumHit {
    double time = 0.0;
    int drumClass = 0;
    double probability = 0.0;
    double strength = 0.0;  // dB
    double frequency = 0.0; // Hz; 0 when not estimated

    friend bool operator==(const DrumHit&, const DrumHit&) = default;
};

struct LabelledDrumHit {
    double time = 0.0;
    int note = 36;
    double level = 1.0; // 0.05..1

    friend bool operator==(const LabelledDrumHit&, const LabelledDrumHit&) = default;
};

// The class's name ("Kick", "Snare", ...) and its General MIDI note (0 for toms and perc, which take theirs from
// their pitch).
std::string_view drumClassName(int drumClass);
int drumClassNote(int drumClass);

// The 458-128-48-12 network: ReLU on the hidden layers, a logistic output per class.
class DrumClassifier {
  public:
    struct Layer {
        std::size_t inputs = 0;
        std::size_t outputs = 0;
        std::vector<float> weights; // outputs x inputs, row k for output k
        std::vector<float> biases;
    };

    // Decodes the stored form (Base64 of the int16 block); std::invalid_argument when it is not one.
    static DrumClassifier fromStored(std::string_view base64);
    // The program's trained set, decoded once per thread.
    static const DrumClassifier& builtIn();

    DrumProbabilities classify(const DrumFeatures& features) const;

    std::vector<Layer> layers;
    std::array<float, drumClassCount> thresholds{};
};

// FFTW's planner is not reentrant: every plan of the stems code is made and destroyed under this lock.
std::mutex& fftwPlannerLock();

std::vector<TranscribedNote> transcribeDrums(const std::vector<float>& samples, int sampleRate);
std::vector<DrumHit> detectDrumHits(const std::vector<float>& samples, int sampleRate);
// The same with a classifier of the caller's.
std::vector<DrumHit> detectDrumHits(const std::vector<float>& samples, int sampleRate,
                                    const DrumClassifier& classifier);
// From the probabilities of each onset (as the classifier gives them) on, for a signal already at 44.1 kHz mono.
std::vector<DrumHit> hitsFromProbabilities(const std::vector<float>& signal, const std::vector<BandFrame>& frames,
                                           const std::vector<std::size_t>& onsets,
                                           const std::vector<DrumProbabilities>& probabilities,
                                           const std::array<float, drumClassCount>& thresholds);
std::vector<LabelledDrumHit> labelDrumHits(const std::vector<DrumHit>& hits);
std::vector<TranscribedNote> notesFromLabelledHits(const std::vector<LabelledDrumHit>& hits);

// Mono at 44.1 kHz from interleaved stereo at sampleRate.
std::vector<float> prepareDrumInput(const std::vector<float>& samples, int sampleRate);
std::vector<BandFrame> bandSpectrogram(const std::vector<float>& signal);
// The power spectrum (bins 0..1024) of one Hann-windowed 2048-sample frame starting at `start`.
std::vector<float> framePowerSpectrum(const std::vector<float>& signal, std::size_t start);
std::vector<std::size_t> detectOnsetFrames(const std::vector<BandFrame>& frames);
DrumFeatures onsetFeatures(const std::vector<BandFrame>& frames, std::size_t frame);
double refineOnsetTime(const std::vector<float>& signal, std::size_t frame);
double classStrength(const std::vector<BandFrame>& frames, std::size_t frame, int drumClass);
double estimateHitPitch(const std::vector<float>& signal, double time, double lowest, double highest);
double goertzelPower(const std::vector<float>& signal, std::int64_t start, double frequency);
std::vector<int> tomNotesFor(std::size_t clusterCount);

} // namespace brovane::stems
