/*
 * Splits byte ranges into chunks, searches them by id and reports ranges that chunks do not tile.
 * The basis is one walk over the heads: it reads a body size, checks that the body fits and steps
 * to the next head. Readers that have passed that walk then visit the chunks without checking them
 * again. The results are views into the source bytes with offsets counted from the start of the
 * source, also for nested chunks. Failures end in a KorgFormatException carrying the offset where
 * reading stopped or the chunk that was searched.
 */
#include "app/formats/chunk_sequence.h"

#include "app/formats/chunk_walk.h"

#include "app/formats/korg_format_exception.h"

#include <fmt/format.h>

namespace brovane::formats {

void ChunkRef::throwOverrun(std::size_t offset)
{
    throw KorgFormatException("Chunk overrun at " + std::to_string(offset), {"chunk head or body", offset, {}});
}

std::vector<ChunkRef> ChunkRef::children() const
{
    // The whole source is passed on rather than the body alone, so a child's offset counts from
    // the start of the source. A chunk at offset 100 with a 20-byte body has its children read
    // from 108 to 128.
    return readChunkSequence(m_bytes, bodyOffset(), end());
}

std::optional<ChunkRef> ChunkRef::findChild(std::uint16_t id) const
{
    std::optional<ChunkRef> found;
    // The walk has no early exit, so the test on found keeps the first match when an id occurs
    // twice. A body that chunks do not tile throws here; an empty result therefore means the body
    // was well formed and had no such child.
    forEachChild(*this, [&](const ChunkRef& c) {
        if (!found && c.id() == id) {
            found = c;
        }
    });
    return found;
}

ChunkRef ChunkRef::child(std::uint16_t id) const
{
    if (auto c = findChild(id)) {
        return *c;
    }
    // The error names the parent and its offset, as a missing child has no position of its own.
    throw KorgFormatException(fmt::format("Missing chunk 0x{:04x}", id),
                              {fmt::format("children of chunk 0x{:04x}", this->id()), m_offset, {}});
}

std::vector<ChunkRef> ChunkRef::descendantsWithId(std::uint16_t id) const
{
    std::vector<ChunkRef> out;
    appendDescendantsWithId(*this, id, out);
    return out;
}

void appendDescendantsWithId(const ChunkRef& chunk, std::uint16_t id, std::vector<ChunkRef>& out)
{
    // The walk starts below the chunk, so the chunk itself is not added even when its id matches.
    // What is already in the list stays, which lets a caller gather from several chunks into one
    // list.
    forEachDescendant(chunk, [&](const ChunkRef& c) {
        if (c.id() == id)
            out.push_back(c);
    });
}

bool tiledByChunks(ByteView bytes, std::size_t start, std::size_t end)
{
    // Tested first, because the walk below reads heads up to end and subtracts positions from it.
    if (start > end || end > bytes.size()) {
        return false;
    }
    for (std::size_t pos = start; pos < end;) {
        // Fewer than 8 bytes left cannot hold a head; testing that first keeps the size field
        // inside the range and the subtraction from wrapping. With 12 bytes left, a body size of 4
        // fits exactly and ends the walk, while 5 is refused.
        if (end - pos < 8 || readBe32(bytes.data() + pos + 4) > end - pos - 8) {
            return false;
        }
        pos += 8 + readBe32(bytes.data() + pos + 4);
    }
    return true;
}

void requireTiledChildren(const ChunkRef& chunk)
{
    // The check allocates nothing, so a well-formed chunk costs no list. The full reader is called
    // just for a range that has already failed, to raise the same exception that children() would.
    if (!tiledByChunks(chunk.source(), chunk.bodyOffset(), chunk.end())) {
        (void)readChunkSequence(chunk.source(), chunk.bodyOffset(), chunk.end()); // throws its text
    }
}

std::optional<std::vector<ChunkRef>> tryReadChunkSequence(ByteView bytes, std::size_t start, std::size_t end)
{
    // A first walk over the heads checks the tiling and counts the chunks, so the list is allocated once.
    if (!tiledByChunks(bytes, start, end)) {
        return std::nullopt;
    }
    std::size_t count = 0;
    forEachTiledChunk(bytes, start, end, [&](const ChunkRef&) { ++count; });
    std::vector<ChunkRef> chunks;
    chunks.reserve(count);
    forEachTiledChunk(bytes, start, end, [&](const ChunkRef& c) { chunks.push_back(c); });
    return chunks;
}

namespace {

// The reader's text for a range that chunks do not tile, naming the first chunk whose head or body does not fit.
[[noreturn]] void throwNotTiled(ByteView bytes, std::size_t start, std::size_t end)
{
    std::size_t at = start;
    // A range outside the bytes stops at once with at still equal to start, and no head is read.
    // Otherwise the walk goes on while chunks fit: in a range 0..20 whose first chunk has a 4-byte
    // body, at moves to 12, and if the head there claims a 1-byte body with 0 bytes left, 12 is
    // the offset reported.
    while (start <= end && end <= bytes.size() && at < end && end - at >= 8 &&
           readBe32(bytes.data() + at + 4) <= end - at - 8)
        at += 8 + readBe32(bytes.data() + at + 4);
    throw KorgFormatException("Invalid chunk sequence at " + std::to_string(start) + ".." + std::to_string(end),
                              {"chunk sequence", at, {}});
}

} // namespace

std::vector<ChunkRef> readChunkSequence(ByteView bytes, std::size_t start, std::size_t end)
{
    auto chunks = tryReadChunkSequence(bytes, start, end);
    if (!chunks)
        throwNotTiled(bytes, start, end);
    // The list is moved out of the optional; returning *chunks plainly would copy it.
    return std::move(*chunks);
}

void readChunkSequence(ByteView bytes, std::size_t start, std::size_t end, std::vector<ChunkRef>& chunks)
{
    // Clearing drops the old chunks but keeps the capacity, so a caller that reuses one list for
    // many ranges seldom allocates. A bad range leaves the list empty.
    chunks.clear();
    if (start > end || end > bytes.size())
        throwNotTiled(bytes, start, end);
    for (std::size_t pos = start; pos < end;) {
        // Checking and collecting share one walk here, unlike tryReadChunkSequence, which counts
        // first to size a new list. Chunks pushed before a break stay in the list when this
        // throws.
        if (end - pos < 8 || readBe32(bytes.data() + pos + 4) > end - pos - 8)
            throwNotTiled(bytes, start, end);
        chunks.push_back(ChunkRef::fitting(bytes, pos));
        pos = chunks.back().end();
    }
}

} // namespace brovane::formats
