// Whole-style structure edits: the fifteen elements, the element mask, chord variations and their tables, and the
// music of one style copied into another. Every edit builds a new item; the item given is never changed.
#pragma once

#include "app/formats/korf_types.h"

#include <map>
#include <optional>
#include <vector>

namespace brovane::style_ops {

// The style with all 15 elements: an older style's missing ones are added empty. The same style when it already
// has them or was read from the element-mask layout.
formats::KorfItem ensureFifteenElements(const formats::KorfItem& style);

// The style with its mask of present elements recomputed; the same style when the mask stays.
formats::KorfItem refreshElementMask(const formats::KorfItem& style);

// Every event of every track of every chord variation erased, one verified edit per chord variation; elements,
// variations, lengths, references, sequence commands and pattern tails stay. The same style when it holds none.
formats::KorfItem clearMusic(const formats::KorfItem& style);

// A copy without the chord variations that hold no event (their mask bits cleared and their parts removed, so the
// remaining variations keep their numbers); the same style when every variation holds an event.
formats::KorfItem clearEmptyChordVariations(const formats::KorfItem& style);

// Writes, per element, the chord-variation number of each chord type (entry j of the list for chord type j). The
// table keeps its size: entries past it are ignored, and so is a number outside the element's variations (0..5
// for the Variations, 0..1 for the others). The same style when nothing changes.
formats::KorfItem setChordVariationTables(const formats::KorfItem& style,
                                          const std::map<int, std::vector<int>>& tables);

// What a copy of music takes: each pair is a number on both sides or none ("All") on both sides. Elements 0..14,
// tracks 0..7, chord variation numbers.
struct MusicCopySelection {
    std::optional<int> fromElement;
    std::optional<int> toElement;
    std::optional<int> fromTrack;
    std::optional<int> toTrack;
    std::optional<int> fromCv;
    std::optional<int> toCv;
};

// The elements that exchange music with the element: the Variations among themselves, the others among themselves.
std::vector<int> compatibleElements(int element);

// The target with the selected music of the source (which may be the target itself, read as it was): each source
// track laid out over the target chord variation's length, a missing target chord variation created with the
// source's length, and with all tracks the target variation taking the source's length; a target track the source
// leaves empty is emptied. Elements of another meter are skipped under "All" and refused when chosen. Only music
// moves: track settings, chord tables and meters stay. One verified edit: the whole copy or nothing.
formats::KorfItem copyMusicFrom(const formats::KorfItem& target, const formats::KorfItem& source,
                                const MusicCopySelection& selection = {});

} // namespace brovane::style_ops
