#pragma once
// One stretch of a song during which one chord sounds, the table of chord qualities the scan and the chord
// diagrams share, and the record in which the chord, key and tempo scan returns a song.

#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::stems {

struct ChordQuality {
    std::string_view name;
    std::vector<int> intervals; // semitones above the root
    double weight;
};

// Indexed by pitch class: "C", "C#", "D", "Eb", ...
extern const std::array<std::string_view, 12> rootNames;
// Row order matters: the scan numbers its candidates by row, and row 0 stands in for a name the table lacks.
const std::vector<ChordQuality>& chordQualities();
bool isMajorQuality(std::string_view quality);
bool isMinorQuality(std::string_view quality);

// A JSON number truncated toward zero into the int range (a hand-edited file may hold anything).
int truncatedInt(const nlohmann::ordered_json& value);

struct ChordSegment {
    double start = 0.0;
    double end = 0.0;
    int root = -1;       // 0 = C .. 11 = B; -1 no chord
    std::string quality; // a chordQualities name; "" is a major triad, and no chord
    int bass = -1;       // slash bass, -1 none

    // "N", or root name + quality, with "/" + bass when the bass is set and differs from the root. Roots and basses
    // above 11 (only a hand-edited file holds them) are named by their pitch class.
    std::string label() const;
    std::vector<int> pitchClasses() const;
    nlohmann::ordered_json toJson() const;
    // Throws nlohmann::json::exception (type or missing key) when "start", "end" or "root" is missing or no number.
    static ChordSegment fromJson(const nlohmann::ordered_json& object);
    // "1.50-3.25 Am"
    std::string toString() const;

    friend bool operator==(const ChordSegment&, const ChordSegment&) = default;
};

struct ChordScan {
    std::vector<ChordSegment> chords;
    std::vector<double> beats;
    double tempo = 0.0;  // BPM; 0 when none was found
    double tuning = 0.0; // cents from A = 440 Hz
    int key = -1;        // tonic pitch class, -1 none
    bool minor = false;
    int downbeat = -1; // 0..3, -1 unknown

    // "C", "Am", or "" without a key.
    std::string keyName() const;

    friend bool operator==(const ChordScan&, const ChordScan&) = default;
};

} // namespace brovane::stems
