// Pa4X template items that the Pa5X to Pa4X conversion pours content into: a pad payload with element and
// chord-variation chunks, and keyboard-set payloads with a chosen number of part chunks of either id. Written byte by
// byte from the keyboard's layout, not through the code they test.
#pragma once

#include "app/formats/sound_address.h"
#include "testing/korf_builder.h"

#include <cstdint>
#include <vector>

namespace brovane::testing {

// Markers of the pieces a conversion must copy unchanged.
inline const Bytes kTemplatePadTail = {0xAA, 0xBB, 0xCC};       // after the pool pattern's event chunk
inline const Bytes kTemplatePadExtra = {0x44, 0x55};            // body of the root's unknown child 0x0600
inline const Bytes kTemplateVariationRest = {0x01, 0x09, 0x08}; // R = 1 and what follows it

struct TemplatePadSpec {
    std::uint16_t rootId = 0x0105;
    bool withPattern = true;          // the pattern section holds a pool pattern after its head
    std::int64_t patternLength = 768; // of the pool pattern, which holds one note
    formats::SoundAddress sound{121, 64, 3};
    // Both chord variations of the element: the first with R = 1 (kTemplateVariationRest), the second with R = 0.
    // Their meta tracks hold a start command at 0, the commands at these ticks, and end at variationLength.
    std::int64_t variationLength = 1536;
    std::vector<std::int64_t> commandTicks = {};
};

// Root > pattern section 0x0200 (head 0x0100, pool pattern 0x0400 > event chunk 0x0000 + kTemplatePadTail), element
// 0x0300 (track settings 0x0200 {expression 100, MSB, LSB, program, 0, 0}, two chord variations 0x0300), unknown
// 0x0600 (kTemplatePadExtra).
Bytes pa4xTemplatePad(const TemplatePadSpec& spec = {});

// Top 0x0000 > 0x0100 > 0x0300 > 0x0A01 > the part chunks: `count0901` chunks 0x0901 (Sound 1, 1, n) and then, one
// level deeper inside a 0x0200 chunk, `count0900` chunks 0x0900 (Sound 2, 2, n); bodies of 24 bytes, Sound at 12,
// 13 and 15, byte 0 = 0x5A.
Bytes pa4xTemplateKeyboardSet(int count0901, int count0900);

} // namespace brovane::testing
