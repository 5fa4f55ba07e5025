// One PCM sample body (the chunk of a .PCM bank entry) turned into the other model's form. The Pa4X body is the
// 66-byte sample header and mono data (16-bit big-endian); the Pa5X body wraps the header in an 8-byte prefix and a
// 4-byte tag with the data length, its 16-bit data little-endian and stereo data interleaved.
#pragma once

#include "app/formats/bytes.h"

namespace brovane::convert {

// std::out_of_range for a body shorter than the 66-byte header.
formats::ByteVector pa4xPcmSampleToPa5x(formats::ByteView body);

// A stereo sample is mixed to mono, 8-bit codes decoded to 16-bit on the way. std::out_of_range for a body shorter
// than its 82-byte head; KorgFormatException "PCM sample data shorter than its frame count" for a stereo body that
// does not hold the frames its header counts.
formats::ByteVector pa5xPcmSampleToPa4x(formats::ByteView body);

} // namespace brovane::convert
