// A style in the neutral form the A/B player plays: elements by name, eight tracks each, one pattern per chord
// variation with the notes and controllers placed in ticks at 384 per quarter note from the element start.
#pragma once

#include "app/formats/sound_address.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brovane::formats {

inline constexpr int kChordTypeCount = 24;

class SetStyle;
struct StyleElement;
struct StyleChordVariation;

// The intervals of the 24 chord types of the keyboard's styles, in the order in which a style's chord table and its
// recorded chords number them (Maj, 6, M7, M7(b5), sus, sus2, M7sus, m, m6, m7, m7(b5), m(M7), 7, 7(b5), 7sus4, dim,
// dim(M7), #5, 7(#5), M7(#5), 1+5, 1+8, b5, dim7): bit n set when the type holds the note n semitones above its root.
constexpr unsigned chordIntervalBits(std::initializer_list<int> semitones)
{
    unsigned out = 0;
    for (int s : semitones)
        out |= 1u << s;
    return out;
}
inline constexpr std::array<unsigned, kChordTypeCount> kChordTypeIntervals = {
    chordIntervalBits({0, 4, 7}),     chordIntervalBits({0, 4, 7, 9}),  chordIntervalBits({0, 4, 7, 11}),
    chordIntervalBits({0, 4, 6, 11}), chordIntervalBits({0, 5, 7}),     chordIntervalBits({0, 2, 7}),
    chordIntervalBits({0, 5, 7, 11}), chordIntervalBits({0, 3, 7}),     chordIntervalBits({0, 3, 7, 9}),
    chordIntervalBits({0, 3, 7, 10}), chordIntervalBits({0, 3, 6, 10}), chordIntervalBits({0, 3, 7, 11}),
    chordIntervalBits({0, 4, 7, 10}), chordIntervalBits({0, 4, 6, 10}), chordIntervalBits({0, 5, 7, 10}),
    chordIntervalBits({0, 3, 6}),     chordIntervalBits({0, 3, 6, 11}), chordIntervalBits({0, 4, 8}),
    chordIntervalBits({0, 4, 8, 10}), chordIntervalBits({0, 4, 8, 11}), chordIntervalBits({0, 7}),
    chordIntervalBits({0}),           chordIntervalBits({0, 4, 6}),     chordIntervalBits({0, 3, 6, 9})};

// A minor third and no major third. The type must be in 0..23.
constexpr bool chordTypeIsMinor(int type)
{
    const unsigned intervals = kChordTypeIntervals[static_cast<std::size_t>(type)];
    return (intervals & (1u << 3)) != 0 && (intervals & (1u << 4)) == 0;
}
// The type must be in 0..23.
constexpr bool chordTypeHasMajorThird(int type)
{
    return (kChordTypeIntervals[static_cast<std::size_t>(type)] & (1u << 4)) != 0;
}

// The position, in the element's list of chord variations, of the one its chord table assigns to a chord type; none
// when the type is outside the table, or the table names a chord variation the element lacks.
std::optional<int> chordVariationIndex(const StyleElement& element, int type);
// How well a chord variation's recorded chords fit a chord type: -1 when none of its chord-following references
// plays anything, 0 without recorded chords, 3 for the type itself, 2 for the same kind of third, 1 otherwise.
int chordVariationScore(const SetStyle& style, const StyleChordVariation& chordVariation, int type);
// The chord variation the keyboard plays for a chord type: the chord table's, else the first best-scoring one
// (scoring at least 1), else 0.
int chordVariationFor(const SetStyle& style, const StyleElement& element, int type);

struct PlayableEvent {
    std::int64_t tick = 0;
    int status = 0; // 128 note-off, 144 note-on, 176 control change, 224 pitch bend; no channel in it
    int data1 = 0;
    int data2 = 0;
    int chordRoot = -1; // pitch class of the chord the pattern was recorded in; negative when it does not follow chords
    int chordType = 0;
    friend bool operator==(const PlayableEvent&, const PlayableEvent&) = default;
};

struct PlayablePattern {
    std::vector<PlayableEvent> events; // by tick; equal ticks in the order they were made
    std::int64_t length = 0;

    int noteOnCount() const;
};

struct PlayableTrack {
    int index = 0; // 0 Drum, 1 Percussion, 2 Bass, 3..7 Accompaniment 1..5
    std::optional<SoundAddress> sound;
    int volume = 100;
    int expression = 127;
    int lowKey = 0;
    int highKey = 127;
    std::vector<PlayablePattern> patterns;                    // one per chord variation
    std::array<int, kChordTypeCount> variationForChordType{}; // pattern index per chord type

    // The pattern played for a chord type (the first for a type outside the table); an empty one without patterns.
    const PlayablePattern& patternFor(int chordType) const;
    bool hasNotes() const;
};

struct PlayableElement {
    std::string name;
    int meterNumerator = 4;
    int meterDenominator = 4;
    std::int64_t length = 0;
    std::array<std::optional<PlayableTrack>, 8> tracks;

    // The longest pattern with notes the tracks play for a chord type; the element's length when none has notes.
    std::int64_t playLength(int chordType) const;
};

struct PlayableStyle {
    std::string name;
    std::optional<int> tempo;
    std::map<std::string, PlayableElement> elements;
};

// Orders by tick; events of one tick keep their order.
void sortEventsByTickStable(std::vector<PlayableEvent>& events);

} // namespace brovane::formats
