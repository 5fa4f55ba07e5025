#pragma once
// The song's grid for transcribed notes: one tempo, sixteenths or eighth-note triplets, and where the grid lies.
// The tempo comes from the drum transcription (an autocorrelation of its onsets, then a least-squares fit of a
// sixteenth grid); the quantiser moves notes onto the grid. Pure functions over lists of notes.

#include "app/stems/transcription.h"

#include <optional>
#include <vector>

namespace brovane::stems {

struct DrumBeatGrid {
    int backbeatParity = -1; // -1 undecided, else the parity of the beats the snares fall on
    std::vector<double> beats;
    double tempo = 0.0; // BPM, two decimals

    friend bool operator==(const DrumBeatGrid&, const DrumBeatGrid&) = default;
};

// A first guess in [72, 145] BPM; none with fewer than 16 notes or no periodicity.
std::optional<double> estimateDrumTempo(const std::vector<TranscribedNote>& drumNotes);
std::optional<DrumBeatGrid> drumBeatGrid(const std::vector<TranscribedNote>& drumNotes, double endTime);
double estimateSongTempoFromDrums(const std::vector<StemTranscription>& transcriptions, double fallbackTempo);
// In [0, 30 / tempo): where the eighth-note grid lies.
double gridPhase(const std::vector<StemTranscription>& transcriptions, double tempo);
// 16 or 12 notes per whole note.
int detectGridDivision(const std::vector<StemTranscription>& transcriptions, double tempo);
std::vector<StemTranscription> quantizeTranscriptions(const std::vector<StemTranscription>& transcriptions,
                                                      int gridDivision, double tempo);

} // namespace brovane::stems
