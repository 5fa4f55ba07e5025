// One PCM sample body (the chunk of a .PCM bank entry) turned into the other model's form. The Pa4X body is the
// 66-byte sample header and mono data (16-bit big-endian); the Pa5X body wraps the header in an 8-byte prefix and a
// 4-byte tag with the data length, its 16-bit data little-endian and stereo data interleaved.
#pragma once

#include "app/formats/bytes.h"

#include <cstddef>

namespace brovane::convert {

// Every byte pair of the data swaps: 16-bit data change byte order, and 8-bit codes, which the Pa4X keeps with each
// pair of frames swapped, come into frame order (and back the other way). std::out_of_range for a body shorter than
// the 66-byte header.
formats::ByteVector pa4xPcmSampleToPa5x(formats::ByteView body);
// The same conversion in two steps, for bodies written straight into a bank: the converted size, and the converted
// body appended to `out` (the size's error, and nothing appended, for a body that does not convert).
std::size_t pa4xPcmSampleToPa5xSize(formats::ByteView body);
void appendPa4xPcmSampleAsPa5x(formats::ByteView body, formats::ByteVector& out);

// A stereo sample is mixed to mono, 8-bit codes decoded to 16-bit on the way. std::out_of_range for a body shorter
// than its 82-byte head; KorgFormatException "PCM sample data shorter than its frame count" for a stereo body that
// does not hold the frames its header counts.
formats::ByteVector pa5xPcmSampleToPa4x(formats::ByteView body);
std::size_t pa5xPcmSampleToPa4xSize(formats::ByteView body);
void appendPa5xPcmSampleAsPa4x(formats::ByteView body, formats::ByteVector& out);

// A Pa4X sample's RAM.KMP row and PCM body with the sample made 16-bit linear, as it must be before it moves to the
// Pa5X, whose rows keep no coefficient pair (the row converters drop it): a compressed body is decoded with its row's
// pair (the fixed pair for a row of (0, 0)) and the row marked linear (format byte 0x30, pair zeroed). Any other
// sample comes back as it is. std::out_of_range for a row shorter than a Pa4X sample row; KorgFormatException "PCM
// sample header truncated" or "PCM sample data shorter than its frame count" for a body that does not hold them.
struct LinearPa4xSample {
    formats::ByteVector row;
    formats::ByteVector body;
};
LinearPa4xSample pa4xSampleToLinear(formats::ByteView sampleRow, formats::ByteView body);

} // namespace brovane::convert
