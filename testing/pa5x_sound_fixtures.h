// Pa5X Sound and Drum Kit payloads (the chunk body after OC31 decoding) for tests, written byte by byte from the
// keyboard's layout: a 421-byte head, an extra block, then oscillator records (Sounds) or one oscillator, a key table,
// an end marker and layer rows (Drum Kits). Every byte not fixed by the layout holds a position pattern, so a test can
// tell where each byte of a converted payload came from.
#pragma once

#include "testing/korf_builder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brovane::testing {

struct FixturePa5xSound {
    std::uint8_t format = 24;         // byte 1: 22 or 24 in the converted forms
    std::size_t extraLength = 27;     // 27 or 29, from byte 421
    std::size_t oscillatorSize = 200; // 202 or 200
    std::size_t oscillators = 2;      // byte 423
    std::size_t tail = 0;             // bytes after the oscillators
};
Bytes pa5xSoundPayload(const FixturePa5xSound& sound);

struct FixturePa5xDrumKit {
    std::uint8_t format = 24;
    std::size_t extraLength = 27;
    std::size_t oscillatorSize = 200;
    std::size_t keyEntrySize = 22; // 22 or 29; the layer count at byte 5, the first layer's index at bytes 1..2
    std::vector<int> layersPerKey = std::vector<int>(128, 1);
};
// Layer row r (33 bytes) holds r + 1 at its byte 0, 0xEE at byte 22 and the id 0xD0 0 0 0 0 0 r>>8 r&0xFF last.
Bytes pa5xDrumKitPayload(const FixturePa5xDrumKit& kit);

// The byte a payload holds at a position the layout leaves free.
std::uint8_t pa5xSoundPattern(std::size_t position);

} // namespace brovane::testing
