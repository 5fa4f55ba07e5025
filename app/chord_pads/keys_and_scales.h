// What the chord pads know about keys: the scale kinds, the seven chords of a key, the named progressions of each
// kind, the chords that follow well after a chord, and the key a melody is most likely in. Pure functions.
#pragma once

#include "app/chord_pads/chord.h"
#include "app/formats/note_clip.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::chord_pads {

// Any semitone count as a pitch class 0..11.
constexpr int pitchClassOf(int value)
{
    return ((value % 12) + 12) % 12;
}

enum class PadScale { major, minor, harmonicMinor, hijaz };

inline constexpr std::array<PadScale, 4> kPadScales{PadScale::major, PadScale::minor, PadScale::harmonicMinor,
                                                    PadScale::hijaz};

// The seven degrees, semitones above the key root.
const std::array<int, 7>& scaleIntervals(PadScale scale);
// The label in the program's own language, untranslated; `scaleLabel` translates it.
std::string_view scaleLabelSource(PadScale scale);
std::string scaleLabel(PadScale scale);
// The chord-symbol name of a pitch class: "Bb".
std::string keyRootName(int root);
// The root's name, a blank and the translated label: "A minor".
std::string keyName(int root, PadScale scale);

// How well a root moves, indexed by its rise in semitones mod 12.
inline constexpr std::array<double, 12> intervalWeights{0.5, 1.2, 1.5, 1.0, 1.0, 3.0, 0.3, 2.0, 1.4, 1.5, 2.0, 0.8};
double intervalWeightOf(int rise);

std::vector<Chord> diatonicChords(int keyRoot, PadScale scale);

struct KeyProgression {
    std::string name;
    std::vector<Chord> chords;
};
std::vector<KeyProgression> keyProgressions(int keyRoot, PadScale scale);

// At most six chords of the key, the best followers of `current` first; the key's first six without one.
std::vector<Chord> suggestNextChords(const std::optional<Chord>& current, int keyRoot, PadScale scale);

// The tonic pitch class and scale kind that fit the notes best; C major without notes.
std::pair<int, PadScale> detectKey(const std::vector<formats::ClipNote>& notes);

} // namespace brovane::chord_pads
