#pragma once
// What the quick play panel is given to play: a style's title and tempo and its playable elements, each with its
// meter, its length when the style states one, the tracks with their channels and volumes, and a function that
// builds the element's MIDI only when the element is played (so a damaged element fails then, not before).
#include "app/formats/kst_style.h"
#include "app/formats/midi_file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::players {

struct QuickPlayTrack {
    std::string name;
    int channel = 0;  // 0..15
    int volume = 100; // 0..127
    friend bool operator==(const QuickPlayTrack&, const QuickPlayTrack&) = default;
};

struct QuickPlayElement {
    std::string name;
    int meterNumerator = 4;
    int meterDenominator = 4;
    std::optional<std::int64_t> length; // ticks; none: the MIDI file's own length
    std::function<formats::MidiFile()> midi;
    std::vector<QuickPlayTrack> tracks;
};

struct QuickPlayStyle {
    std::string title;
    int tempo = 120;
    std::vector<QuickPlayElement> elements;
};

// The first element whose name, in lower case, holds "var"; 0 when none does.
int firstVariationIndex(const QuickPlayStyle& style);

// The KST style's name and tempo (120 without one), one element per element of the style with its meter and the
// channels and volumes of its parts.
QuickPlayStyle quickPlayStyleOfKstStyle(std::shared_ptr<const formats::KstStyle> style);

// CC 7 of the element's first clip whose name without ".pdc" is the part; 100 without such a clip or controller.
int kstClipVolume(const formats::KstElement& element, const std::string& part);

} // namespace brovane::players
