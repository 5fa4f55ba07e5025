// The OC31 block: the keyboard's LZ77-family code for chunk bodies.
#pragma once

#include "app/formats/bytes.h"

namespace brovane::formats {

// True when the bytes are at least 12 long (the smallest block) and begin with "OC31".
bool isOc31Block(ByteView bytes);

// The decoded bytes of a block. KorgFormatException "Not an OC31 block", "OC31 truncated", "OC31 bad reference",
// "OC31 length mismatch", "OC31 trailing data" or "OC31 checksum mismatch" unless the token stream decodes to exactly
// the declared length and the block's last byte is the XOR of the decoded bytes. Memory grows with the bytes actually
// produced, never with the declared length alone.
ByteVector decodeOc31(ByteView block);

// A block that decodeOc31 turns back into the same bytes, written only in the forms the keyboard itself writes.
// std::length_error for inputs of 4 GiB or more.
ByteVector encodeOc31(ByteView data);

} // namespace brovane::formats
