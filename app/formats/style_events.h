// The event streams of style patterns and chord-variation meta tracks.
//
// A stream is a list of items with a running tick from 0: delta times (bytes with bit 7 set, 7 bits each, most
// significant first), meta events (0x09, type, BE u16 length, data), events (a kind byte with bit 7 clear and its
// operands) and prefixed events (kind + 0x40, one prefix byte kept as read, then the operands). A valid stream ends
// with the end-of-track meta event at the declared length.
#pragma once

#include "app/formats/bytes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::formats {

inline constexpr int kStyleKindNoteOff = 0;
inline constexpr int kStyleKindNoteOn = 1;
inline constexpr int kStyleKindControl = 3;
inline constexpr int kStyleKindAfterTouch = 5; // channel pressure
inline constexpr int kStyleKindPitchBend = 6;
inline constexpr int kStyleKindMeta = 9;
inline constexpr int kStyleMetaEndOfTrack = 0x2F;
inline constexpr int kStyleMetaSequenceCommand = 0x7E;

// The bytes of one event. Operands and sequence commands are a few bytes, and a style holds thousands of events, so
// short data lives inside the object; only longer meta data takes storage of its own.
class EventBytes {
  public:
    static constexpr std::size_t kInline = 12;

    EventBytes() = default;
    EventBytes(std::initializer_list<std::uint8_t> bytes) { assign(ByteView(bytes.begin(), bytes.size())); }
    EventBytes(ByteView bytes) { assign(bytes); }                    // NOLINT(google-explicit-constructor)
    EventBytes(const ByteVector& bytes) { assign(ByteView(bytes)); } // NOLINT(google-explicit-constructor)
    EventBytes(const EventBytes& other) { assign(other.view()); }
    EventBytes(EventBytes&& other) noexcept
        : m_inline(other.m_inline), m_size(other.m_size), m_heap(std::move(other.m_heap))
    {
        other.m_size = 0;
    }
    EventBytes& operator=(const EventBytes& other)
    {
        assign(other.view());
        return *this;
    }
    EventBytes& operator=(EventBytes&& other) noexcept
    {
        if (this != &other) {
            m_inline = other.m_inline;
            m_size = other.m_size;
            m_heap = std::move(other.m_heap);
            other.m_size = 0;
        }
        return *this;
    }
    ~EventBytes() = default;

    // The bytes may be this object's own.
    void assign(ByteView bytes)
    {
        if (bytes.size() <= kInline) {
            if (!bytes.empty())
                std::memmove(m_inline.data(), bytes.data(), bytes.size());
            m_heap.reset();
        }
        else {
            auto copy = std::make_unique_for_overwrite<std::uint8_t[]>(bytes.size());
            std::memcpy(copy.get(), bytes.data(), bytes.size());
            m_heap = std::move(copy);
        }
        m_size = static_cast<std::uint32_t>(bytes.size());
    }
    void push_back(std::uint8_t b)
    {
        if (m_size < kInline) {
            m_inline[m_size++] = b;
            return;
        }
        ByteVector grown(begin(), end());
        grown.push_back(b);
        assign(grown);
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const std::uint8_t* data() const { return m_size <= kInline ? m_inline.data() : m_heap.get(); }
    std::uint8_t* data() { return m_size <= kInline ? m_inline.data() : m_heap.get(); }
    const std::uint8_t* begin() const { return data(); }
    const std::uint8_t* end() const { return data() + m_size; }
    std::uint8_t operator[](std::size_t i) const { return data()[i]; }
    std::uint8_t& operator[](std::size_t i) { return data()[i]; }
    std::uint8_t front() const { return data()[0]; }
    std::uint8_t back() const { return data()[m_size - 1]; }
    ByteView view() const { return {data(), m_size}; }
    operator ByteView() const { return view(); } // NOLINT(google-explicit-constructor)

    friend bool operator==(const EventBytes& a, const EventBytes& b)
    {
        return a.m_size == b.m_size && (a.m_size == 0 || std::memcmp(a.data(), b.data(), a.m_size) == 0);
    }
    friend bool operator==(const EventBytes& a, const ByteVector& b) { return a == EventBytes(b); }

  private:
    std::array<std::uint8_t, kInline> m_inline{};
    std::uint32_t m_size = 0;
    std::unique_ptr<std::uint8_t[]> m_heap; // the bytes when there are more than kInline
};

struct PatternEvent {
    std::int64_t tick = 0;
    int kind = 0;
    EventBytes data; // operand bytes with their 0x80 marks, or the meta data
    int metaType = -1;
    std::optional<std::uint8_t> prefix;

    bool isMeta() const { return kind == kStyleKindMeta; }
    friend bool operator==(const PatternEvent&, const PatternEvent&) = default;
};

struct PatternData {
    std::int64_t length = 0;          // ticks
    std::vector<PatternEvent> events; // tick order, ending with end of track at the length
    friend bool operator==(const PatternData&, const PatternData&) = default;
};

// The event a walk hands its sink, appended to `events` as the parse keeps it.
void appendWalkedEvent(std::vector<PatternEvent>& events, std::int64_t tick, int kind, int metaType, int prefix,
                       ByteView data);

// KorgFormatException with the reader's texts when the stream is malformed or does not end with the end marker at
// the declared length.
PatternData parseStyleEventStream(std::int64_t declaredLength, ByteView bytes);
// As parseStyleEventStream, failing the same way, without keeping the events.
void checkStyleEventStream(std::int64_t declaredLength, ByteView bytes);

// Operand count of each event kind; 0 for a kind that does not exist.
constexpr int styleEventOperandCount(int kind)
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

namespace detail {
// styleEventOperandCount of every kind a status byte can name, for readers that look it up once per event.
inline constexpr std::array<std::uint8_t, 64> kStyleEventOperands = [] {
    std::array<std::uint8_t, 64> counts{};
    for (int kind = 0; kind < 64; ++kind)
        counts[static_cast<std::size_t>(kind)] = static_cast<std::uint8_t>(styleEventOperandCount(kind));
    return counts;
}();
// `at` is the offset in the event stream of the event that failed, or where the stream stopped.
[[noreturn]] void failStyleEvents(const std::string& message, std::size_t at);
[[noreturn]] void styleEventsEndElsewhere(std::int64_t tick, std::int64_t length, std::size_t at);
[[noreturn]] void styleEventUnknown(std::uint8_t kind, std::size_t at);
} // namespace detail

// Reads a stream as parseStyleEventStream does and fails the same way, handing each event to
// `sink(tick, kind, metaType or -1, prefix or -1, data)`: a reader that keeps only some of the events (or none)
// checks the stream without building the list.
template <class Sink> void walkStyleEventStream(std::int64_t declaredLength, ByteView bytes, Sink&& sink)
{
    std::int64_t tick = 0;
    std::size_t pos = 0;
    const std::size_t size = bytes.size();
    const std::uint8_t* const data = bytes.data();
    while (pos < size) {
        std::uint8_t b = data[pos];
        if (b & 0x80) {
            // Ticks never go back, so a stream that passes its length can no longer end there; stopping here also
            // keeps a run of delta bytes from growing the tick without bound. Most deltas are one byte.
            std::int64_t delta = b & 0x7F;
            ++pos;
            if (tick + delta > declaredLength)
                detail::styleEventsEndElsewhere(tick + delta, declaredLength, pos);
            while (pos < size && (data[pos] & 0x80)) {
                delta = (delta << 7) | (data[pos] & 0x7F);
                ++pos;
                if (delta > (std::int64_t{1} << 40) || tick + delta > declaredLength)
                    detail::styleEventsEndElsewhere(tick + delta, declaredLength, pos);
            }
            tick += delta;
            if (pos == size)
                break;
            b = data[pos]; // an event: the delta ended at a byte without the mark
        }
        const std::size_t start = pos;
        if (b == kStyleKindMeta) {
            if (size - pos < 4)
                detail::failStyleEvents("Meta event truncated", start);
            const std::size_t length = readBe16(data + pos + 2);
            if (size - pos - 4 < length)
                detail::failStyleEvents("Meta event overrun", start);
            const int metaType = data[pos + 1];
            sink(tick, int{kStyleKindMeta}, metaType, -1, bytes.subspan(pos + 4, length));
            pos += 4 + length;
            if (metaType == kStyleMetaEndOfTrack) {
                if (tick != declaredLength)
                    detail::styleEventsEndElsewhere(tick, declaredLength, start);
                if (pos != size) // bytes after the end: the stream does not end with it
                    detail::failStyleEvents("Pattern without end marker", pos);
                return;
            }
            continue;
        }
        const bool prefixed = (b & 0x40) != 0;
        const int kind = b & 0x3F;
        const int operands = detail::kStyleEventOperands[static_cast<std::size_t>(kind)];
        if (operands == 0)
            detail::styleEventUnknown(b, start);
        const std::size_t need = 1 + (prefixed ? 1 : 0) + static_cast<std::size_t>(operands);
        if (size - pos < need)
            detail::failStyleEvents("Event truncated at " + std::to_string(start), start);
        const std::size_t first = pos + 1 + (prefixed ? 1 : 0);
        if (!prefixed) {
            const bool lastMarked = (data[first + static_cast<std::size_t>(operands) - 1] & 0x80) != 0;
            const bool firstClear = operands == 1 || (data[first] & 0x80) == 0;
            if (!lastMarked || !firstClear)
                detail::failStyleEvents("Event operands malformed at " + std::to_string(start), start);
        }
        sink(tick, kind, -1, prefixed ? int{data[pos + 1]} : -1,
             bytes.subspan(first, static_cast<std::size_t>(operands)));
        pos = first + static_cast<std::size_t>(operands);
    }
    detail::failStyleEvents("Pattern without end marker", size);
}

namespace detail {
// The kinds with two operands as bits, for a check of a kind byte without a table.
inline constexpr std::uint64_t kTwoOperandKinds = [] {
    std::uint64_t bits = 0;
    for (int kind = 0; kind < 64; ++kind)
        if (styleEventOperandCount(kind) == 2)
            bits |= std::uint64_t{1} << kind;
    return bits;
}();
// `kind` is below 64.
constexpr bool hasTwoOperands(std::uint8_t kind)
{
    return ((kTwoOperandKinds >> kind) & 1u) != 0;
}
} // namespace detail

// Which items a stream is mostly made of, so that the short road below tries them first: note events (a pattern) or
// sequence commands (a chord variation's meta track). Either reads every stream alike; only the cost differs.
enum class StyleStreamForms { notes, commands };

// walkStyleEventStream's short road: false, without a word, for any stream it does not read to a good end, and for
// those the full walk must then be run to give its error (or to read a form this road leaves to it); the calls of
// `sink` made before it gave up are then to be undone. True only for streams the full walk reads without a fault,
// with the very same calls of `sink`. Runs of the common items are taken with one or two comparisons each, which is
// most of the cost of opening a style.
template <StyleStreamForms Forms = StyleStreamForms::notes, class Sink>
bool walkStyleEventStreamQuickly(std::int64_t declaredLength, ByteView bytes, Sink&& sink)
{
    const std::uint8_t* const begin = bytes.data();
    const std::uint8_t* const end = begin + bytes.size();
    const std::uint8_t* p = begin;
    // The full walk stops a delta past 2^40; a delta past the length fails there too.
    const std::int64_t deltaLimit = std::min<std::int64_t>(declaredLength, std::int64_t{1} << 40);
    // Ticks never go back, so a stream whose end marker lies at its length never went past it: the tick is checked
    // against the length at the end, and only a long delta checks it on the way (the short forms add at most 16383
    // per five bytes, which cannot overflow).
    std::int64_t tick = 0;
    // 09 7E 00 04 as one little-endian word: a sequence command of four data bytes.
    constexpr std::uint32_t kSequenceCommandHead = 0x04007E09u;
    // 09 2F 00 00 as one little-endian word: the end marker.
    constexpr std::uint32_t kEndMarker = 0x00002F09u;
    // Nearly every stream ends with the end marker after a delta of one or two bytes, or none: those last bytes
    // taken at once. Whether the stream is read to a good end then hangs on the tick alone.
    const auto endsHere = [&]() __attribute__((always_inline))
    {
        const std::ptrdiff_t left = end - p;
        if (left > 6 || left < 4 || readLe32(end - 4) != kEndMarker)
            return false;
        if (left == 5) {
            if ((p[0] & 0x80) == 0)
                return false;
            tick += p[0] & 0x7F;
        }
        else if (left == 6) {
            if ((p[0] & p[1] & 0x80) == 0)
                return false;
            tick += ((p[0] & 0x7F) << 7) | (p[1] & 0x7F);
        }
        sink(tick, int{kStyleKindMeta}, int{kStyleMetaEndOfTrack}, -1, ByteView(end, std::size_t{0}));
        return true;
    };
    while (p != end) {
        if constexpr (Forms == StyleStreamForms::commands) {
            while (end - p >= 8 && readLe32(p) == kSequenceCommandHead) {
                sink(tick, int{kStyleKindMeta}, int{kStyleMetaSequenceCommand}, -1, ByteView(p + 4, 4));
                p += 8;
            }
            if (endsHere())
                return tick == declaredLength;
        }
        // A one-byte delta and a plain event of two operands (the kind's top bits clear, the first operand unmarked,
        // the second marked), such an event at the same tick, or after a two-byte delta (up to 16383 ticks).
        while (end - p >= 4) {
            const std::uint32_t w = readLe32(p);
            if ((w & 0x8080C080u) == 0x80000080u && detail::hasTwoOperands(p[1])) {
                tick += w & 0x7F;
                sink(tick, int{p[1]}, -1, -1, ByteView(p + 2, 2));
                p += 4;
            }
            else if ((w & 0x8080C0u) == 0x800000u && detail::hasTwoOperands(p[0])) {
                sink(tick, int{p[0]}, -1, -1, ByteView(p + 1, 2));
                p += 3;
            }
            else if ((w & 0x80C08080u) == 0x8080u && end - p >= 5 && (p[4] & 0x80) != 0 &&
                     detail::hasTwoOperands(p[2])) {
                tick += ((w & 0x7F) << 7) | ((w >> 8) & 0x7F);
                sink(tick, int{p[2]}, -1, -1, ByteView(p + 3, 2));
                p += 5;
            }
            else {
                break;
            }
        }
        if constexpr (Forms == StyleStreamForms::notes) {
            if (endsHere())
                return tick == declaredLength;
        }
        if (p == end)
            return false;
        const std::uint8_t b = *p;
        const std::size_t left = static_cast<std::size_t>(end - p);
        if (b == kStyleKindMeta) {
            if (left < 4)
                return false;
            const std::size_t length = readBe16(p + 2);
            if (left - 4 < length)
                return false;
            const int metaType = p[1];
            sink(tick, int{kStyleKindMeta}, metaType, -1, ByteView(p + 4, length));
            p += 4 + length;
            if (metaType == kStyleMetaEndOfTrack)
                return tick == declaredLength && p == end;
            continue;
        }
        if (b & 0x80) {
            std::int64_t delta = b & 0x7F;
            for (++p; p != end && (*p & 0x80); ++p) {
                delta = (delta << 7) | (*p & 0x7F);
                if (delta > deltaLimit)
                    return false;
            }
            tick += delta;
            // What follows is read from the top, as any item is.
            if (tick > declaredLength)
                return false;
            continue;
        }
        const int operands = detail::kStyleEventOperands[b & 0x3F];
        if (b < 0x40) {
            // Plain: the last operand carries the mark, the first of two does not.
            if (operands == 2 && left >= 3 && (p[1] & 0x80) == 0 && (p[2] & 0x80) != 0) {
                sink(tick, int{b}, -1, -1, ByteView(p + 1, 2));
                p += 3;
                continue;
            }
            if (operands == 1 && left >= 2 && (p[1] & 0x80) != 0) {
                sink(tick, int{b}, -1, -1, ByteView(p + 1, 1));
                p += 2;
                continue;
            }
            return false;
        }
        if (operands == 0 || left < 2 + static_cast<std::size_t>(operands))
            return false;
        sink(tick, b & 0x3F, -1, int{p[1]}, ByteView(p + 2, static_cast<std::size_t>(operands)));
        p += 2 + operands;
    }
    return false;
}

// The events the short road hands its sink, kept as the parse keeps them; none when it gives up. For checks that
// hold the two roads side by side.
template <StyleStreamForms Forms>
std::optional<std::vector<PatternEvent>> quickStyleEvents(std::int64_t declaredLength, ByteView bytes)
{
    std::vector<PatternEvent> events;
    if (!walkStyleEventStreamQuickly<Forms>(declaredLength, bytes,
                                            [&](std::int64_t tick, int kind, int metaType, int prefix, ByteView data) {
                                                appendWalkedEvent(events, tick, kind, metaType, prefix, data);
                                            }))
        return std::nullopt;
    return events;
}

// The stream of the events in list order; std::logic_error "Events out of order" when a tick goes back.
ByteVector encodePatternEvents(const PatternData& pattern);

} // namespace brovane::formats
