// New empty styles of the two bank kinds, for callers that need a blank style and find none in the set.
#pragma once

#include "app/formats/korf_types.h"

namespace brovane::style_ops {

// An empty style named "TEMPLATE" of the long-directory kind: a data entry of all 15 elements with their meters,
// chord variations (six in each Variation, two in the others) and lengths, Var1..Var4's first variations
// referencing all eight tracks, 27 empty pool patterns, every chord type on variation 0; and a 0x0902 settings
// entry at 120 bpm with eight track parts. Both payloads OC31-compressed, both records long. Every call builds new
// bytes.
formats::KorfItem newStyleTemplateV4();
// The same for the compact kind: every element in 4/4 with references in both of its first two variations, 204
// empty pool patterns, the minor and diminished chord types on variation 1; a 0x0901 settings entry, shorter
// element info parts, compact records.
formats::KorfItem newStyleTemplateV5();

} // namespace brovane::style_ops
