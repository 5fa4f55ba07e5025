#pragma once
// The head of a plain RIFF/WAVE file as every writer of the program puts it: "RIFF", "WAVE", a 16-byte "fmt " chunk
// and the "data" chunk's tag and size, 44 bytes in all; the samples follow it.

#include "app/formats/bytes.h"

#include <cstddef>
#include <cstdint>

namespace brovane::formats {

enum class WavSampleKind : std::uint16_t {
    integer = 1,   // little-endian signed PCM (unsigned for 8 bits)
    ieeeFloat = 3, // 32-bit IEEE floats
};

struct WavFormat {
    std::uint32_t sampleRate = 44100;
    std::uint16_t channels = 2;
    std::uint16_t bitsPerSample = 16;
    WavSampleKind kind = WavSampleKind::integer;
};

inline constexpr std::size_t kWavHeaderBytes = 44;
// The RIFF size counts the data and 36 bytes of header in 32 bits.
inline constexpr std::uint64_t kWavDataLimit = 0xFFFFFFFFull - 36;

// The 44 header bytes for `dataBytes` bytes of samples. Throws std::length_error past kWavDataLimit, or where the
// byte rate or the block size would not fit their fields: a header that counted wrong would be a broken file.
ByteVector wavHeader(const WavFormat& format, std::uint64_t dataBytes);

} // namespace brovane::formats
