#include "testing/sampler_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brovane::testing {

namespace {

ByteVector chunk(const std::string& id, const ByteVector& body, std::int64_t declaredSize, bool bigEndian)
{
    ByteVector out;
    formats::appendText(out, id);
    const auto size = static_cast<std::uint32_t>(declaredSize >= 0 ? declaredSize : std::int64_t(body.size()));
    if (bigEndian) {
        formats::appendBe32(out, size);
    }
    else {
        appendLe32(out, size);
    }
    formats::appendBytes(out, body);
    if (body.size() % 2 != 0) {
        out.push_back(0);
    }
    return out;
}

ByteVector form(const std::string& magic, const std::string& type, const std::vector<ByteVector>& chunks,
                bool bigEndian)
{
    ByteVector body;
    formats::appendText(body, type);
    for (const ByteVector& c : chunks) {
        formats::appendBytes(body, c);
    }
    ByteVector out;
    formats::appendText(out, magic);
    if (bigEndian) {
        formats::appendBe32(out, static_cast<std::uint32_t>(body.size()));
    }
    else {
        appendLe32(out, static_cast<std::uint32_t>(body.size()));
    }
    formats::appendBytes(out, body);
    return out;
}

int bitsNeeded(std::int64_t v)
{
    int bits = 1;
    while (v < -(std::int64_t{1} << (bits - 1)) || v >= (std::int64_t{1} << (bits - 1))) {
        ++bits;
    }
    return bits;
}

void packBits(ByteVector& out, const std::vector<std::int32_t>& values, int width)
{
    std::uint64_t acc = 0;
    int held = 0;
    const std::uint64_t mask = width == 64 ? ~0ull : (std::uint64_t{1} << width) - 1;
    for (const std::int32_t v : values) {
        acc |= (static_cast<std::uint64_t>(static_cast<std::int64_t>(v)) & mask) << held;
        held += width;
        while (held >= 8) {
            out.push_back(static_cast<std::uint8_t>(acc));
            acc >>= 8;
            held -= 8;
        }
    }
}

} // namespace

void appendLe16(ByteVector& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void appendLe32(ByteVector& out, std::uint32_t v)
{
    appendLe16(out, v & 0xFFFF);
    appendLe16(out, v >> 16);
}

ByteVector le16Bytes(const std::vector<int>& values)
{
    ByteVector out;
    for (const int v : values) {
        appendLe16(out, static_cast<std::uint32_t>(v) & 0xFFFF);
    }
    return out;
}

ByteVector wavChunk(const std::string& id, const ByteVector& body, std::int64_t declaredSize)
{
    return chunk(id, body, declaredSize, false);
}

ByteVector fmtChunk(int formatTag, int channels, int sampleRate, int bitsPerSample, int blockAlign)
{
    ByteVector body;
    appendLe16(body, static_cast<std::uint32_t>(formatTag));
    appendLe16(body, static_cast<std::uint32_t>(channels));
    appendLe32(body, static_cast<std::uint32_t>(sampleRate));
    appendLe32(body, static_cast<std::uint32_t>(sampleRate * blockAlign));
    appendLe16(body, static_cast<std::uint32_t>(blockAlign));
    appendLe16(body, static_cast<std::uint32_t>(bitsPerSample));
    return wavChunk("fmt ", body);
}

ByteVector wavFile(const std::vector<ByteVector>& chunks, const std::string& magic)
{
    return form(magic, "WAVE", chunks, false);
}

ByteVector aiffChunk(const std::string& id, const ByteVector& body, std::int64_t declaredSize)
{
    return chunk(id, body, declaredSize, true);
}

ByteVector commChunkRaw(int channels, int bitsPerSample, std::uint16_t exponent, std::uint64_t mantissa)
{
    ByteVector body;
    formats::appendBe16(body, static_cast<std::uint16_t>(channels));
    formats::appendBe32(body, 0); // frames: not read
    formats::appendBe16(body, static_cast<std::uint16_t>(bitsPerSample));
    formats::appendBe16(body, exponent);
    formats::appendBe32(body, static_cast<std::uint32_t>(mantissa >> 32));
    formats::appendBe32(body, static_cast<std::uint32_t>(mantissa));
    return aiffChunk("COMM", body);
}

ByteVector commChunk(int channels, int bitsPerSample, double sampleRate, const std::string& compression)
{
    int exponent = 0;
    const double fraction =
        std::frexp(sampleRate, &exponent); // sampleRate = fraction x 2^exponent, fraction in [0.5, 1)
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    ByteVector out = commChunkRaw(channels, bitsPerSample, static_cast<std::uint16_t>(exponent - 1 + 16383), mantissa);
    if (compression.empty()) {
        return out;
    }
    ByteVector body(out.begin() + 8, out.end());
    formats::appendText(body, compression);
    body.push_back(0); // empty compression name, padded
    body.push_back(0);
    return aiffChunk("COMM", body);
}

ByteVector ssndChunk(const ByteVector& soundData)
{
    ByteVector body(8, 0);
    formats::appendBytes(body, soundData);
    return aiffChunk("SSND", body);
}

ByteVector aiffFile(const std::vector<ByteVector>& chunks, const std::string& formType)
{
    return form("FORM", formType, chunks, true);
}

std::int32_t floatBits(float value)
{
    std::int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

ByteVector encodeNcw(const std::vector<std::vector<std::int32_t>>& channels, const NcwSpec& spec)
{
    const std::size_t frames = channels.empty() ? 0 : channels[0].size();
    const std::size_t blockCount = (frames + 511) / 512;
    std::vector<ByteVector> blocks;
    const int flags = (spec.midSide ? 1 : 0) | (spec.isFloat ? 2 : 0);
    for (std::size_t j = 0; j < blockCount; ++j) {
        ByteVector block;
        for (const auto& channel : channels) {
            std::vector<std::int32_t> values(512, 0);
            for (std::size_t i = 0; i < 512 && j * 512 + i < frames; ++i) {
                values[i] = channel[j * 512 + i];
            }
            const std::int32_t base = values[0];
            std::vector<std::int32_t> packed(512, 0);
            if (spec.coding == NcwCoding::Delta) {
                for (std::size_t i = 0; i + 1 < 512; ++i) {
                    packed[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(values[i + 1]) -
                                                          static_cast<std::uint32_t>(values[i]));
                }
            }
            else {
                packed = values;
            }
            int width = spec.width;
            if (width == 0) {
                width = 1;
                for (const std::int32_t v : packed) {
                    width = std::max(width, bitsNeeded(v));
                }
            }
            appendLe32(block, 0x3E9A0C16u);
            appendLe32(block, static_cast<std::uint32_t>(base));
            appendLe16(block, static_cast<std::uint32_t>(spec.coding == NcwCoding::Delta ? width : -width) & 0xFFFF);
            appendLe16(block, static_cast<std::uint32_t>(flags));
            appendLe32(block, 0);
            packBits(block, packed, width);
        }
        blocks.push_back(std::move(block));
    }
    const std::size_t entries = blockCount + (spec.tableEnd ? 1 : 0);
    const std::uint32_t tableOffset = 120;
    const auto dataOffset = static_cast<std::uint32_t>(tableOffset + 4 * entries);
    ByteVector out;
    appendLe32(out, 0xD69EA801u);
    appendLe32(out, spec.version);
    appendLe16(out, static_cast<std::uint32_t>(spec.channels));
    appendLe16(out, static_cast<std::uint32_t>(spec.bitsPerSample));
    appendLe32(out, spec.sampleRate);
    appendLe32(out, static_cast<std::uint32_t>(spec.frameCountOverride >= 0 ? spec.frameCountOverride
                                                                            : static_cast<std::int64_t>(frames)));
    appendLe32(out, tableOffset);
    appendLe32(out, dataOffset);
    out.resize(tableOffset, 0);
    std::uint32_t offset = 0;
    for (std::size_t j = 0; j < entries; ++j) {
        appendLe32(out, offset);
        if (j < blocks.size()) {
            offset += static_cast<std::uint32_t>(blocks[j].size());
        }
    }
    for (const ByteVector& block : blocks) {
        formats::appendBytes(out, block);
    }
    return out;
}

} // namespace brovane::testing
