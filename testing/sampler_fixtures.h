// Byte builders for the sampler's audio readers: WAV and AIFF files chunk by chunk, and NCW files from the values
// their sub-blocks store.
#pragma once

#include "app/formats/bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brovane::testing {

using formats::ByteVector;

// "id" + little-endian size + body (+ a pad byte when odd). `declaredSize` overrides the size field.
ByteVector wavChunk(const std::string& id, const ByteVector& body, std::int64_t declaredSize = -1);
ByteVector fmtChunk(int formatTag, int channels, int sampleRate, int bitsPerSample, int blockAlign);
// magic ("RIFF", "RF64", "BW64") + size + "WAVE" + the chunks.
ByteVector wavFile(const std::vector<ByteVector>& chunks, const std::string& magic = "RIFF");
ByteVector le16Bytes(const std::vector<int>& values);
void appendLe16(ByteVector& out, std::uint32_t v);
void appendLe32(ByteVector& out, std::uint32_t v);

// Big-endian chunks of an AIFF or AIFC form.
ByteVector aiffChunk(const std::string& id, const ByteVector& body, std::int64_t declaredSize = -1);
// COMM with the rate as an 80-bit float; the compression type only when not empty (AIFC).
ByteVector commChunk(int channels, int bitsPerSample, double sampleRate, const std::string& compression = {});
// COMM with the raw exponent and mantissa of the rate.
ByteVector commChunkRaw(int channels, int bitsPerSample, std::uint16_t exponent, std::uint64_t mantissa);
ByteVector ssndChunk(const ByteVector& soundData);
ByteVector aiffFile(const std::vector<ByteVector>& chunks, const std::string& formType = "AIFF");

enum class NcwCoding { Delta, Absolute };

struct NcwSpec {
    int channels = 1;
    int bitsPerSample = 16;
    std::uint32_t sampleRate = 44100;
    std::uint32_t version = 0x130;
    NcwCoding coding = NcwCoding::Delta;
    int width = 0;         // bits of the packed values; 0 picks the smallest that holds them
    bool midSide = false;  // flag only: the caller passes mid and side as the two channels
    bool isFloat = false;  // values are the bit patterns of floats
    bool tableEnd = false; // one more table entry that ends the last block
    std::int64_t frameCountOverride = -1;
};

// Values stored per channel (frames each); every channel must have the same length.
ByteVector encodeNcw(const std::vector<std::vector<std::int32_t>>& channels, const NcwSpec& spec);
std::int32_t floatBits(float value);

} // namespace brovane::testing
