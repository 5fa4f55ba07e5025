// FastLZ decompression (levels 1 and 2) for the compressed presets of Kontakt instruments. The output never grows
// past 255 bytes per input byte, whatever size the caller expects, and no read or write leaves its buffer.
#pragma once

#include "app/formats/bytes.h"

#include <cstdint>

namespace brovane::sampler {

// The bytes of a FastLZ stream, at most `expectedSize` of them; a stream that ends cleanly early gives what it wrote.
formats::ByteVector decodeFastLz(formats::ByteView input, std::int64_t expectedSize);

} // namespace brovane::sampler
