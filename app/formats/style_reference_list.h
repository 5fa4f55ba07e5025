// The track references that follow a chord variation's meta chunk, read alike by the editable content and by the
// opened style: a count byte, then a (type, track) pair per reference, each reference taking the next entry of the
// style's pattern reference table.
#pragma once

#include "app/formats/chunk_sequence.h"

#include <cstddef>

namespace brovane::formats {

struct ChordVariationRefList {
    std::size_t first = 0;     // payload offset of the first (type, track) pair
    std::size_t count = 0;     // references in the list
    std::size_t firstPool = 0; // where in the reference table the list's pool indexes start
    std::size_t end() const { return first + 2 * count; }
};

// The list after `meta` inside the chord variation chunk `cv`; `consumed` counts the table entries taken so far and
// is advanced past the list's. KorgFormatException "Invalid chunk sequence at ..." when the list does not fit the
// chunk; std::out_of_range when the table has fewer entries left than the list has references.
ChordVariationRefList readChordVariationRefs(ByteView payload, const ChunkRef& cv, const ChunkRef& meta,
                                             std::size_t tableSize, std::size_t& consumed);

} // namespace brovane::formats
