/*
 * Builds the fixed 44-byte head of a WAV file in memory. The sizes are checked before anything is
 * written, then the fields are appended in file order, tags as raw characters and numbers low byte
 * first.
 */
#include "app/formats/wav_header.h"

#include <stdexcept>
#include <string_view>

namespace brovane::formats {
namespace {

void putLittle(ByteVector& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putTag(ByteVector& out, std::string_view tag)
{
    out.insert(out.end(), tag.begin(), tag.end());
}

} // namespace

ByteVector wavHeader(const WavFormat& format, std::uint64_t dataBytes)
{
    if (dataBytes > kWavDataLimit)
        throw std::length_error("WAV data above 4 GB");
    // Bits round up to whole bytes: 24-bit stereo gives 2 * 3 = 6. The 64-bit products cannot wrap
    // before the check below sees them.
    const std::uint64_t blockAlign = std::uint64_t{format.channels} * ((format.bitsPerSample + 7u) / 8u);
    const std::uint64_t byteRate = std::uint64_t{format.sampleRate} * blockAlign;
    if (blockAlign > 0xFFFF || byteRate > 0xFFFFFFFF)
        throw std::length_error("The WAV byte rate does not fit its field");
    ByteVector out;
    out.reserve(kWavHeaderBytes);
    putTag(out, "RIFF");
    // Leaves out the 8 bytes of the RIFF tag and this field: 44 - 8 = 36.
    putLittle(out, dataBytes + 36, 4);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    putLittle(out, 16, 4);
    putLittle(out, static_cast<std::uint16_t>(format.kind), 2);
    putLittle(out, format.channels, 2);
    putLittle(out, format.sampleRate, 4);
    putLittle(out, byteRate, 4);
    putLittle(out, blockAlign, 2);
    putLittle(out, format.bitsPerSample, 2);
    putTag(out, "data");
    putLittle(out, dataBytes, 4);
    return out;
}

} // namespace brovane::formats
