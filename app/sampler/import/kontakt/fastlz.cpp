/*
 * Unpacks a FastLZ block of level 1 or 2 into a new byte vector in one forward pass. Each control
 * byte starts either a run of literal bytes or a copy of bytes already written, so the output is
 * also the dictionary. Truncated input, a reference before the start or output past the size limit
 * throws KorgFormatException.
 */
#include "app/sampler/import/kontakt/fastlz.h"

#include "app/formats/korg_format_exception.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace brovane::sampler {

using formats::KorgFormatException;

namespace {

// A long level-2 distance counts from the end of the 13-bit range.
constexpr std::size_t longDistanceBase = 8191;

} // namespace

formats::ByteVector decodeFastLz(formats::ByteView input, std::int64_t expectedSize)
{
    if (expectedSize < 0) {
        throw KorgFormatException("FastLZ: madhësi dalje negative");
    }
    if (input.empty()) {
        return {};
    }
    const int level = (input[0] >> 5) + 1;
    if (level > 2) {
        throw KorgFormatException("FastLZ: nivel i panjohur " + std::to_string(level));
    }
    // An input byte yields at most 255 output bytes, so a huge stated size cannot allocate more
    // than the input could fill.
    const std::uint64_t limit =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(expectedSize), std::uint64_t{255} * input.size());
    formats::ByteVector output(static_cast<std::size_t>(limit));
    std::size_t out = 0;
    std::size_t in = 1;
    // The top three bits of the first byte hold the level; masked off, they leave a value below
    // 32, so the block opens with literals.
    std::size_t control = input[0] & 31u;
    const auto next = [&](const char* missing) -> std::size_t {
        if (in >= input.size()) {
            throw KorgFormatException(std::string("FastLZ: hyrje e prerë (") + missing + ")");
        }
        return input[in++];
    };
    for (;;) {
        if (control < 32) {
            const std::size_t count = control + 1;
            if (input.size() - in < count) {
                throw KorgFormatException("FastLZ: hyrje e prerë (literal)");
            }
            if (output.size() - out < count) {
                throw KorgFormatException("FastLZ: dalja tejkalon madhësinë");
            }
            std::memcpy(output.data() + out, input.data() + in, count);
            in += count;
            out += count;
        }
        else {
            std::size_t length = (control >> 5) - 1;
            if ((control >> 5) == 7) {
                if (level == 1) {
                    length += next("gjatësia");
                }
                else {
                    // Level 2 adds length bytes until one is not 255: 255 then 10 gives 6 + 265,
                    // and 274 bytes with the 3 added below.
                    std::size_t byte = 255;
                    while (byte == 255) {
                        byte = next("gjatësia");
                        length += byte;
                    }
                }
            }
            const std::size_t low = next("distanca");
            std::size_t distance = ((control & 31u) << 8) | low;
            if (level == 2 && (control & 31u) == 31 && low == 255) {
                // Read in its own statement because C++ does not fix the order in which operands
                // of + are evaluated.
                const std::size_t high = next("distanca e gjatë");
                distance = (high << 8) + next("distanca e gjatë") + longDistanceBase;
            }
            if (distance + 1 > out) {
                throw KorgFormatException("FastLZ: referencë para fillimit të daljes");
            }
            // Distance 0 means the last byte written. Control 0x41 with low byte 2 copies 4 bytes
            // from 259 back.
            const std::size_t source = out - distance - 1;
            const std::size_t count = length + 3;
            if (output.size() - out < count) {
                throw KorgFormatException("FastLZ: dalja tejkalon madhësinë");
            }
            // Source and target overlap here, where memcpy is undefined; going byte by byte
            // repeats the pattern, so distance 0 fills a run with one value.
            if (distance + 1 < count) {
                for (std::size_t i = 0; i < count; ++i) {
                    output[out + i] = output[source + i];
                }
            }
            else {
                std::memcpy(output.data() + out, output.data() + source, count);
            }
            out += count;
        }
        // Input may end only between instructions.
        if (in >= input.size()) {
            break;
        }
        control = input[in++];
    }
    // Trims to the bytes produced, which may be fewer than expectedSize.
    output.resize(out);
    return output;
}

} // namespace brovane::sampler
