/*
 * Finds the Sound calls and the pattern data inside a Pa4X Pad by walking its nested chunks. Sound
 * lookups go from the root's children through a shared helper to a body sub-chunk, yielding either
 * the first usable address or the payload offsets of the fields. Pattern reading instead takes one
 * chunk of the track and interprets the chunk nested at its start.
 */
#include "app/formats/pad_layout.h"

#include "app/formats/korg_format_exception.h"
#include "app/formats/style_layout.h"

#include <string>

namespace brovane::formats {

namespace {

// The first 0x0200 sub-chunk of a Sound chunk, if any.
std::optional<ChunkRef> soundBodyOf(const ChunkRef& soundChunk)
{
    for (const ChunkRef& sub : readChunkSequence(soundChunk.source(), soundChunk.bodyOffset(), soundChunk.end()))
        if (sub.id() == kPadSoundBodyChunk)
            return sub;
    return std::nullopt;
}

// One leading byte plus MSB, LSB and program: 1 + 3 = 4 bytes, so the field read never leaves the
// body.
constexpr std::size_t kSoundBodyMinimum = kPadSoundFieldInBody + 3;

} // namespace

std::optional<SoundAddress> pa4xPadSoundAddress(const ChunkRef& root)
{
    for (const ChunkRef& child : root.children()) {
        if (child.id() != kPadSoundChunk)
            continue;
        const std::optional<ChunkRef> sub = soundBodyOf(child);
        if (!sub || sub->bodySize() < kSoundBodyMinimum)
            continue;
        const SoundAddress sound =
            readSoundField(sub->source(), sub->bodyOffset() + kPadSoundFieldInBody, SoundFieldForm::packed);
        // A zero MSB moves the search on to the next Sound chunk, whereas pa4xPadSoundFieldOffsets
        // lists such fields too.
        if (sound.msb != 0)
            return sound;
    }
    return std::nullopt;
}

std::vector<std::size_t> pa4xPadSoundFieldOffsets(ByteView payload)
{
    const auto chunks = readChunkSequence(payload, 0, payload.size());
    std::vector<std::size_t> offsets;
    if (chunks.empty())
        return offsets;
    for (const ChunkRef& child : chunks.front().children()) {
        if (child.id() != kPadSoundChunk)
            continue;
        const std::optional<ChunkRef> sub = soundBodyOf(child);
        if (sub && sub->bodySize() >= kSoundBodyMinimum)
            offsets.push_back(sub->bodyOffset() + kPadSoundFieldInBody);
    }
    return offsets;
}

std::optional<ChunkRef> pa4xPadTrack(const ChunkRef& root)
{
    return root.findChild(kPadTrackChunk);
}

bool isPa4xPadTrackHead(const ChunkRef& child)
{
    return child.id() == kPadTrackHeadChunk;
}

PadPattern pa4xPadPattern(const ChunkRef& child)
{
    const ChunkRef pattern(child.source(), child.bodyOffset());
    if (pattern.end() > child.end())
        throw KorgFormatException("Chunk overrun at " + std::to_string(pattern.offset()),
                                  {"pattern chunk", pattern.offset(), {}});
    // The two attribute bytes form one big-endian number: version 3 with flags 0 gives 768 ticks.
    return {(static_cast<std::int64_t>(pattern.version()) << 8) | pattern.flags(), pattern.body()};
}

} // namespace brovane::formats
