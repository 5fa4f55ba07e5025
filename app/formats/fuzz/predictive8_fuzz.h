// Fuzz case of the 8-bit predictive codec, shared by the libFuzzer entry and the test that replays the seeds.
#pragma once

#include "app/formats/predictive8.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace brovane::formats {

// The bytes are two coefficients (u16 each), a frame limit (u16) and the codes. True when the codes decode to the
// limited count, when the encoder given the same coefficients reproduces those samples exactly, and when the
// encoder's own choice of coefficients is never (0, 0) and decodes to as many samples.
inline bool predictive8FuzzCase(const std::uint8_t* data, std::size_t size)
{
    if (size < 6) {
        return true;
    }
    const PredictorCoefficients k{static_cast<std::int16_t>(readBe16(data)),
                                  static_cast<std::int16_t>(readBe16(data + 2))};
    const std::size_t limit = readBe16(data + 4);
    const ByteView codes(data + 6, size - 6);
    const auto samples = decodePredictive8(codes, limit, k);
    if (samples.size() != std::min(codes.size(), limit)) {
        return false;
    }
    const ByteVector again = encodePredictive8(samples, k);
    if (decodePredictive8(again, again.size(), k) != samples) {
        return false;
    }
    const Predictive8Encoding own = encodePredictive8(samples);
    return own.coefficients != PredictorCoefficients{} && own.codes.size() == samples.size();
}

} // namespace brovane::formats
