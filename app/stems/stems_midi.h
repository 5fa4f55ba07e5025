#pragma once
// Transcriptions of a song's stems as a Standard MIDI File: one format-1 file with a conductor track (tempo, time
// signature, and the scan's key and chord names) and a track per stem, or one file per stem.

#include "app/formats/midi_file.h"
#include "app/stems/chord_segment.h"
#include "app/stems/transcription.h"

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace brovane::stems {

struct StemsMidiOptions {
    int gridDivision = 16; // 12 writes 12/8, else 4/4
    double from = 0.0;     // seconds; bounds and shifts the chord markers only
    double to = std::numeric_limits<double>::infinity();
    const ChordScan* scan = nullptr;
};

// General MIDI program (0-based) of a stem kind.
int stemMidiProgram(StemKind kind);
// Sharps (positive) or flats of the key as a signed byte, then 1 for minor.
std::vector<int> keySignatureData(int tonic, bool minor);
// One marker per change of chord name, on the nearest eighth note; no-chord segments are passed over.
std::vector<formats::MidiEvent> chordMarkerEvents(const std::vector<ChordSegment>& chords, double tempo, double from,
                                                  double to);
// Tempos outside 20 < T < 300 BPM are written as 120.
formats::MidiFile buildStemsMidiFile(const std::vector<StemTranscription>& transcriptions, double tempo,
                                     const StemsMidiOptions& options = {});
// "<base> - Stems.mid", or "<base> - <label>.mid" per stem (tempo only: no key, markers or 12/8), in the folder,
// which is made. Each file is written whole through a temporary sibling; file-system errors are thrown.
std::vector<std::filesystem::path> saveStemsMidi(const std::vector<StemTranscription>& transcriptions,
                                                 const std::filesystem::path& folder, const std::string& baseName,
                                                 const ChordScan* scan, int gridDivision, double tempo,
                                                 double from = 0.0, double to = std::numeric_limits<double>::infinity(),
                                                 bool filePerStem = false);

} // namespace brovane::stems
