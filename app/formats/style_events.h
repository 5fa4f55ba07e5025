// The event streams of style patterns and chord-variation meta tracks.
//
// A stream is a list of items with a running tick from 0: delta times (bytes with bit 7 set, 7 bits each, most
// significant first), meta events (0x09, type, BE u16 length, data), events (a kind byte with bit 7 clear and its
// operands) and prefixed events (kind + 0x40, one prefix byte kept as read, then the operands). A valid stream ends
// with the end-of-track meta event at the declared length.
#pragma once

#include "app/formats/bytes.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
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

// KorgFormatException with the reader's texts when the stream is malformed or does not end with the end marker at
// the declared length.
PatternData parseStyleEventStream(std::int64_t declaredLength, ByteView bytes);

// The stream of the events in list order; std::logic_error "Events out of order" when a tick goes back.
ByteVector encodePatternEvents(const PatternData& pattern);

} // namespace brovane::formats
