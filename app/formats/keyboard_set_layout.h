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

#include "app/formats/style_layout.h"

#include <cstddef>
#include <cstdint>

namespace brovane::formats {

inline constexpr std::size_t kKeyboardSetFormByte = 3;
inline constexpr std::uint8_t kKeyboardSetOldForm = 8;
inline constexpr std::uint16_t kKeyboardSetPartChunk = 0x0901;
inline constexpr std::uint16_t kOldKeyboardSetPartChunk = 0x0900;
inline constexpr std::size_t kKeyboardSetPartSoundInBody = 12;
inline constexpr std::size_t kKeyboardSetParts = 4;
// Both forms lay a part's Sound out as the style settings do.
inline constexpr SoundFieldForm kKeyboardSetSoundForm = SoundFieldForm::settings;

} // namespace brovane::formats
