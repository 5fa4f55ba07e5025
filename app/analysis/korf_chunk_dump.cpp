#include "app/analysis/korf_chunk_dump.h"

#include "app/formats/chunk_sequence.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/oc31.h"

namespace brovane::analysis {

namespace {

class ChunkWalk {
  public:
    ChunkWalk(int maxDepth, std::vector<KorfChunkLine>& lines) : m_maxDepth(maxDepth), m_lines(lines) {}

    void walk(formats::ByteView bytes, std::size_t start, std::size_t end, int depth)
    {
        if (depth > m_maxDepth || full())
            return;
        const auto chunks = formats::tryReadChunkSequence(bytes, start, end);
        if (!chunks)
            return;
        for (const formats::ChunkRef& chunk : *chunks) {
            if (full())
                return;
            KorfChunkLine line{depth,         chunk.offset(),   chunk.id(), chunk.version(),
                               chunk.flags(), chunk.bodySize(), {},         {}};
            const formats::ByteView body = chunk.body();
            if (formats::isOc31Block(body)) {
                try {
                    const formats::ByteVector decoded = formats::decodeOc31(body);
                    line.note = "OC31 → " + std::to_string(decoded.size()) + "B, checksum OK";
                    m_lines.push_back(std::move(line));
                    walk(decoded, 0, decoded.size(), depth + 1);
                    continue;
                }
                catch (const formats::KorgFormatException& error) {
                    line.note = "OC31 GABIM: " + error.message();
                    line.fault = {error.source(), error.params()};
                }
            }
            else if (body.size() >= 5 && body[body.size() - 5] == 'K' && body[body.size() - 4] == 'O' &&
                     body[body.size() - 3] == 'R' && body[body.size() - 2] == 'F') {
                line.note = "KORF";
            }
            m_lines.push_back(std::move(line));
            if (chunk.bodySize() >= 8)
                walk(bytes, chunk.bodyOffset(), chunk.end(), depth + 1);
        }
    }

  private:
    bool full() const { return m_lines.size() >= korfChunkDumpLineCap; }

    int m_maxDepth;
    std::vector<KorfChunkLine>& m_lines;
};

// How deep a body that the cut runs through is tried as chunks; below that it counts as data.
constexpr int cutWalkDepth = 8;

// Whether the chunks of [start, end) fit as far as the bytes go (the bytes may stop before `end`), counting the
// chunks that lie whole inside the bytes. A chunk the cut runs through may hold chunks or data.
bool fitsUpToTheCut(formats::ByteView bytes, std::size_t start, std::size_t end, int depth, std::size_t& whole)
{
    const std::size_t have = bytes.size();
    for (std::size_t pos = start; pos < end;) {
        if (end - pos < 8)
            return false;
        if (have - pos < 8)
            return true; // the cut falls inside this head
        const std::size_t size = formats::readBe32(bytes.data() + pos + 4);
        if (size > end - pos - 8)
            return false;
        const std::size_t chunkEnd = pos + 8 + size;
        if (chunkEnd <= have) {
            ++whole;
            pos = chunkEnd;
            continue;
        }
        std::size_t inside = 0;
        if (depth < cutWalkDepth && fitsUpToTheCut(bytes, pos + 8, chunkEnd, depth + 1, inside))
            whole += inside;
        return true;
    }
    return true;
}

} // namespace

std::optional<std::size_t> korfCutShortLength(formats::ByteView bytes)
{
    std::size_t whole = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        if (bytes.size() - pos < 8)
            return std::nullopt;
        const std::size_t chunkEnd = pos + 8 + std::size_t{formats::readBe32(bytes.data() + pos + 4)};
        if (chunkEnd <= bytes.size()) {
            ++whole;
            pos = chunkEnd;
            continue;
        }
        std::size_t inside = 0;
        if (fitsUpToTheCut(bytes, pos + 8, chunkEnd, 1, inside))
            whole += inside;
        if (whole == 0)
            return std::nullopt;
        return chunkEnd;
    }
    return std::nullopt;
}

std::vector<KorfChunkLine> dumpKorfChunkTree(formats::ByteView bytes, int maxDepth)
{
    std::vector<KorfChunkLine> lines;
    ChunkWalk(maxDepth, lines).walk(bytes, 0, bytes.size(), 0);
    return lines;
}

} // namespace brovane::analysis
