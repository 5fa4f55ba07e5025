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
            KorfChunkLine line{depth, chunk.offset(), chunk.id(), chunk.version(), chunk.flags(), chunk.bodySize(), {}};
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

} // namespace

std::vector<KorfChunkLine> dumpKorfChunkTree(formats::ByteView bytes, int maxDepth)
{
    std::vector<KorfChunkLine> lines;
    ChunkWalk(maxDepth, lines).walk(bytes, 0, bytes.size(), 0);
    return lines;
}

} // namespace brovane::analysis
