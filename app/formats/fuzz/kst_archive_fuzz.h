// One fuzz case of the KST archive reader, shared by the libFuzzer entry and the test that replays the seeds.
#pragma once

#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_archive.h"
#include "app/formats/kst_style.h"

#include <cstddef>
#include <cstdint>

namespace brovane::formats {

// True when the bytes either read as an archive that writes back to the same bytes, or are refused with the format
// error; reading them as a style never throws.
inline bool kstArchiveFuzzCase(const std::uint8_t* data, std::size_t size)
{
    const SharedBytes bytes = SharedBytes::copyOf(ByteView(data, size));
    (void)readKstStyle("x.stg", bytes);
    try {
        return parseKstArchive(bytes).encode() == bytes.toVector();
    }
    catch (const KorgFormatException&) {
        return true;
    }
}

} // namespace brovane::formats
