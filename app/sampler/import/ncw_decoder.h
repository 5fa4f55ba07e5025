// The compressed wave format of a well-known sampler's libraries: blocks of 512 frames per channel, each channel's
// sub-block delta- or absolute-coded at a fixed bit width, optionally mid/side and optionally float.
#pragma once

#include "app/formats/bytes.h"
#include "app/sampler/import/decoded_sample.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace brovane::sampler {

class NcwException : public std::runtime_error {
  public:
    explicit NcwException(const std::string& message)
        : std::runtime_error("NcwException: " + message), m_message(message)
    {
    }
    const std::string& message() const noexcept { return m_message; }

  private:
    std::string m_message;
};

struct NcwAudio {
    int sampleRate = 0;
    int bitDepth = 0;
    std::int64_t frameCount = 0;
    std::vector<std::vector<std::int16_t>> channels;
};

inline constexpr std::size_t ncwBlockFrames = 512;
using NcwBlock = std::array<std::int32_t, ncwBlockFrames>;

// A pure function of the bytes; NcwException for every fault, nothing returned partially.
NcwAudio decodeNcw(formats::ByteView bytes);
// 512 little-endian packed values of `width` (1..32) bits from `position`, sign-extended. The caller proves the
// width x 64 bytes are there.
void unpackNcwBits(formats::ByteView bytes, std::size_t position, int width, NcwBlock& destination);

// decodeNcw with a stray range or argument error turned into NcwException "skedar i dëmtuar (...)".
NcwAudio decodeNcwChecked(formats::ByteView bytes);
// One channel (the frames' rounded mean); formats::KorgFormatException "NCW nuk u lexua: " + the decoder's message.
DecodedSample decodeNcwMono(formats::ByteView bytes);

} // namespace brovane::sampler
