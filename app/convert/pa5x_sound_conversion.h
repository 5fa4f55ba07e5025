// A Pa5X Sound or Drum Kit payload (the chunk body after OC31 decoding) turned into the Pa4X form (format byte 19).
// Only the forms below are converted; any other is answered with none, never an error.
//
// Pa5X: bytes 0..420, an extra block of 27 or 29 bytes, then the body: n oscillator records of 202 or 200 bytes and a
// tail (Sounds), or one oscillator, 128 key entries of 22 or 29 bytes, an end marker and 33-byte layer rows (Drum
// Kits). Pa4X: a 286-byte head, a 27-byte extra block, 198-byte oscillators, 20-byte key entries, 32-byte layers.
#pragma once

#include "app/formats/bytes.h"

#include <cstddef>
#include <optional>

namespace brovane::convert {

// At least 3 bytes with format byte (byte 1) 22 or 24.
bool isPa5xSoundVersion(formats::ByteView payload);
// At least 3 bytes with format byte (byte 1) 19: a Sound already in the Pa4X form.
bool isPa4xSoundVersion(formats::ByteView payload);
// 27, or 29 for format 22 unless the payload is exactly 448 + 202 x its oscillator count long.
std::size_t pa5xSoundExtraLength(formats::ByteView payload);

// The pieces, each on a payload (or record) of the form checked by pa5xSoundToPa4x; std::out_of_range when short.
formats::ByteVector pa5xSoundHeaderToPa4x(formats::ByteView payload);
formats::ByteVector pa5xSoundExtraToPa4x(formats::ByteView payload, std::size_t extraLength);
// None for a 202-byte record whose byte 83 is not 15, or a record of another size.
std::optional<formats::ByteVector> pa5xOscillatorToPa4x(formats::ByteView record);
// None when the key table does not fit the sizes above.
std::optional<formats::ByteVector> pa5xDrumKitToPa4x(formats::ByteView payload);

std::optional<formats::ByteVector> pa5xSoundToPa4x(formats::ByteView payload);

} // namespace brovane::convert
