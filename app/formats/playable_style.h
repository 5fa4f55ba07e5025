// A style in the neutral form the A/B player plays: elements by name, eight tracks each, one pattern per chord
// variation with the notes and controllers placed in ticks at 384 per quarter note from the element start.
#pragma once

#include "app/formats/sound_address.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brovane::formats {

inline constexpr int kChordTypeCount = 24;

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
};

struct PlayableTrack {
    int index = 0; // 0 Drum, 1 Percussion, 2 Bass, 3..7 Accompaniment 1..5
    std::optional<SoundAddress> sound;
    int volume = 100;
    int expression = 127;
    int lowKey = 0;
    int highKey = 127;
    std::vector<PlayablePattern> patterns; // one per chord variation
    std::array<int, kChordTypeCount> variationForChordType{}; // pattern index per chord type
};

struct PlayableElement {
    std::string name;
    int meterNumerator = 4;
    int meterDenominator = 4;
    std::int64_t length = 0;
    std::array<std::optional<PlayableTrack>, 8> tracks;
};

struct PlayableStyle {
    std::string name;
    std::optional<int> tempo;
    std::map<std::string, PlayableElement> elements;
};

// Orders by tick; events of one tick keep their order.
void sortEventsByTickStable(std::vector<PlayableEvent>& events);

} // namespace brovane::formats
