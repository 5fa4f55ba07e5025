// Where a Pa4X Pad keeps its Sound and its pattern. A Pad is a .PAD bank item of one entry (directory record kind 9)
// whose payload is one root chunk:
//
//   0x0300 Sound chunk     its first 0x0200 sub-chunk holds a byte, then MSB, LSB, program
//   0x0200 track chunk     a head 0x0100, then pattern chunks; a pattern's first sub-chunk carries the pattern's
//                          length in ticks where other chunks keep their two attribute bytes, and its body is the
//                          event stream
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/chunk_sequence.h"
#include "app/formats/sound_address.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace brovane::formats {

inline constexpr int kPadRecordKind = 9;
// The root chunk of a Pad payload as the Pa4X writes it; a Pa5X pad converts into one.
inline constexpr std::uint16_t kPadRootChunk = 0x0105;
inline constexpr std::uint16_t kPadTrackChunk = 0x0200;
inline constexpr std::uint16_t kPadTrackHeadChunk = 0x0100;
inline constexpr std::uint16_t kPadSoundChunk = 0x0300;
inline constexpr std::uint16_t kPadSoundBodyChunk = 0x0200;
// The chord-variation chunks that follow the Sound body inside a Sound chunk.
inline constexpr std::uint16_t kPadChordVariationChunk = 0x0300;
// From the start of the Sound body to its MSB; MSB, LSB and program follow in a row.
inline constexpr std::size_t kPadSoundFieldInBody = 1;

// The Sound the Pad's root chunk calls: the first 0x0300 child whose first 0x0200 sub-chunk has at least 4 bytes and
// a non-zero MSB.
std::optional<SoundAddress> pa4xPadSoundAddress(const ChunkRef& root);

// The offsets in the payload of every Sound call (each 0x0300 child's first 0x0200 sub-chunk of at least 4 bytes),
// packed fields; none for an empty payload. KorgFormatException when the chunks do not tile.
std::vector<std::size_t> pa4xPadSoundFieldOffsets(ByteView payload);

// The root's track chunk, none without one.
std::optional<ChunkRef> pa4xPadTrack(const ChunkRef& root);
bool isPa4xPadTrackHead(const ChunkRef& child);

struct PadPattern {
    std::int64_t length = 0; // ticks
    ByteView events;
};

// The pattern of one chunk of the track. KorgFormatException "Chunk overrun at " + offset when the pattern's own
// chunk does not end inside it.
PadPattern pa4xPadPattern(const ChunkRef& child);

} // namespace brovane::formats
