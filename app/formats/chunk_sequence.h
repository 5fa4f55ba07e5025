// Chunk sequences inside payloads (styles, pads, keyboard sets): each chunk is a big-endian u16 id, a version byte,
// a flags byte, a big-endian u32 body size and the body.
#pragma once

#include "app/formats/bytes.h"

#include <optional>
#include <vector>

namespace brovane::formats {

// A view of one chunk; the bytes must outlive it.
class ChunkRef {
  public:
    // KorgFormatException "Chunk overrun at " + offset when the head or the body does not fit in the bytes.
    ChunkRef(ByteView bytes, std::size_t offset) : m_bytes(bytes), m_offset(offset)
    {
        if (offset > bytes.size() || bytes.size() - offset < 8 ||
            readBe32(bytes.data() + offset + 4) > bytes.size() - offset - 8)
            throwOverrun(offset);
    }
    // A chunk whose head and body the caller has already found to fit in the bytes: no second check.
    static ChunkRef fitting(ByteView bytes, std::size_t offset) noexcept { return ChunkRef(bytes, offset, Fits{}); }

    std::uint16_t id() const { return readBe16(m_bytes.data() + m_offset); }
    std::uint8_t version() const { return m_bytes[m_offset + 2]; }
    std::uint8_t flags() const { return m_bytes[m_offset + 3]; }
    std::uint32_t bodySize() const { return readBe32(m_bytes.data() + m_offset + 4); }
    std::size_t offset() const { return m_offset; }
    std::size_t bodyOffset() const { return m_offset + 8; }
    std::size_t end() const { return m_offset + 8 + bodySize(); }
    ByteView body() const { return m_bytes.subspan(bodyOffset(), bodySize()); }
    ByteView chunkBytes() const { return m_bytes.subspan(m_offset, 8 + bodySize()); }
    ByteView source() const { return m_bytes; }

    // The chunks that tile the body exactly; KorgFormatException "Invalid chunk sequence at " + range otherwise.
    std::vector<ChunkRef> children() const;
    // The first child with that id; KorgFormatException "Missing chunk 0x" + four lower-case hex digits otherwise.
    ChunkRef child(std::uint16_t id) const;
    std::optional<ChunkRef> findChild(std::uint16_t id) const;
    // Every chunk below this one with that id, depth first in order, at most 6 levels deep. A body that does not
    // tile into chunks is data and is not searched.
    std::vector<ChunkRef> descendantsWithId(std::uint16_t id) const;

  private:
    struct Fits {};
    ChunkRef(ByteView bytes, std::size_t offset, Fits) noexcept : m_bytes(bytes), m_offset(offset) {}
    [[noreturn]] static void throwOverrun(std::size_t offset);
    ByteView m_bytes;
    std::size_t m_offset;
};

// The chunks that tile bytes[start, end) exactly; KorgFormatException "Invalid chunk sequence at " + start + ".." +
// end otherwise (also when the range does not lie inside the bytes).
std::vector<ChunkRef> readChunkSequence(ByteView bytes, std::size_t start, std::size_t end);
// The same into `chunks`, which keeps its storage; on failure it holds the chunks before the break.
void readChunkSequence(ByteView bytes, std::size_t start, std::size_t end, std::vector<ChunkRef>& chunks);
// As readChunkSequence, but none instead of the exception; an empty range gives an empty list.
std::optional<std::vector<ChunkRef>> tryReadChunkSequence(ByteView bytes, std::size_t start, std::size_t end);

} // namespace brovane::formats
