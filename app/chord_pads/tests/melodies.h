// Chords spelled as one line and the four-bar tunes the key and harmoniser tests play.
#pragma once

#include "app/chord_pads/chord.h"
#include "app/formats/note_clip.h"
#include "app/shell/text_helpers.h"

#include <string>
#include <vector>

namespace brovane::chord_pads::test {

inline std::string spelled(const std::vector<Chord>& chords)
{
    std::vector<std::string> symbols;
    for (const auto& chord : chords)
        symbols.push_back(chord.symbol());
    return shell::joined(symbols, " ");
}

inline std::vector<formats::ClipNote> quarters(const std::vector<int>& pitches, std::int64_t from = 0)
{
    std::vector<formats::ClipNote> notes;
    for (std::size_t i = 0; i < pitches.size(); ++i)
        notes.push_back({from + static_cast<std::int64_t>(i) * 384, 384, pitches[i], 100});
    return notes;
}

// E G C G | F A C A | D F B G | E C E C
inline const std::vector<int> kMajorTune{64, 67, 72, 67, 65, 69, 72, 69, 62, 65, 71, 67, 64, 60, 64, 60};
// A C E C | G# B D B | A C E C | D F A F
inline const std::vector<int> kMinorTune{69, 72, 76, 72, 68, 71, 74, 71, 69, 72, 76, 72, 62, 65, 69, 65};

} // namespace brovane::chord_pads::test
