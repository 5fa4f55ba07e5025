// The parts of a style data payload that the editable content and the opened style read alike, so both fail at the
// same faults: the top chunk with its parts, the pattern section with its reference table, and the track references
// that follow a chord variation's meta chunk (a count byte, then a (type, track) pair per reference, each reference
// taking the next entry of the reference table).
#pragma once

#include "app/formats/chunk_sequence.h"
#include "app/formats/style_content.h"

#include <cstddef>
#include <vector>

namespace brovane::formats {

struct StyleDataParts {
    static constexpr std::uint8_t kEmptyChunk[8] = {};
    ChunkRef top{ByteView(kEmptyChunk), 0};
    std::vector<ChunkRef> topChildren;     // the header, the pattern section, one part per element
    std::vector<ChunkRef> sectionChildren; // the reference table, then the pool patterns
    std::vector<int> poolIndexes;          // the table's entries: 1-based pool positions
    ByteView tableTail;                    // the table's bytes after its entries
};

// KorgFormatException for chunks that overrun or do not tile and for a table shorter than its count says;
// std::out_of_range for fewer than two top parts; std::logic_error for a section without children.
StyleDataParts readStyleDataParts(ByteView payload);
// The same into `parts`, whose lists keep their storage: for readers that open many payloads one after the other.
void readStyleDataParts(ByteView payload, StyleDataParts& parts);

struct ChordVariationRefList {
    std::size_t first = 0;     // payload offset of the first (type, track) pair
    std::size_t count = 0;     // references in the list
    std::size_t firstPool = 0; // where in the reference table the list's pool indexes start
    std::size_t end() const { return first + 2 * count; }
};

[[noreturn]] void throwReferenceTableTooShort();

// The list after `meta` inside the chord variation chunk `cv`; `consumed` counts the table entries taken so far and
// is advanced past the list's. KorgFormatException "Invalid chunk sequence at ..." when the list does not fit the
// chunk; std::out_of_range when the table has fewer entries left than the list has references. Inline: every chord
// variation of an opened style takes one.
inline ChordVariationRefList readChordVariationRefs(ByteView payload, const ChunkRef& cv, const ChunkRef& meta,
                                                    std::size_t tableSize, std::size_t& consumed)
{
    ChordVariationRefList list;
    std::size_t pos = meta.end();
    const std::size_t end = cv.end();
    if (pos >= end)
        throwStyleChunksNotTiled(cv.bodyOffset(), end);
    list.count = payload[pos++];
    if (end - pos < 2 * list.count)
        throwStyleChunksNotTiled(cv.bodyOffset(), end);
    if (tableSize - consumed < list.count)
        throwReferenceTableTooShort();
    list.first = pos;
    list.firstPool = consumed;
    consumed += list.count;
    return list;
}

} // namespace brovane::formats
