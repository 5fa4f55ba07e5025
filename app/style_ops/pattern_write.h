// One referenced pattern of a chord-variation track replaced by the editor's pattern, as a verified style edit.
#pragma once

#include "app/formats/korf_container.h"
#include "app/formats/style_events.h"

namespace brovane::style_ops {

// The `occurrence`-th reference (counted from 0, in the variation's order) of track `track` in chord variation
// number `cv` of the element that names pool pattern `number` takes `data` as its events; a pattern other
// references share is copied first, so only this reference hears the change. The pattern is found by its number,
// not by its place among the track's references, so a reordered track never overwrites another pattern.
// std::invalid_argument "Pattern-i {n} s'përdoret më te ky track." when no such reference is left, "Gjatësia e
// pattern-it nuk ndryshohet" when data's length is not the pattern's, and the refusal of chordVariationAt without
// the variation.
formats::KorfItem writePattern(const formats::KorfItem& style, int element, int cv, int track, int number,
                               int occurrence, const formats::PatternData& data);

} // namespace brovane::style_ops
