// The event streams of style patterns and chord-variation meta tracks.
//
// A stream is a list of items with a running tick from 0: delta times (bytes with bit 7 set, 7 bits each, most
// significant first), meta events (0x09, type, BE u16 length, data), events (a kind byte with bit 7 clear and its
// operands) and prefixed events (kind + 0x40, one prefix byte kept as read, then the operands). A valid stream ends
// with the end-of-track meta event at the declared length.
#pragma once

#include "app/formats/bytes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace brovane::formats {

inline constexpr int kStyleKindNoteOff = 0;
inline constexpr int kStyleKindNoteOn = 1;
inline constexpr int kStyleKindControl = 3;
inline constexpr int kStyleKindMeta = 9;
inline constexpr int kStyleMetaEndOfTrack = 0x2F;
inline constexpr int kStyleMetaSequenceCommand = 0x7E;

struct PatternEvent {
    std::int64_t tick = 0;
    int kind = 0;
    ByteVector data; // operand bytes with their 0x80 marks, or the meta data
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
