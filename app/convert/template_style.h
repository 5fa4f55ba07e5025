// Which Pa4X style of a set serves best as the template a Pa5X style is poured into: a style the keyboard itself
// saved with OS 3 has all fifteen element chunks, each opening with a version-3 0x0101 header in the plain form,
// and a 0x0902 settings chunk.
#pragma once

#include "app/formats/chunk_sequence.h"
#include "app/formats/korf_types.h"
#include "app/formats/set_document.h"

#include <cstdint>
#include <optional>

namespace brovane::convert {

bool isZeroByte(std::uint8_t byte);
// True unless the header is a 0x0101 chunk whose version byte (head byte 2) is 3.
bool isOtherElementHeader(const formats::ChunkRef& header);
// The body's bytes from body[2] + 3 to its end are exactly 17: any byte, 0, 0, 10, twelve zero bytes, then 1.
bool isPlainElementHeader(const formats::ChunkRef& header);

// 0 when the data payload does not read as one chunk of 17 parts (or an element part has no child); 1 when some
// element header is another kind; else 2, plus 1 when every header is plain, plus 1 for a 0x0902 settings chunk.
// Never throws.
int templateStyleScore(const formats::KorfItem& style);

// The style of the set with the highest score, banks and styles in the set's order, the first on ties; the walk ends
// at the first style that scores 4. None only when the set holds no style.
std::optional<formats::KorfItem> pickTemplateStyle(const formats::SetDocument& set);

} // namespace brovane::convert
