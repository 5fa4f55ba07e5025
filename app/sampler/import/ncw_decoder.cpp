#include "app/sampler/import/ncw_decoder.h"

#include "app/formats/bytes.h"
#include "app/formats/korg_format_exception.h"
#include "app/shell/translate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace brovane::sampler {

using formats::ByteView;

namespace {

constexpr std::uint32_t fileMagic = 0xD69EA801u;
constexpr std::uint32_t blockMagic = 0x3E9A0C16u;
// Serves both as the smallest acceptable file size and as the lowest offset at which the block
// table may begin.
constexpr std::uint64_t headerBytes = 120;
constexpr std::uint64_t smallestSubBlock = 80; // 16 bytes of header and 64 bytes of 1-bit values

// Full scale is 32768, so 0.5 becomes 16384 while 1.0 saturates at 32767. NaN needs its own test:
// it would pass both limit comparisons as false and reach a cast whose result is undefined.
std::int16_t floatToInt16(double x)
{
    if (std::isnan(x)) {
        return 0;
    }
    const double scaled = x * 32768.0;
    if (scaled >= 32767.0) {
        return 32767;
    }
    if (scaled <= -32768.0) {
        return -32768;
    }
    return static_cast<std::int16_t>(std::round(scaled));
}

// Keeps the low bitsPerSample bits, so a mid/side sum wraps at the source width, then returns the
// top 16 of them. At 24 bits 0x123456 gives 0x1234, and a sum of 0x800000 wraps to the most
// negative value and gives -32768. The shift drops the low bits without rounding.
std::int16_t integerToInt16(std::int64_t v, int bitsPerSample)
{
    const auto low32 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
    switch (bitsPerSample) {
    case 16:
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(low32));
    case 24:
        // The shift left by 8 puts bit 23 in the sign position, the first shift back extends it,
        // and the second drops the lowest 8 bits.
        return static_cast<std::int16_t>((static_cast<std::int32_t>(low32 << 8) >> 8) >> 8);
    default:
        return static_cast<std::int16_t>(static_cast<std::int32_t>(low32) >> 16);
    }
}

// Copies the bit pattern instead of converting the number; memcpy does this without breaking the
// aliasing rules a pointer cast would.
float asFloat(std::int32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::string hex(std::uint32_t v)
{
    std::ostringstream out;
    out << std::hex << v;
    return out.str();
}

} // namespace

// Works as a bit reservoir filled from the low end: bytes enter above the bits still held and
// values leave from the bottom. 512 values of `width` bits are exactly 64 x width bytes, so the
// last value empties the reservoir and no byte beyond the payload is read.
void unpackNcwBits(ByteView bytes, std::size_t position, int width, NcwBlock& destination)
{
    std::uint64_t accumulator = 0;
    int held = 0;
    const std::uint8_t* p = bytes.data() + position;
    // The one must be 64 bits wide, since a width of 32 would be an undefined shift on a 32-bit
    // integer.
    const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
    const std::uint64_t signBit = std::uint64_t{1} << (width - 1);
    for (std::int32_t& value : destination) {
        // At most 31 bits are held before a refill step, so the accumulator never carries more
        // than 39 bits.
        while (held < width) {
            accumulator |= std::uint64_t{*p++} << held;
            held += 8;
        }
        const std::uint64_t raw = accumulator & mask;
        // Flipping the sign bit and subtracting it extends the sign. At width 4, raw 15 becomes 7
        // - 8 = -1, and raw 7 becomes 15 - 8 = 7.
        value =
            static_cast<std::int32_t>(static_cast<std::int64_t>(raw ^ signBit) - static_cast<std::int64_t>(signBit));
        accumulator >>= width;
        held -= width;
    }
}

NcwAudio decodeNcw(ByteView bytes)
{
    const std::uint64_t length = bytes.size();
    if (length < headerBytes) {
        throw NcwException("kokë e prerë (" + std::to_string(length) + " bajt)");
    }
    const std::uint8_t* b = bytes.data();
    if (formats::readLe32(b) != fileMagic) {
        throw NcwException("nuk është NCW (magic i gabuar)");
    }
    const std::uint32_t version = formats::readLe32(b + 4);
    if (version != 0x130 && version != 0x131) {
        throw NcwException("version i panjohur 0x" + hex(version));
    }
    const int channels = formats::readLe16(b + 8);
    const int bitsPerSample = formats::readLe16(b + 10);
    const std::uint32_t sampleRate = formats::readLe32(b + 12);
    // The 32-bit header fields are widened to 64 bits so that the sums and products below can't
    // wrap.
    const std::uint64_t frameCount = formats::readLe32(b + 16);
    const std::uint64_t tableOffset = formats::readLe32(b + 20);
    const std::uint64_t dataOffset = formats::readLe32(b + 24);
    if (channels != 1 && channels != 2) {
        throw NcwException(std::to_string(channels) + " kanale nuk mbështeten");
    }
    if (bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32) {
        throw NcwException(std::to_string(bitsPerSample) + " bit nuk mbështeten");
    }
    // The order of the tests counts: dataOffset is known to be no less than tableOffset before the
    // unsigned subtraction. The gap between them is the table, which must hold whole 4-byte
    // entries.
    if (tableOffset < headerBytes || dataOffset < tableOffset || dataOffset > length ||
        (dataOffset - tableOffset) % 4 != 0) {
        throw NcwException("zhvendosje të pavlefshme në kokë");
    }
    // Rounds up, so 513 frames need 2 blocks.
    const std::uint64_t blockCount = (frameCount + ncwBlockFrames - 1) / ncwBlockFrames;
    const std::uint64_t dataBytes = length - dataOffset;
    // Ties the claimed frame count to the bytes present before any output is allocated from it.
    // 1000 stereo frames, for example, need at least 2 x 2 x 80 = 320 bytes of data.
    if (blockCount * static_cast<std::uint64_t>(channels) * smallestSubBlock > dataBytes) {
        throw NcwException("numri i kampionëve (" + std::to_string(frameCount) + ") tejkalon të dhënat e skedarit");
    }
    const std::uint64_t tableEntries = (dataOffset - tableOffset) / 4;
    // The table may close with one extra entry marking the end of the last block, or leave it out.
    if (tableEntries != blockCount && tableEntries != blockCount + 1) {
        throw NcwException("tabela ka " + std::to_string(tableEntries) + " hyrje për " + std::to_string(blockCount) +
                           " blloqe");
    }

    NcwAudio out;
    out.sampleRate = static_cast<int>(sampleRate);
    out.bitDepth = bitsPerSample;
    // Must come before entry(0), because with no blocks the table may have no entries at all. The
    // result still has its channels, each empty.
    if (blockCount == 0) {
        out.channels.assign(static_cast<std::size_t>(channels), {});
        return out;
    }
    // Entries are offsets from dataOffset, not from the start of the file.
    const auto entry = [&](std::uint64_t j) -> std::uint64_t { return formats::readLe32(b + tableOffset + 4 * j); };
    if (entry(0) != 0) {
        throw NcwException("hyrja e parë e tabelës nuk është 0");
    }
    out.frameCount = static_cast<std::int64_t>(frameCount);
    out.channels.assign(static_cast<std::size_t>(channels), std::vector<std::int16_t>(frameCount));

    // Scratch space reused by every block; with mono only the first array is filled.
    std::array<NcwBlock, 2> work{};
    // Empty until the first block has set whether the file is float or integer.
    std::optional<bool> previousFloat;
    for (std::uint64_t j = 0; j < blockCount; ++j) {
        const std::string where = "blloku " + std::to_string(j);
        const std::uint64_t start = entry(j);
        // Without a closing entry the last block runs to the end of the file.
        const std::uint64_t end = j + 1 < tableEntries ? entry(j + 1) : dataBytes;
        if (end > dataBytes || end < start || end - start < static_cast<std::uint64_t>(channels) * smallestSubBlock) {
            throw NcwException(where + " del jashtë skedarit");
        }
        const std::uint64_t limit = dataOffset + end;
        std::uint64_t p = dataOffset + start;
        int flags = 0;
        for (int k = 0; k < channels; ++k) {
            // The size test above assumes the narrowest sub-blocks, so a wider first channel can
            // still use up the room the second one needs.
            if (p + 16 > limit) {
                throw NcwException(where + ": kokë nën-blloku e prerë");
            }
            if (formats::readLe32(b + p) != blockMagic) {
                throw NcwException(where + ": magic i gabuar i nën-bllokut");
            }
            const auto base = static_cast<std::int32_t>(formats::readLe32(b + p + 4));
            // The sign selects the coding: positive means deltas, negative means absolute values,
            // and the magnitude is the bit width in both cases.
            const auto width = static_cast<std::int16_t>(formats::readLe16(b + p + 8));
            const int blockFlags = formats::readLe16(b + p + 10);
            if (blockFlags > 3) {
                throw NcwException(where + ": flamuj të panjohur " + std::to_string(blockFlags));
            }
            // The conversion below applies one set of flags to the whole block, so the channels
            // must agree.
            if (k > 0 && blockFlags != flags) {
                throw NcwException(where + ": flamuj të ndryshëm mes kanaleve");
            }
            flags = blockFlags;
            if (width == 0) {
                throw NcwException(where + ": mënyra raw (Bits = 0) nuk është e përcaktuar");
            }
            const int magnitude = std::abs(int{width});
            if (magnitude > 32) {
                throw NcwException(where + ": gjerësi e pavlefshme " + std::to_string(width));
            }
            // 512 values of `magnitude` bits are magnitude x 64 bytes: 12 bits take 768.
            const std::uint64_t payload = static_cast<std::uint64_t>(magnitude) * 64;
            if (p + 16 + payload > limit) {
                throw NcwException(where + ": të dhëna të prera");
            }
            NcwBlock& block = work[static_cast<std::size_t>(k)];
            unpackNcwBits(bytes, static_cast<std::size_t>(p + 16), magnitude, block);
            // Each slot receives the running value before its own delta is added, so base is the
            // first sample: base 100 with deltas 5, -3, 2 gives 100, 105, 102. The sum is unsigned
            // so that wrapping is well defined. For absolute values base is not used.
            if (width > 0) {
                auto acc = static_cast<std::uint32_t>(base);
                for (std::int32_t& value : block) {
                    const auto delta = static_cast<std::uint32_t>(value);
                    value = static_cast<std::int32_t>(acc);
                    acc += delta;
                }
            }
            p += 16 + payload;
        }
        const bool isFloat = (flags & 2) != 0;
        const bool midSide = (flags & 1) != 0;
        if (previousFloat && *previousFloat != isFloat) {
            throw NcwException("blloqe float dhe jo-float të përziera");
        }
        previousFloat = isFloat;
        if (isFloat && bitsPerSample != 32) {
            throw NcwException("float me " + std::to_string(bitsPerSample) + " bit");
        }
        if (midSide && channels != 2) {
            throw NcwException("mid/side kërkon 2 kanale");
        }
        const std::uint64_t first = j * ncwBlockFrames;
        // The last block also unpacks 512 values, but only the frames that remain are written: of
        // 513 frames, the second block supplies 1.
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(ncwBlockFrames, frameCount - first));
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t frame = static_cast<std::size_t>(first) + i;
            if (isFloat) {
                if (midSide) {
                    // Channel 0 is mid + side and channel 1 is mid - side, with no halving.
                    // Limiting to 16 bits happens after the sum.
                    const double mid = asFloat(work[0][i]);
                    const double side = asFloat(work[1][i]);
                    out.channels[0][frame] = floatToInt16(mid + side);
                    out.channels[1][frame] = floatToInt16(mid - side);
                }
                else {
                    for (int k = 0; k < channels; ++k) {
                        out.channels[static_cast<std::size_t>(k)][frame] =
                            floatToInt16(asFloat(work[static_cast<std::size_t>(k)][i]));
                    }
                }
            }
            else if (midSide) {
                // 64 bits hold the sum or difference of any two 32-bit values; integerToInt16 then
                // does the wrapping.
                const std::int64_t mid = work[0][i];
                const std::int64_t side = work[1][i];
                out.channels[0][frame] = integerToInt16(mid + side, bitsPerSample);
                out.channels[1][frame] = integerToInt16(mid - side, bitsPerSample);
            }
            else {
                for (int k = 0; k < channels; ++k) {
                    out.channels[static_cast<std::size_t>(k)][frame] =
                        integerToInt16(work[static_cast<std::size_t>(k)][i], bitsPerSample);
                }
            }
        }
    }
    return out;
}

NcwAudio decodeNcwChecked(ByteView bytes)
{
    try {
        return decodeNcw(bytes);
    }
    catch (const NcwException&) {
        throw;
    }
    catch (const std::out_of_range& error) {
        throw NcwException(std::string("skedar i dëmtuar (") + error.what() + ")");
    }
}

DecodedSample decodeNcwMono(ByteView bytes)
{
    NcwAudio audio;
    try {
        audio = decodeNcwChecked(bytes);
    }
    catch (const NcwException& error) {
        // Uses message() because what() would put the class name into the text shown to the user.
        throw formats::KorgFormatException(shell::translate("NCW nuk u lexua: {e}", {{"e", error.message()}}));
    }
    DecodedSample out;
    const std::size_t frames = static_cast<std::size_t>(audio.frameCount);
    out.samples.resize(frames);
    const auto channels = static_cast<double>(audio.channels.size());
    for (std::size_t j = 0; j < frames; ++j) {
        std::int64_t sum = 0;
        for (const auto& channel : audio.channels) {
            sum += channel[j];
        }
        // Halves round away from zero: 3 and 4 give 4, -3 and -4 give -4. A mean of 16-bit values
        // stays within 16 bits, so the cast needs no clamp, and a successful decode has one or two
        // channels, so the divisor isn't zero.
        out.samples[j] = static_cast<std::int16_t>(std::round(static_cast<double>(sum) / channels));
    }
    out.sampleRate = audio.sampleRate;
    out.bitDepth = audio.bitDepth;
    return out;
}

} // namespace brovane::sampler
