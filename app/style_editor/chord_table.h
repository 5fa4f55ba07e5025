// What the Pa4X chord table, the chord-variation grid and the Original Key/Chord controls show of a decoded style,
// and the edits they commit. Qt-free: the tabs in ui/ only lay these values out.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/set_style.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace brovane::style_editor {

// Chord variations an element offers: 6 for the Variations, 2 for the others.
int chordVariationCount(int element);
// Chord variation k of the element: the part at the position of bit k among the set bits of the mask; none when the
// bit is clear or the position lies past the parts.
const formats::StyleChordVariation* chordVariationOf(const formats::StyleElement& element, int k);
// "Maj", "6", ... for 0..23; "#" and i + 1 past them.
std::string chordTableEntryLabel(int entry);

struct ChordTableEntry {
    std::string label;
    std::vector<std::string> items; // "CV1", or "(cv2)" where the mask lacks the bit
    std::optional<int> selected;    // none when the stored value is past the element's chord variations
};
std::vector<ChordTableEntry> chordTableEntries(const formats::StyleElement& element, int elementIndex);

struct ChordVariationCellView {
    std::string label;        // "CV1", or "(cv1)" when the element does not hold it
    bool dataOnTrack = false; // yellow fill
    bool dataAtAll = false;   // yellow frame
};
// One cell of the grid: `track` none reads every track.
ChordVariationCellView chordVariationCell(const formats::StyleElement& element, int k, std::optional<int> track);

struct OriginalKeyChord {
    int key = 0;   // header byte 1, 0..11
    int chord = 0; // header byte 0 as stored
};
// The Original Key/Chord the track's first pattern of the chord variation records; none for DRUM and PERC, without
// a track, a chord variation, a pattern, a two-byte header or a key below 12.
std::optional<OriginalKeyChord> originalKeyChordOf(const formats::SetStyle& style, int element, int cv,
                                                   std::optional<int> track);

// The edits, verified: entry `entry` of the element's chord table set to `cv`; the key and chord of every pattern
// of the track in the chord variation; every event but the meta events taken out of the chord variation.
formats::KorfItem setChordTableEntry(const formats::KorfItem& style, int element, int entry, int cv);
formats::KorfItem setTrackOriginalKeyChord(const formats::KorfItem& style, int element, int cv, int track, int key,
                                           int chord);
formats::KorfItem deleteChordVariationEvents(const formats::KorfItem& style, int element, int cv);

} // namespace brovane::style_editor
