// Whole-style structure edits: the fifteen elements, the element mask, chord variations and their tables, and the
// music of one style copied into another. Every edit builds a new item; the item given is never changed.
#pragma once

#include "app/formats/korf_container.h"

#include <map>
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

// The target with the music of every element of the source whose meter equals the target element's: each chord
// variation the source holds replaces the target's variation of the same number (or is created), with its length,
// sequence and patterns. The target's other variations, its track settings, chord tables and meters stay.
formats::KorfItem copyMusicFrom(const formats::KorfItem& target, const formats::KorfItem& source);

} // namespace brovane::style_ops
