#pragma once
// Notes of a pitched stem (vocals, bass, guitar, piano, other) through the pitch model: the stem at the model's
// 22,050 Hz in overlapping two-second windows, the central rows of each window's three outputs joined into one
// activation matrix each (note, onset, contour), notes tracked from their onset peaks and then from the energy left,
// and a cleanup by the kind of stem.

#include "app/stems/stems_binding.h"
#include "app/stems/transcription.h"

#include <cstddef>
#include <filesystem>
#include <span>
#include <vector>

namespace brovane::stems {

inline constexpr int pitchModelRate = 22050;
inline constexpr std::size_t pitchWindow = 43844;
inline constexpr std::size_t pitchHop = 36164;
inline constexpr std::size_t pitchLeadIn = 3840;
inline constexpr std::size_t pitchFramesPerRun = 172;
inline constexpr std::size_t pitchFirstKeptRow = 15;
inline constexpr std::size_t pitchKeptRows = 142;
inline constexpr std::size_t pitchNoteSize = 15136;    // 172 x 88
inline constexpr std::size_t pitchContourSize = 45408; // 172 x 264
inline constexpr std::size_t pitchCount = 88;          // MIDI 21..108
inline constexpr std::size_t contourBins = 264;        // three per semitone

inline constexpr const char* pitchOutputsUnknownText = "Basic Pitch: daljet e modelit nuk njihen ({n})";

using ActivationRows = std::vector<std::span<const float>>;

// One model run over a whole stem: rows of the window outputs it keeps, which stay alive with it.
struct PitchActivations {
    ActivationRows noteRows;
    ActivationRows onsetRows;
    ActivationRows contourRows;
    std::vector<std::vector<float>> buffers;
};

// How one stem kind is read from the activations.
struct PitchSettings {
    int lowestPitch = 0;
    int highestPitch = 127;
    double onsetThreshold = 0.5;
    double frameThreshold = 0.3;
};
PitchSettings pitchSettingsFor(StemKind kind);

// BROVANE_PITCH_MODEL when set, else <executable folder>/models/basic_pitch_nmp.onnx.
std::filesystem::path pitchModelPath();

std::vector<TranscribedNote> transcribePitched(const std::vector<float>& samples, int sampleRate, TranscribeMode mode,
                                               StemKind kind);

std::vector<float> downmixChannels(const std::vector<float>& samples, int channels);
// Mono at 22,050 Hz from interleaved stereo at sampleRate.
std::vector<float> preparePitchInput(const std::vector<float>& samples, int sampleRate);
PitchActivations runPitchModel(StemsModel model, const std::vector<float>& input);
double pitchFrameTime(std::size_t frame);

std::vector<TranscribedNote> notesFromActivations(const ActivationRows& noteRows, const ActivationRows& onsetRows,
                                                  const ActivationRows& contourRows, bool withBends, int lowestPitch,
                                                  int highestPitch, double frameThreshold, double onsetThreshold);

// The strongest of overlapping single-voice notes, the others cut to it; close repeats joined.
std::vector<TranscribedNote> keepStrongestMonophonic(const std::vector<TranscribedNote>& notes);
// Drops quiet overtones (octave, twelfth, ...) that start and end with a stronger lower note.
std::vector<TranscribedNote> removeHarmonicGhosts(const std::vector<TranscribedNote>& notes);
std::vector<TranscribedNote> dropShortQuietNotes(const std::vector<TranscribedNote>& notes);

} // namespace brovane::stems
