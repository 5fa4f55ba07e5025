// Where a Pa4X Keyboard Set (an entry of a .PRF bank in KEYBOARDSET) keeps the Sounds of its keyboard parts. The
// payload comes in two forms:
//
//   old form      byte 3 is 8; every Sound call follows a marker (see scanSoundRefMarkers) as MSB, LSB, one other
//                 byte, program
//   chunk form    one part chunk per keyboard part below the first chunk: 0x0901, or 0x0900 in older sets; the part's
//                 Sound lies at body byte 12 as MSB, LSB, one other byte, program
//
// In both forms the last four calls are the parts Upper 1, Upper 2, Upper 3 and Lower, in that order.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/chunk_sequence.h"
#include "app/formats/style_layout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace brovane::formats {

inline constexpr std::size_t kKeyboardSetFormByte = 3;
inline constexpr std::uint8_t kKeyboardSetOldForm = 8;
inline constexpr std::uint16_t kKeyboardSetPartChunk = 0x0901;
inline constexpr std::uint16_t kOldKeyboardSetPartChunk = 0x0900;
// A Pa5X STS file: a list chunk of STS chunks, each with a body chunk (whose part chunks hold the Sounds) and a name
// chunk.
inline constexpr std::uint16_t kKstStsListChunk = 0x0100;
inline constexpr std::uint16_t kKstStsChunk = 0x0300;
inline constexpr std::uint16_t kKstStsBodyChunk = 0x0A01;
inline constexpr std::uint16_t kKstStsNameChunk = 0x0F00;
inline constexpr std::size_t kKeyboardSetPartSoundInBody = 12;
inline constexpr std::size_t kKeyboardSetParts = 4;
// Both forms lay a part's Sound out as the style settings do.
inline constexpr SoundFieldForm kKeyboardSetSoundForm = SoundFieldForm::settings;
inline constexpr std::string_view kKeyboardSetPartsMissingText = "Keyboard Set-i s'ka 4 pjesë tastiere";

// The part chunks of the chunk form below the payload's first chunk, depth first: the 0x0901 chunks when there are at
// least four, else the 0x0900 chunks. The chunk walk's format errors pass through.
std::vector<ChunkRef> keyboardSetPartChunks(ByteView payload);

// Where the four part Sounds lie in the payload (the MSB of each), in the order Upper 1, Upper 2, Upper 3, Lower: the
// last four marked calls of the old form, else the Sound fields of the last four part chunks. KorgFormatException
// kKeyboardSetPartsMissingText with fewer than four. Every reader and writer of Keyboard Set Sounds finds them here.
std::array<std::size_t, 4> keyboardSetSoundOffsets(ByteView payload);

} // namespace brovane::formats
