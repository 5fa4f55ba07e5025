// New empty styles of the two bank kinds, for callers that need a blank style and find none in the set.
#pragma once

#include "app/formats/korf_container.h"

namespace brovane::style_ops {

// An empty style named "TEMPLATE" of the long-directory kind: a data entry (all 15 elements in 4/4, each with its
// info part and track table, no chord variation, no pattern) and a 0x0902 settings entry at 120 bpm with eight
// track parts; both records long. Every call builds new bytes.
formats::KorfItem newStyleTemplateV4();
// The same for the compact kind: a 0x0901 settings entry, shorter element info parts, compact records.
formats::KorfItem newStyleTemplateV5();

} // namespace brovane::style_ops
