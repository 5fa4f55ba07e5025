// Chunk sequences walked in place, for readers that visit chunks rather than keep a list of them: styles and their
// settings are opened by the thousand, and each list would be one more allocation.
#pragma once

#include "app/formats/chunk_sequence.h"

#include <vector>

namespace brovane::formats {

// Whether bytes[start, end) is tiled exactly by chunks (when tryReadChunkSequence gives a list); an empty range is.
bool tiledByChunks(ByteView bytes, std::size_t start, std::size_t end);

// Each chunk of a range that tiledByChunks accepted, in order.
template <class Visit> void forEachTiledChunk(ByteView bytes, std::size_t start, std::size_t end, Visit&& visit)
{
    for (std::size_t pos = start; pos < end; pos += 8 + readBe32(bytes.data() + pos + 4))
        visit(ChunkRef::fitting(bytes, pos));
}

// KorgFormatException "Invalid chunk sequence at ..." as readChunkSequence gives it when the chunk's children do not
// tile its body.
void requireTiledChildren(const ChunkRef& chunk);

// The chunk's children in order, as children() lists them, failing the same way.
template <class Visit> void forEachChild(const ChunkRef& chunk, Visit&& visit)
{
    requireTiledChildren(chunk);
    forEachTiledChunk(chunk.source(), chunk.bodyOffset(), chunk.end(), visit);
}

inline constexpr int kMaxChunkDescendantDepth = 6;

// Every chunk below this one, depth first in order, at most kMaxChunkDescendantDepth levels deep; a body that does not
// tile into chunks is data and is not entered.
template <class Visit> void forEachDescendant(const ChunkRef& chunk, Visit&& visit, int depth = 1)
{
    if (depth > kMaxChunkDescendantDepth || !tiledByChunks(chunk.source(), chunk.bodyOffset(), chunk.end()))
        return;
    forEachTiledChunk(chunk.source(), chunk.bodyOffset(), chunk.end(), [&](const ChunkRef& c) {
        visit(c);
        forEachDescendant(c, visit, depth + 1);
    });
}

// Appends what descendantsWithId gives to `out`.
void appendDescendantsWithId(const ChunkRef& chunk, std::uint16_t id, std::vector<ChunkRef>& out);

} // namespace brovane::formats
