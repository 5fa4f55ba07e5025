// One referenced pattern of a chord-variation track replaced by the editor's pattern, as a verified style edit.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/style_events.h"

namespace brovane::style_ops {

// The `occurrence`-th reference (counted from 0, in the variation's order) of track `track` in chord variation
// number `cv` of the element that names pool pattern `number` takes `data` as its events; a pattern other
// references share is copied first, so only this reference hears the change. The pattern is found by its number,
// not by its place among the track's references, so a reordered track never overwrites another pattern.
// shell::UserError "Pattern-i {n} s'përdoret më te ky track." when no such reference is left, "Gjatësia e
// pattern-it nuk ndryshohet" when data's length is not the pattern's, and the refusal of chordVariationAt without
// the variation.
formats::KorfItem writePattern(const formats::KorfItem& style, int element, int cv, int track, int number,
                               int occurrence, const formats::PatternData& data);

// Pattern `number` (1-based) of the style's pool takes `data` as its events, byte for byte in place: only the
// pattern's event chunk and the sizes of the three chunks around it change. Refusals (shell::UserError):
// "Pattern i panjohur", "Gjatësia e pattern-it nuk ndryshohet", "Pattern-i duhet të mbarojë me shenjën e fundit te
// gjatësia e tij". The result is read back with the old settings: every pattern must re-encode as written and every
// other pattern keep its tail, else KorgFormatException ("Numri i pattern-eve ndryshoi", "Leximi pas redaktimit të
// pattern-it nuk përputhet", "Pattern-i {j} ndryshoi pa u prekur").
formats::KorfItem replacePatternChunk(const formats::KorfItem& style, int number, const formats::PatternData& data);

} // namespace brovane::style_ops
