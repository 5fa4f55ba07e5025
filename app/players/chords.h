#pragma once
// What the style players share about chords: the 24 chord types of the keyboard's styles, the chord being played,
// the rule that moves a pattern note from the chord it was recorded in to the chord being played, and the
// recogniser that turns the notes held below a split key into a chord.
#include "app/formats/playable_style.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace brovane::players {

// The chord-table choice of a style element lives with the style format, which needs it too.
using formats::chordVariationIndex;

struct ChordType {
    int index = 0;          // its place in chordTypes()
    std::string_view name;  // empty for the major chord, which pickers show as "Maj"
    unsigned intervals = 0; // bit n set when the type holds the note n semitones above its root

    bool holds(int semitones) const { return (intervals & (1u << semitones)) != 0; }
    bool isMinor() const { return formats::chordTypeIsMinor(index); }
    bool hasMajorThird() const { return formats::chordTypeHasMajorThird(index); }
    // The name a picker shows: "Maj" for the empty name.
    std::string_view displayName() const { return name.empty() ? std::string_view("Maj") : name; }
};

// The 24 chord types in the order styles number them.
const std::array<ChordType, formats::kChordTypeCount>& chordTypes();
// The chord type at an index clamped to 0..23.
const ChordType& chordTypeClamped(int type);

struct PlayedChord {
    int root = 0; // pitch class, 0 = C
    int type = 0; // index into chordTypes()

    // Root name and type name: "C", "Am", "Dm7".
    std::string label() const;
    friend bool operator==(const PlayedChord&, const PlayedChord&) = default;
};

// A pattern note recorded over (recordedRoot, recordedType) as it sounds over `chord`: the root moves the nearest
// way (5 semitones down to 6 up), thirds, sevenths and fifths follow the chord's quality. Types outside 0..23 are
// read as the nearest end; the result is in 0..127.
int transposeForChord(int note, int recordedRoot, int recordedType, const PlayedChord& chord);

// The chord of a set of held notes: the lowest note whose pitch class, taken as root, makes the pitch classes one
// of the chord types (in table order); none when no root does.
std::optional<PlayedChord> recognizeChord(const std::set<int>& held);

class ChordRecognizer {
  public:
    explicit ChordRecognizer(int splitKey) : m_splitKey(splitKey) {}

    // A message from a keyboard: the new chord when a note-on below the split key makes one that differs from the
    // chord reported last; none otherwise. Releases never change the chord.
    std::optional<PlayedChord> handleMessage(std::span<const std::uint8_t> message);

    int splitKey() const { return m_splitKey; }
    const std::set<int>& held() const { return held_; }
    const std::optional<PlayedChord>& last() const { return m_last; }

  private:
    int m_splitKey;
    std::set<int> held_;
    std::optional<PlayedChord> m_last;
};

} // namespace brovane::players
