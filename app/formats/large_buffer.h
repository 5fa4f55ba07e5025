// Buffers of whole bank files, filled straight after they are allocated.
#pragma once

#include "app/formats/bytes.h"

#include <cstddef>
#include <memory>

namespace brovane::formats {

// Reserves room for `size` bytes. A buffer of several megabytes asks for huge pages before its first touch: filling
// a fresh buffer of a sample bank otherwise takes one page fault per 4 KiB, which costs more than copying the bytes.
// The bytes and the capacity are those of a plain reserve either way.
void reserveLargeBuffer(ByteVector& bytes, std::size_t size);

// Storage for a whole file of `size` bytes, at least that long, for the caller to fill its first `size` bytes (bytes
// past them are left over from an earlier file and never read). A fresh buffer is a page fault per 4 KiB on its first
// fill, which costs several times the read from the page cache; a set's banks are read again and again while sets are
// compared and reopened. So when the last holder of a buffer of 64 KiB to 8 MiB lets it go, it is kept for a later
// file of about its size, at most 16 MiB of them in all (the oldest go first). Any thread may ask and let go.
std::shared_ptr<ByteVector> fileBuffer(std::size_t size);

} // namespace brovane::formats
