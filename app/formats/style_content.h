// The editable form of a style data payload. Every pattern, element and chord variation is an object; every byte
// the program does not interpret is kept and written back unchanged.
//
// Payload: one top chunk (0x0100, 0x0104 or 0x0105) holding the header chunk (name, track parameters, optional
// element mask), the pattern section (reference table, then the pool patterns) and one chunk per element (chord
// variations 0x0300 and raw chunks). Chord variations store their references as (type, track) pairs; the pool index
// of each reference comes from the reference table, consumed element by element, variation by variation.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/chunk_sequence.h"
#include "app/formats/style_events.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brovane::formats {

inline constexpr int kStyleElementCount = 15;
extern const std::array<const char*, kStyleElementCount> kStyleElementNames;
// The eight tracks of a style by track index (kStyleTrackCount), as the screens and reports name them.
extern const std::array<const char*, 8> kStyleTrackNames;

// Shared by the editable content and the read-only opened style, so both read a payload alike.
// The length a pattern's event chunk or a chord variation's meta chunk keeps in its attribute bytes.
inline std::int64_t styleChunkLength(const ChunkRef& chunk)
{
    return (chunk.version() << 8) | chunk.flags();
}
// KorgFormatException "Invalid chunk sequence at start..end".
[[noreturn]] void throwStyleChunksNotTiled(std::size_t start, std::size_t end);
// The chunk that begins a container chunk's body and must end inside it (the event chunk of a pattern, the meta
// chunk of a chord variation); throwStyleChunksNotTiled otherwise. Opening a style takes one per pattern and chord
// variation, so it is kept inline.
inline ChunkRef leadingStyleChunk(ByteView payload, const ChunkRef& outer)
{
    if (outer.bodySize() < 8)
        throwStyleChunksNotTiled(outer.bodyOffset(), outer.end());
    ChunkRef inner(payload, outer.bodyOffset());
    if (inner.end() > outer.end())
        throwStyleChunksNotTiled(outer.bodyOffset(), outer.end());
    return inner;
}
// The element mask a header chunk (whole, head included) keeps after its name, or none.
std::optional<std::uint16_t> styleHeaderElementMask(ByteView header);
// True when a payload with this top id and child count holds only the elements its mask names.
bool isStyleMaskLayout(std::uint16_t rootId, std::size_t childCount, std::optional<std::uint16_t> mask);

// id, first attribute byte, second attribute byte, body → BE u16 id, the attribute bytes, BE u32 length, body.
ByteVector makeStyleChunk(std::uint16_t id, std::uint8_t attr0, std::uint8_t attr1, ByteView body);
ByteVector concatBytes(const std::vector<ByteVector>& parts);

struct TrackPatternRef {
    std::uint8_t type = 0;
    std::uint8_t track = 0;
    int poolIndex = 0; // 1-based into the pool; outside 1..pool size it refers to nothing
    friend bool operator==(const TrackPatternRef&, const TrackPatternRef&) = default;
};

struct TrackPattern {
    std::uint16_t id = 0;
    std::array<std::uint8_t, 2> attr{};
    PatternData data;
    ByteVector tail;
    std::optional<ByteVector> cache; // the whole chunk as read, while unchanged

    void setEvents(PatternData newData);
    ByteVector encode() const;
};

struct ChordVariation {
    std::uint16_t id = 0x0300;
    std::array<std::uint8_t, 2> attr{};
    std::uint16_t metaChunkId = 0;
    PatternData metaTrack; // its length is the chord variation's length
    std::vector<TrackPatternRef> refs;
    ByteVector tail;
    std::optional<ByteVector> metaChunkCache;

    void setMetaTrack(PatternData track);
    // Adds a start command (3, i, 0, 0) at tick 0 for every reference i that has none.
    void ensureTrackMarkers();
    // Orders references stably by track and points the sequence commands at the moved references.
    void sortRefsByTrack();
    ByteVector encode();
};

// A raw part of an element: the whole chunk's bytes.
struct RawChunk {
    ByteVector bytes;
    std::uint16_t id() const { return bytes.size() >= 2 ? readBe16(bytes.data()) : 0; }
};

struct ContentElement {
    std::uint16_t id = 0;
    std::array<std::uint8_t, 2> attr{};
    std::vector<std::variant<ChordVariation, RawChunk>> parts;

    std::vector<ChordVariation*> chordVariations();
    std::vector<const ChordVariation*> chordVariations() const;
    // First raw part with id 0x0101 or 0x0100.
    RawChunk* infoChunk();
    const RawChunk* infoChunk() const;
    // Chunk offset of the chord table's base: the count lies at base + 1, entry j at base + 2 + j.
    std::optional<int> chordTableBase() const;
};

class StyleContent {
  public:
    std::uint16_t rootId = 0;
    std::array<std::uint8_t, 2> rootAttr{};
    ByteVector headerChunk;
    std::uint16_t sectionId = 0;
    std::array<std::uint8_t, 2> sectionAttr{};
    std::uint16_t tableId = 0;
    std::array<std::uint8_t, 2> tableAttr{};
    ByteVector tableTail;
    std::vector<TrackPattern> patternPool;
    std::vector<ContentElement> elements;
    bool dirty = false;
    bool expandedFromMask = false;

    std::optional<std::uint16_t> elementMask() const;
    void updateElementMask();
    void padElements();
    ContentElement emptyElement() const;
    void expandToFifteen(const std::vector<int>& presentIndexes);
    std::vector<ContentElement*> elementsToWrite();
    void normalizePatterns(const std::vector<ContentElement*>& written);
    // Normalises the content first, so it changes the content it encodes.
    ByteVector encode();
};

// While one lives on a thread, the contents parsed on that thread take the events of a pattern or meta chunk whose
// bytes they met before from that first reading instead of reading the stream again (what a parse of one style many
// times over, as chained edits do, spends most of its time on); see returnStyleEvents. Only streams that read cleanly
// are kept, so a damaged one fails as it always does; what it keeps is bounded and freed with it. Nests.
class StyleEventsMemo {
  public:
    StyleEventsMemo();
    ~StyleEventsMemo();
    StyleEventsMemo(const StyleEventsMemo&) = delete;
    StyleEventsMemo& operator=(const StyleEventsMemo&) = delete;

    struct Entries;

  private:
    std::unique_ptr<Entries> m_entries;
    Entries* m_outer = nullptr; // the memo this one hides until it ends
};

// Hands the events that a content parsed (parseStyleContent) under this thread's memo took from it back, for a caller
// done with the content: the next parse of the same chunks moves them in again instead of copying. The content is
// left without them. A stream goes back only while its chunk is kept, so only as it was read: every change of events
// goes through setEvents or setMetaTrack, which drop the kept chunk. Nothing without a memo.
void returnStyleEvents(StyleContent& content);

// KorgFormatException for damaged chunks and event streams; std::out_of_range for a payload with fewer than two top
// children or a reference table shorter than the references; std::logic_error for a section without children.
StyleContent parseStyleContent(ByteView payload);
// As parseStyleContent for a caller that only reads the content: no pattern or meta chunk keeps its bytes, so an
// encode would rebuild every one of them from its events (equal in meaning, not always in bytes).
StyleContent parseStyleContentForReading(ByteView payload);

// The chunk id of each pool pattern and every chord variation's track references, in the order a parse meets them,
// read from the chunk structure alone: no event stream is read, so a damaged one goes unnoticed here. Structural
// faults fail as in parseStyleContent.
struct StyleReferences {
    std::vector<std::uint16_t> poolIds;
    std::vector<TrackPatternRef> refs;
};
StyleReferences readStyleReferences(ByteView payload);

// Offset (in the payload) of the BE u16 element mask, or none.
std::optional<std::size_t> elementMaskOffset(ByteView payload);
// True when the payload holds only the elements its mask names (top id not 0x0105, fewer than 17 top children, mask
// present, children = set mask bits 0..14 + 2).
bool hasElementMask(ByteView payload);
// The element indexes the payload holds, in order.
std::vector<int> presentElementIndices(ByteView payload);

} // namespace brovane::formats
