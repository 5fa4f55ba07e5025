#pragma once
// The chord, key and tempo scan: chords over time from a Viterbi pass over 108 chord candidates and no chord, the
// key from the chords found (else from the chroma), a second pass biased to that key, and consistent qualities per
// root. Works on one signal, or on a stems session's pitched stems with the bass and drum stems apart.

#include "app/stems/chord_segment.h"
#include "app/stems/scan_analysis.h"
#include "app/stems/stems_session.h"

#include <optional>
#include <string_view>
#include <vector>

namespace brovane::stems {

inline constexpr int chordCandidateCount = 108;
inline constexpr int noChordState = 108;
inline constexpr int chordStateCount = 109;

// Candidate 12 × row + root.
inline int chordCandidate(int root, int qualityRow)
{
    return 12 * qualityRow + root;
}

// How well the chord (root, quality) fits the key (tonic, mode), 0..1.
double chordFitInKey(int tonic, bool minor, int root, std::string_view quality);

struct ScanKey {
    int key = -1;
    bool minor = false;
    friend bool operator==(const ScanKey&, const ScanKey&) = default;
};
// chordTime holds seconds per candidate (108 values); the first key wins a tie.
ScanKey keyFromChords(const std::vector<double>& chordTime);
// Krumhansl–Kessler profiles against the summed chroma; no key when it is all zeros.
ScanKey keyFromChroma(const Chroma& summed);

using Emissions = std::vector<std::array<double, chordStateCount>>;
// The emission of a state with the key bias added, except where the segment is silent (a candidate's -6).
double chordEmission(const Emissions& emissions, const std::vector<double>& bias, std::size_t segment, int state);
// One state per segment. changePenalty[s] is the cost of changing chord where segment s begins.
std::vector<int> decodeChordPath(const Emissions& emissions, const std::vector<double>& changePenalty,
                                 const std::vector<double>& bias);
// Major/minor and triad/seventh consistency per root over the path (segment durations in seconds).
std::vector<int> unifyChordQualities(std::vector<int> path, const std::vector<double>& durations, ScanKey key);

// Interleaved samples; the bass stem, when given, in the same layout and rate. Beat times from a drum beat grid
// count only from 8 on. Pure: runs on whatever thread calls it.
ChordScan scanHarmony(const std::vector<float>& samples, int channels, double sampleRate,
                      const std::vector<float>* bassSamples = nullptr, const std::vector<double>* beatTimes = nullptr,
                      std::optional<double> beatTempo = std::nullopt, int backbeatParity = -1);

// Reads the session's stems (pitched stems mixed, the bass and the drum beat grid apart) and scans them. Blocking:
// call it on a worker. Throws StemsError or std::exception when a stem cannot be read.
ChordScan scanSessionHarmony(const StemsSession& session);

} // namespace brovane::stems
