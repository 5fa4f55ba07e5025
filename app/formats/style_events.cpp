#include "app/formats/style_events.h"

#include "app/formats/korg_format_exception.h"

#include <fmt/format.h>

#include <stdexcept>
#include <string>

namespace brovane::formats {
namespace {

// Operand count of each event kind; 0 for a kind that does not exist.
int operandCount(int kind)
{
    switch (kind) {
    case 0:
    case 1:
    case 3:
    case 6:
    case 12:
    case 13:
        return 2;
    case 5:
        return 1;
    default:
        return 0;
    }
}

// `at` is the offset in the event stream of the event that failed, or where the stream stopped.
[[noreturn]] void fail(const std::string& message, std::size_t at)
{
    throw KorgFormatException(message, {"pattern event stream", at, {}});
}

[[noreturn]] void endsElsewhere(std::int64_t tick, std::int64_t length, std::size_t at)
{
    fail("Pattern ends at " + std::to_string(tick) + ", declared " + std::to_string(length), at);
}

// How many events the stream holds, counted without checking them, so the list is allocated once.
std::size_t countEvents(ByteView bytes)
{
    std::size_t count = 0;
    std::size_t pos = 0;
    const std::size_t size = bytes.size();
    while (pos < size) {
        const std::uint8_t b = bytes[pos];
        if (b & 0x80) {
            ++pos;
            continue;
        }
        ++count;
        if (b == kStyleKindMeta) {
            if (size - pos < 4)
                break;
            pos += 4 + std::size_t{readBe16(bytes.data() + pos + 2)};
            continue;
        }
        pos += 1 + ((b & 0x40) ? 1 : 0) + static_cast<std::size_t>(operandCount(b & 0x3F));
    }
    return count;
}

} // namespace

PatternData parseStyleEventStream(std::int64_t declaredLength, ByteView bytes)
{
    PatternData out;
    out.length = declaredLength;
    out.events.reserve(countEvents(bytes));
    std::int64_t tick = 0;
    std::size_t pos = 0;
    const std::size_t size = bytes.size();
    while (pos < size) {
        const std::uint8_t b = bytes[pos];
        if (b & 0x80) {
            // Ticks never go back, so a stream that passes its length can no longer end there; stopping here also
            // keeps a run of delta bytes from growing the tick without bound.
            std::int64_t delta = 0;
            while (pos < size && (bytes[pos] & 0x80)) {
                delta = (delta << 7) | (bytes[pos] & 0x7F);
                ++pos;
                if (delta > (std::int64_t{1} << 40) || tick + delta > declaredLength)
                    endsElsewhere(tick + delta, declaredLength, pos);
            }
            tick += delta;
            continue;
        }
        const std::size_t start = pos;
        if (b == kStyleKindMeta) {
            if (size - pos < 4)
                fail("Meta event truncated", start);
            const std::size_t length = readBe16(bytes.data() + pos + 2);
            if (size - pos - 4 < length)
                fail("Meta event overrun", start);
            PatternEvent& e = out.events.emplace_back();
            e.tick = tick;
            e.kind = kStyleKindMeta;
            e.metaType = bytes[pos + 1];
            e.data.assign(bytes.subspan(pos + 4, length));
            pos += 4 + length;
            if (e.metaType == kStyleMetaEndOfTrack) {
                if (tick != declaredLength)
                    endsElsewhere(tick, declaredLength, start);
                if (pos != size)
                    fail("Pattern without end marker", pos); // bytes after the end: the stream does not end with it
                return out;
            }
            continue;
        }
        const bool prefixed = (b & 0x40) != 0;
        const int kind = b & 0x3F;
        const int operands = operandCount(kind);
        if (operands == 0)
            fail(fmt::format("Unknown event 0x{:02x} at {}", b, start), start);
        const std::size_t need = 1 + (prefixed ? 1 : 0) + static_cast<std::size_t>(operands);
        if (size - pos < need)
            fail("Event truncated at " + std::to_string(start), start);
        ++pos;
        const ByteView operandBytes = bytes.subspan(pos + (prefixed ? 1 : 0), static_cast<std::size_t>(operands));
        if (!prefixed) {
            const bool lastMarked = (operandBytes.back() & 0x80) != 0;
            const bool firstClear = operands == 1 || (operandBytes.front() & 0x80) == 0;
            if (!lastMarked || !firstClear)
                fail("Event operands malformed at " + std::to_string(start), start);
        }
        PatternEvent& e = out.events.emplace_back();
        e.tick = tick;
        e.kind = kind;
        if (prefixed)
            e.prefix = bytes[pos++];
        e.data.assign(operandBytes);
        pos += static_cast<std::size_t>(operands);
    }
    fail("Pattern without end marker", size);
}

ByteVector encodePatternEvents(const PatternData& pattern)
{
    ByteVector out;
    std::int64_t previous = 0;
    for (const PatternEvent& e : pattern.events) {
        std::int64_t delta = e.tick - previous;
        if (delta < 0)
            throw std::logic_error("Events out of order");
        previous = e.tick;
        if (delta > 0) {
            std::uint8_t groups[10];
            int n = 0;
            for (; delta > 0; delta >>= 7)
                groups[n++] = static_cast<std::uint8_t>(0x80 | (delta & 0x7F));
            while (n > 0)
                out.push_back(groups[--n]);
        }
        if (e.kind == kStyleKindMeta) {
            if (e.data.size() > 0xFFFF)
                throw std::length_error("Meta event data too long");
            out.push_back(kStyleKindMeta);
            out.push_back(static_cast<std::uint8_t>(e.metaType));
            appendBe16(out, static_cast<std::uint16_t>(e.data.size()));
        }
        else if (e.prefix) {
            out.push_back(static_cast<std::uint8_t>(e.kind + 0x40));
            out.push_back(*e.prefix);
        }
        else {
            out.push_back(static_cast<std::uint8_t>(e.kind));
        }
        appendBytes(out, e.data);
    }
    return out;
}

} // namespace brovane::formats
