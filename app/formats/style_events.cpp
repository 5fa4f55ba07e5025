/*
 * Turns event streams into lists of events with absolute ticks and back again. Parsing sizes the
 * list with an unchecked count, then lets the full walk validate the stream and hand each event to
 * a sink that appends it. Encoding works out the deltas again from the ticks. The functions in
 * detail raise the errors that the walk reports.
 */
#include "app/formats/style_events.h"

#include "app/formats/korg_format_exception.h"

#include <fmt/format.h>

#include <stdexcept>
#include <string>

namespace brovane::formats {
namespace {

// How many events the stream holds, counted without checking them, so the list is allocated once.
std::size_t countEvents(ByteView bytes)
{
    std::size_t count = 0;
    std::size_t pos = 0;
    const std::size_t size = bytes.size();
    while (pos < size) {
        const std::uint8_t b = bytes[pos];
        // Delta bytes carry bit 7 and are not events.
        if (b & 0x80) {
            ++pos;
            continue;
        }
        ++count;
        if (b == kStyleKindMeta) {
            // A cut-off head only ends the count; the walk that follows reports it.
            if (size - pos < 4)
                break;
            pos += 4 + std::size_t{readBe16(bytes.data() + pos + 2)};
            continue;
        }
        // An unknown kind has no operands here and moves on by one byte, so a damaged stream gives
        // just an estimate. A prefixed 0x41 takes 1 + 1 + 2 = 4 bytes.
        pos += 1 + ((b & 0x40) ? 1 : 0) + static_cast<std::size_t>(styleEventOperandCount(b & 0x3F));
    }
    return count;
}

} // namespace

namespace detail {

void failStyleEvents(const std::string& message, std::size_t at)
{
    throw KorgFormatException(message, {"pattern event stream", at, {}});
}

void styleEventsEndElsewhere(std::int64_t tick, std::int64_t length, std::size_t at)
{
    failStyleEvents("Pattern ends at " + std::to_string(tick) + ", declared " + std::to_string(length), at);
}

void styleEventUnknown(std::uint8_t kind, std::size_t at)
{
    failStyleEvents(fmt::format("Unknown event 0x{:02x} at {}", kind, at), at);
}

} // namespace detail

void appendWalkedEvent(std::vector<PatternEvent>& events, std::int64_t tick, int kind, int metaType, int prefix,
                       ByteView data)
{
    PatternEvent& e = events.emplace_back();
    e.tick = tick;
    e.kind = kind;
    e.metaType = metaType;
    // -1 means no prefix and leaves the optional empty, while 0 is a real prefix byte that must be
    // kept.
    if (prefix >= 0)
        e.prefix = static_cast<std::uint8_t>(prefix);
    e.data.assign(data);
}

PatternData parseStyleEventStream(std::int64_t declaredLength, ByteView bytes)
{
    PatternData out;
    out.length = declaredLength;
    out.events.reserve(countEvents(bytes));
    walkStyleEventStream(declaredLength, bytes,
                         [&](std::int64_t tick, int kind, int metaType, int prefix, ByteView data) {
                             appendWalkedEvent(out.events, tick, kind, metaType, prefix, data);
                         });
    return out;
}

void checkStyleEventStream(std::int64_t declaredLength, ByteView bytes)
{
    const auto none = [](std::int64_t, int, int, int, ByteView) {};
    // The quick walk also gives up on some valid streams, so its false is no verdict: the full
    // walk decides and throws. The sink keeps nothing, so calls made before giving up need no
    // undoing.
    if (!walkStyleEventStreamQuickly(declaredLength, bytes, none))
        walkStyleEventStream(declaredLength, bytes, none);
}

ByteVector encodePatternEvents(const PatternData& pattern)
{
    // The pattern's length is not consulted, so the end marker must already be among the events.
    ByteVector out;
    std::int64_t previous = 0;
    for (const PatternEvent& e : pattern.events) {
        std::int64_t delta = e.tick - previous;
        if (delta < 0)
            throw std::logic_error("Events out of order");
        previous = e.tick;
        // Events at the same tick follow each other with no delta byte between them.
        if (delta > 0) {
            std::uint8_t groups[10];
            int n = 0;
            // Groups come out lowest first and are written in reverse. A delta of 300 gives 0xAC,
            // then 0x82, and is stored as 82 AC.
            for (; delta > 0; delta >>= 7)
                groups[n++] = static_cast<std::uint8_t>(0x80 | (delta & 0x7F));
            while (n > 0)
                out.push_back(groups[--n]);
        }
        if (e.kind == kStyleKindMeta) {
            // The length field has 16 bits; a longer size would be cut and the reader would lose
            // its place.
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
