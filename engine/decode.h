#pragma once
// Decoding an audio file into one block of interleaved float samples, or into one error text for the user.

#include <cstdint>
#include <filesystem>
#include <string>

namespace brovane::engine {

struct DecodeResult {
    float* samples = nullptr; // from the C heap (malloc/realloc); the caller frees it
    std::int64_t count = 0;   // samples stored, frames x channels
    std::int64_t capacity = 0;
    std::int32_t sampleRate = 0;
    std::int32_t channels = 0;
    bool isFloat = false;
    std::int32_t bitsPerSample = 0;
    std::u16string error; // empty while decoding goes well; the first error ends decoding
};

inline constexpr std::int64_t kMaxDecodedSamples = 1073741824; // 2^30
inline constexpr std::int64_t kFirstDecodeCapacity = 1048576;  // 2^20

// Decodes the whole file into `result`. On an error the samples decoded so far stay in result.samples for the
// caller to free.
void decodeAudioFile(const std::filesystem::path& path, DecodeResult& result);

// The capacity that holds `needed` samples: the larger of twice `capacity` and 2^20, doubled until it holds them,
// at most 2^30.
std::int64_t grownDecodeCapacity(std::int64_t capacity, std::int64_t needed);

} // namespace brovane::engine
