// What a style conversion tells its user: the track clips that were converted, what could not pass, and general notes.
// The lines are shown as they are written, untranslated.
#pragma once

#include <string>
#include <vector>

namespace brovane::convert {

// The events of a style's played patterns that a conversion leaves behind, by kind.
struct DroppedEventCounts {
    int rxNoise = 0;
    int bankSelects = 0; // CC0 and CC32 in patterns: the clip's set-up selects the track's Sound

    int total() const { return rxNoise + bankSelects; }
    friend bool operator==(const DroppedEventCounts&, const DroppedEventCounts&) = default;
};

struct StyleConversionReport {
    std::vector<std::string> converted;    // one line per converted track clip
    std::vector<std::string> notConverted; // elements without notes, tracks without a template clip, pads
    std::vector<std::string> notes;
    DroppedEventCounts dropped; // its line is among the notes when it counts any

    friend bool operator==(const StyleConversionReport&, const StyleConversionReport&) = default;
};

} // namespace brovane::convert
