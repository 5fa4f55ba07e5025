// A flat listing of the chunks of a Korg file, walking into bodies made of chunks and into OC31 bodies once decoded.
// The structure check reads its OC31 notes; the file viewer shows it line by line.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/source_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brovane::analysis {

struct KorfChunkLine {
    int depth = 0;          // 0 for the chunks of the whole input
    std::size_t offset = 0; // within the byte run it was found in (the decoded bytes for chunks of an OC31 body)
    std::uint16_t id = 0;
    std::uint8_t version = 0;
    std::uint8_t flags = 0;
    std::uint32_t size = 0;    // the body size
    std::string note;          // "", "KORF", "OC31 → nB, checksum OK" or "OC31 GABIM: " + the decoder's message
    formats::SourceText fault; // for a body that did not decode: the decoder's fault as the user reads it
};

// Large files list at most this many lines.
inline constexpr std::size_t korfChunkDumpLineCap = 20000;

// The chunks in walk order, each before the lines of its body, down to maxDepth. Input that is not a clean chunk
// sequence gives an empty list; never throws for bad input.
std::vector<KorfChunkLine> dumpKorfChunkTree(formats::ByteView bytes, int maxDepth);

// For input that chunks do not tile: the length its chunks announce when it reads as a Korg file cut short, none
// otherwise. Cut short means the chunk heads fit inside one another as far as the bytes go, at least one whole chunk
// lies inside, and the last chunk of the top level ends past the bytes; its end is the length given. Random bytes
// almost never pass: a whole chunk needs a body size that a few bytes of them hardly ever hold.
std::optional<std::size_t> korfCutShortLength(formats::ByteView bytes);

} // namespace brovane::analysis
