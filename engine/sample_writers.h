#pragma once
// Storing mixed float samples into device buffers. Every value is limited to -1..1 first; a value that is not a
// finite number is stored as 0, since converting NaN or infinity to an integer is undefined.
//
// The shared-endpoint writer truncates toward zero; the ASIO writer rounds to the nearest integer, halves away
// from zero.

#include "platform/audio.h"

#include <cstdint>

namespace brovane::engine {

// ASIO sample type codes this engine writes.
enum AsioSampleType : std::int32_t {
    kAsioInt16Lsb = 16,
    kAsioInt24Lsb = 17,
    kAsioInt32Lsb = 18,
    kAsioFloat32Lsb = 19,
    kAsioFloat64Lsb = 20,
    kAsioInt32Lsb16 = 24,
    kAsioInt32Lsb18 = 25,
    kAsioInt32Lsb20 = 26,
    kAsioInt32Lsb24 = 27,
};

bool isSupportedAsioSampleType(std::int32_t type);
// Bytes of one sample of a supported type, else 0.
int asioSampleBytes(std::int32_t type);

// Writes frames [0, frames) of the chunk into an interleaved buffer of `channels` channels at frame `offset`:
// channel 0 gets left, channel 1 right, further channels 0; in silent mode every value is 0.
void writeEndpointSamples(void* buffer, platform::AudioSampleFormat format, int channels, std::int32_t offset,
                          const float* left, const float* right, std::int32_t frames, bool silent);

// Writes one channel's chunk into an ASIO half-buffer at element `offset`.
void writeAsioSamples(void* halfBuffer, std::int32_t offset, std::int32_t sampleType, const float* source,
                      std::int32_t frames, bool silent);

} // namespace brovane::engine
