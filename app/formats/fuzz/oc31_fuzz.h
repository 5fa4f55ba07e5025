// Fuzz case of the OC31 codec, shared by the libFuzzer entry and the test that replays the seeds.
#pragma once

#include "app/formats/korg_format_exception.h"
#include "app/formats/oc31.h"

#include <cstddef>
#include <cstdint>

namespace brovane::formats {

// True when the bytes either decode to bytes that encode and decode back to themselves, or are refused with the
// format error; and when the bytes themselves encode to a block that decodes back to them.
inline bool oc31FuzzCase(const std::uint8_t* data, std::size_t size)
{
    const ByteView input(data, size);
    try {
        const ByteVector decoded = decodeOc31(input);
        if (decoded.size() <= (1u << 20) && decodeOc31(encodeOc31(decoded)) != decoded) {
            return false;
        }
    }
    catch (const KorgFormatException&) {
    }
    const ByteVector block = encodeOc31(input);
    const ByteVector back = decodeOc31(block);
    return bytesEqual(back, input);
}

} // namespace brovane::formats
