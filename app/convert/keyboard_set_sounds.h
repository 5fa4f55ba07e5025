// The Sounds a Pa4X Keyboard Set calls for its four keyboard parts, read from (and rewritten in) the entry's payload:
// its chunk body, OC31-decoded when stored compressed.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/chunk_sequence.h"
#include "app/formats/sound_address.h"
#include "app/formats/style_layout.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace brovane::convert {

inline constexpr std::string_view kKeyboardSetPartsMissingText = "Keyboard Set-i s'ka 4 pjesë tastiere";

// The part chunks of the chunk form below the payload's first chunk, depth first: the 0x0901 chunks when there are at
// least four, else the 0x0900 chunks. The chunk walk's format errors pass through.
std::vector<formats::ChunkRef> keyboardSetPartChunks(formats::ByteView payload);

// Where the four part Sounds lie in the payload (the MSB of each), in the order Upper 1, Upper 2, Upper 3, Lower: the
// last four marked calls of the old form, else the Sound fields of the last four part chunks. KorgFormatException
// kKeyboardSetPartsMissingText with fewer than four.
std::array<std::size_t, 4> keyboardSetSoundOffsets(formats::ByteView payload);

// The four part Sounds, Upper 1, Upper 2, Upper 3, Lower. KorgFormatException as keyboardSetSoundOffsets, or when a
// part's Sound field lies outside its payload.
std::array<formats::SoundAddress, 4> keyboardSetSounds(formats::ByteView payload);

// Every part Sound the map holds changed to the mapped Sound; the number changed. Only the four part calls are
// touched: other calls of the old form (such as the set's pads) keep their bytes.
int remapKeyboardSetSounds(formats::ByteVector& payload, const formats::SoundAddressMap& changes);

} // namespace brovane::convert
