// Buffers of whole bank files, filled straight after they are allocated.
#pragma once

#include "app/formats/bytes.h"

#include <cstddef>

namespace brovane::formats {

// Reserves room for `size` bytes. A buffer of several megabytes asks for huge pages before its first touch: filling
// a fresh buffer of a sample bank otherwise takes one page fault per 4 KiB, which costs more than copying the bytes.
// The bytes and the capacity are those of a plain reserve either way.
void reserveLargeBuffer(ByteVector& bytes, std::size_t size);

} // namespace brovane::formats
