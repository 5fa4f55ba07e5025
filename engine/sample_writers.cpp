/*
 * Turns float samples into the byte layouts that audio devices take, either interleaved frames for
 * a shared endpoint or one channel at a time for an ASIO half-buffer. Both writers pass each
 * audible sample through the same limiter, scale it by the format's positive full scale and store
 * it by element index. No state is kept between calls, so the caller's offset alone decides where
 * a chunk lands.
 */
#include "engine/sample_writers.h"

#include <cmath>
#include <cstring>

namespace brovane::engine {
namespace {

float limited(float v)
{
    // Tested before the clamp because NaN fails both comparisons and would pass through unchanged.
    if (!std::isfinite(v))
        return 0.0f;
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

void store24(unsigned char* at, std::int32_t value)
{
    // The low three bytes keep the sign in two's complement: -8388607 is stored as 01 00 80.
    const auto u = static_cast<std::uint32_t>(value);
    at[0] = static_cast<unsigned char>(u);
    at[1] = static_cast<unsigned char>(u >> 8);
    at[2] = static_cast<unsigned char>(u >> 16);
}

template <typename T> void storeAt(unsigned char* base, std::size_t index, T value)
{
    // The index counts elements of T, not bytes; memcpy lets the address be unaligned for T.
    std::memcpy(base + index * sizeof(T), &value, sizeof(T));
}

std::int32_t rounded(double v)
{
    return static_cast<std::int32_t>(std::lround(v));
}

} // namespace

bool isSupportedAsioSampleType(std::int32_t type)
{
    return asioSampleBytes(type) != 0;
}

int asioSampleBytes(std::int32_t type)
{
    switch (type) {
    case kAsioInt16Lsb:
        return 2;
    case kAsioInt24Lsb:
        return 3;
    case kAsioInt32Lsb:
    case kAsioFloat32Lsb:
    case kAsioInt32Lsb16:
    case kAsioInt32Lsb18:
    case kAsioInt32Lsb20:
    case kAsioInt32Lsb24:
        return 4;
    case kAsioFloat64Lsb:
        return 8;
    default:
        // Zero doubles as the unsupported mark that isSupportedAsioSampleType tests for.
        return 0;
    }
}

void writeEndpointSamples(void* buffer, platform::AudioSampleFormat format, int channels, std::int32_t offset,
                          const float* left, const float* right, std::int32_t frames, bool silent)
{
    auto* base = static_cast<unsigned char*>(buffer);
    for (std::int32_t j = 0; j < frames; ++j) {
        for (int c = 0; c < channels; ++c) {
            float v = 0.0f;
            // Silent mode short-circuits here, so left and right are not read.
            if (!silent && c < 2)
                v = limited(c == 0 ? left[j] : right[j]);
            // With 6 channels, offset 10, j 2 and c 1, the index is 12 * 6 + 1 = 73.
            const auto index =
                static_cast<std::size_t>(offset + j) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c);
            switch (format) {
            case platform::AudioSampleFormat::Float32:
                storeAt<float>(base, index, v);
                break;
            case platform::AudioSampleFormat::Int32:
                // The scale lies 255 below the int32 maximum, so a sample of 1.0 still fits the
                // cast.
                storeAt<std::int32_t>(base, index, static_cast<std::int32_t>(static_cast<double>(v) * 2147483392.0));
                break;
            case platform::AudioSampleFormat::Int24:
                store24(base + index * 3, static_cast<std::int32_t>(static_cast<double>(v) * 8388607.0));
                break;
            case platform::AudioSampleFormat::Int16:
                // 0.5 gives 16383.5 and is stored as 16383; the ASIO writer stores 16384.
                storeAt<std::int16_t>(base, index, static_cast<std::int16_t>(v * 32767.0f));
                break;
            }
        }
    }
}

void writeAsioSamples(void* halfBuffer, std::int32_t offset, std::int32_t sampleType, const float* source,
                      std::int32_t frames, bool silent)
{
    auto* base = static_cast<unsigned char*>(halfBuffer);
    for (std::int32_t j = 0; j < frames; ++j) {
        const double v = silent ? 0.0 : static_cast<double>(limited(source[j]));
        const auto index = static_cast<std::size_t>(offset + j);
        switch (sampleType) {
        case kAsioInt16Lsb:
            storeAt<std::int16_t>(base, index, static_cast<std::int16_t>(rounded(v * 32767.0)));
            break;
        case kAsioInt24Lsb:
            store24(base + index * 3, rounded(v * 8388607.0));
            break;
        case kAsioInt32Lsb:
            storeAt<std::int32_t>(base, index, rounded(v * 2147483392.0));
            break;
        case kAsioFloat32Lsb:
            storeAt<float>(base, index, static_cast<float>(v));
            break;
        case kAsioFloat64Lsb:
            storeAt<double>(base, index, v);
            break;
        case kAsioInt32Lsb16:
            // The value stays in the low bits of the 4-byte element, so 1.0 is stored as 32767,
            // not shifted up.
            storeAt<std::int32_t>(base, index, rounded(v * 32767.0));
            break;
        case kAsioInt32Lsb18:
            storeAt<std::int32_t>(base, index, rounded(v * 131071.0));
            break;
        case kAsioInt32Lsb20:
            storeAt<std::int32_t>(base, index, rounded(v * 524287.0));
            break;
        case kAsioInt32Lsb24:
            storeAt<std::int32_t>(base, index, rounded(v * 8388607.0));
            break;
        default:
            // Leaves the buffer untouched for an unknown type. A new type needs a case both here
            // and in asioSampleBytes.
            return;
        }
    }
}

} // namespace brovane::engine
