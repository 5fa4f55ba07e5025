// The decoded, read-only Pa4X-family style: elements, chord variations, patterns, track tables, track settings and
// single-touch settings, and the helpers that find their chunks. Opening a style checks every part of its payload
// but builds the event lists of its patterns and meta tracks only when a caller asks for them.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/chunk_sequence.h"
#include "app/formats/inline_vector.h"
#include "app/formats/korf_types.h"
#include "app/formats/midi_file.h"
#include "app/formats/playable_style.h"
#include "app/formats/sound_address.h"
#include "app/formats/source_text.h"
#include "app/formats/style_events.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace brovane::formats {

inline constexpr int kStyleTicksPerQuarter = 384;
inline constexpr int kStyleTrackCount = 8;
inline constexpr int kDefaultMeterByte = 34; // 4/4

namespace detail {
// One stored event stream of an opened style: where its bytes lie and, once asked for, its events.
struct StoredEventStream {
    ByteView bytes;     // inside the payload its block holds
    PatternData parsed; // its length from the start, its events once asked for
    std::once_flag once;
};
// Room for the chord variations of every element of one opened style, taken in one allocation while the style
// opens instead of one per element. Once the style is open the room is full: a list that grows later, or a copy,
// gets its storage from the heap, so the room is never written after the opening.
struct ChordVariationRoom {
    std::unique_ptr<std::byte[]> storage;
    std::byte* next = nullptr;
    std::byte* end = nullptr;

    bool holds(const void* p) const
    {
        const auto* b = static_cast<const std::byte*>(p);
        return storage && !std::less<>()(b, storage.get()) && std::less<>()(b, end);
    }
};

// The streams of one opened style with the payload they lie in: every event list of the style shares the block, so
// the payload is counted once rather than once per stream. The lists of chord variations keep it too, for the room.
struct StoredEventBlock {
    SharedBytes payload;
    std::unique_ptr<StoredEventStream[]> streams;
    ChordVariationRoom variationRoom;
};

// Takes storage from an opened style's room while it fits, from the heap otherwise. A copied list starts on the
// heap; a moved or swapped one keeps its allocator, and with it the room its elements lie in.
template <class T> class StyleRoomAllocator {
  public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    StyleRoomAllocator() noexcept = default;
    explicit StyleRoomAllocator(std::shared_ptr<ChordVariationRoom> room) noexcept : m_room(std::move(room)) {}
    template <class U> StyleRoomAllocator(const StyleRoomAllocator<U>& other) noexcept : m_room(other.room()) // NOLINT
    {
    }

    T* allocate(std::size_t n)
    {
        if (m_room && n != 0) {
            const auto left = static_cast<std::size_t>(m_room->end - m_room->next);
            if (n <= left / sizeof(T)) {
                // Every piece starts on a boundary any type may lie on.
                const std::size_t taken = std::min(left, (n * sizeof(T) + kStep - 1) / kStep * kStep);
                T* p = reinterpret_cast<T*>(m_room->next);
                m_room->next += taken;
                return p;
            }
        }
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        // Room storage goes with the room, all at once.
        if (!m_room || !m_room->holds(p))
            std::allocator<T>().deallocate(p, n);
    }
    // An element made without arguments is default-initialized, not value-initialized: a chord variation's inline
    // reference storage is then left as it is rather than cleared, and its members still get their initializers.
    template <class U> void construct(U* p) { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    StyleRoomAllocator select_on_container_copy_construction() const noexcept { return {}; }
    const std::shared_ptr<ChordVariationRoom>& room() const noexcept { return m_room; }

    friend bool operator==(const StyleRoomAllocator& a, const StyleRoomAllocator& b) noexcept
    {
        return a.m_room == b.m_room;
    }

  private:
    static constexpr std::size_t kStep = alignof(std::max_align_t);
    std::shared_ptr<ChordVariationRoom> m_room;
};
} // namespace detail

// The events of a pattern or meta track of an opened style. The stream was checked when the style was opened; its
// events are built from the payload the style holds when first asked for, then kept. Copies share them, and any
// thread may ask.
class StyleEventList {
  public:
    using value_type = PatternEvent;
    using const_iterator = std::vector<PatternEvent>::const_iterator;
    using iterator = const_iterator;
    using size_type = std::size_t;

    StyleEventList() = default;
    explicit StyleEventList(std::shared_ptr<detail::StoredEventStream> stream) : m_stream(std::move(stream)) {}

    const std::vector<PatternEvent>& get() const;
    operator const std::vector<PatternEvent>&() const { return get(); } // NOLINT(google-explicit-constructor)

    const_iterator begin() const { return get().begin(); }
    const_iterator end() const { return get().end(); }
    std::size_t size() const { return get().size(); }
    bool empty() const { return get().empty(); }
    const PatternEvent& operator[](std::size_t i) const { return get()[i]; }
    const PatternEvent& at(std::size_t i) const { return get().at(i); }
    const PatternEvent& front() const { return get().front(); }
    const PatternEvent& back() const { return get().back(); }

    friend bool operator==(const StyleEventList& a, const std::vector<PatternEvent>& b) { return a.get() == b; }
    friend bool operator==(const StyleEventList& a, const StyleEventList& b) { return a.get() == b.get(); }

  private:
    friend struct StoredPatternData;
    const PatternData& parsed() const;
    std::shared_ptr<detail::StoredEventStream> m_stream;
};

// A pattern or meta track of an opened style: its length as stored, its events when asked for.
struct StoredPatternData {
    std::int64_t length = 0; // ticks
    StyleEventList events;

    const PatternData& parsed() const { return events.parsed(); }
    operator const PatternData&() const { return parsed(); } // NOLINT(google-explicit-constructor)
    friend bool operator==(const StoredPatternData& a, const PatternData& b) { return a.parsed() == b; }
};

struct ChordVariationRef {
    std::uint8_t code = 0;  // non-zero when the track follows chords
    std::uint8_t track = 0; // 0 Drum, 1 Perc, 2 Bass, 3..7 Acc1..Acc5
    int pattern = 0;        // 1-based into the style's pattern pool
    std::int64_t start = 0; // ticks from the element start
    std::int64_t length = 0;
};

struct StyleChordVariation {
    int number = 0;          // its bit in the element's chord-variation mask
    std::int64_t length = 0; // ticks at 384 per quarter
    StoredPatternData metaTrack;
    InlineVector<ChordVariationRef, 8> refs;
};

using StyleChordVariations = std::vector<StyleChordVariation, detail::StyleRoomAllocator<StyleChordVariation>>;

struct ElementTrack {
    int expression = 0;
    SoundAddress sound;
    int lowKey = 0;
    int highKey = 127;
};

struct StyleElement {
    int index = 0;
    std::string name;
    int meterByte = kDefaultMeterByte; // numerator × 8 + log2 of the denominator
    std::uint8_t chordVariationMask = 0;
    StyleChordVariations chordVariations;                // empty when the element is absent
    InlineVector<int, 24> chordTable;                    // chord-variation number per chord type
    InlineVector<ElementTrack, kStyleTrackCount> tracks; // 8 when the element has its track table

    int meterNumerator() const;
    int meterDenominator() const;
};

struct StylePattern {
    std::uint16_t id = 0;
    StoredPatternData data;
    InlineVector<std::uint8_t, 6> tail; // byte 0 the recorded chord type, byte 1 the recorded root
};

struct StyleTrackSettings {
    std::uint16_t id = 0;
    SharedBytes body; // a slice of the settings payload; a changed body is a new SharedBytes of its own
    std::optional<SoundAddress> sound;
};

struct SingleTouchSetting {
    std::string name;
    InlineVector<SoundAddress, 4> tracks;
};

struct ElementMidi {
    MidiFile file;
    int leftOut = 0; // pattern events that MIDI cannot carry here
};

class SetStyle {
  public:
    std::string name;
    std::vector<StyleElement> elements; // always 15, in index order
    std::vector<StylePattern> patterns; // pattern n at position n - 1
    std::vector<int> referenceTable;
    SharedBytes dataPayload; // as stored, or decompressed when the entry was compressed
    SharedBytes settingsPayload;
    std::vector<StyleTrackSettings> trackSettings;
    std::vector<SingleTouchSetting> singleTouchSettings;

    std::set<SoundAddress> soundAddresses() const;
    // Beats per minute 30..250, none when no valid tempo is stored; KorgFormatException on damaged settings.
    std::optional<int> tempo() const;
    const std::vector<SingleTouchSetting>& stsList() const { return singleTouchSettings; }
    // Format 1: a name track, then "Track 1".."Track 8", each opening with the bank select and program change of
    // its sound. std::out_of_range when the element or chord variation does not exist.
    ElementMidi elementMidiFile(int element, int chordVariation) const;
    // The style as the A/B player plays it, named `name` when given: every element that has chord variations, its
    // tracks with one pattern per chord variation (a track without references of its own in a later variation
    // plays those of the first), and for each chord type the variation the keyboard would choose.
    PlayableStyle toPlayableStyle(const std::optional<std::string>& name = std::nullopt) const;
};

// Both payloads as chunkPayload returns them. Every failure is a KorgFormatException; an unexpected fault becomes
// "Stil i dëmtuar: " followed by its type.
SetStyle decodeSetStyleChecked(ByteView dataPayload, ByteView settingsPayload);
// The item's style data (0x0600) and settings (0x0900..0x0902) entries through decodeSetStyleChecked.
SetStyle decodeSetStyle(const KorfItem& item);
// Every item through decodeSetStyle on the worker pool, in the items' order. Throws what decoding them one after
// the other would have thrown first.
std::vector<SetStyle> decodeSetStyles(std::span<const KorfItem> items);
// How many styles this process has decoded: what the caches and their tests measure themselves by.
std::uint64_t styleDecodeCount();

// The pattern's events repeated every pattern length from tick 0 while the loop start is before endTick, placed at
// loop start + event tick + startTick, dropped at or after endTick: notes and controllers on the channel, every
// other event handed to `other` with its placed tick.
std::vector<MidiEvent> styleElementMidiEvents(const PatternData& pattern, int channel, std::int64_t startTick,
                                              std::int64_t endTick,
                                              const std::function<void(const PatternEvent&, std::int64_t)>& other);

// The MIDI channel the keyboard gives each style track (Drum, Perc, Bass, Acc1..Acc5).
int styleTrackChannel(int track);

// Offsets of the Sound references: the MSB after a marker 7F 15 6C, or 7F 00 7F followed by 120 or 121.
std::vector<std::size_t> scanSoundRefMarkers(ByteView payload);

// Settings payload → the root chunk (child 0x0100 of the top chunk), none for the plain form (byte 3 is 8).
std::optional<ChunkRef> styleSettingsRoot(ByteView settingsPayload);
// The first 0x0501 or 0x0500 child of the root's 0x0200 child; KorgFormatException when missing.
ChunkRef stsListChunk(const ChunkRef& settingsRoot);
// The first 0x0A01 or 0x0A00 child of a single-touch-settings entry; std::logic_error when missing.
ChunkRef stsBodyChunk(const ChunkRef& entry);
// Every 0x0901 chunk below, depth first to depth 6, then every 0x0900.
std::vector<ChunkRef> trackChunks(const ChunkRef& chunk);
// Offset of the tempo field in the body of a 0x0402 or 0x2000 settings chunk, or none.
std::optional<std::size_t> legacyTempoFieldOffset(ByteView body);
// Offset of the tempo field (big-endian 16 bits) in a style's settings payload, or none; the reader of the tempo and
// the edit that writes it find it the same way.
std::optional<std::size_t> styleTempoFieldOffset(ByteView settings);

// Identity-cached decoding of a style item. Items are immutable: a replaced item is a new object and gets a new
// fingerprint; the cache holds items weakly, so it keeps nothing alive.
class StyleFingerprint {
  public:
    std::weak_ptr<const KorfItem> item;
    std::shared_ptr<const SetStyle> style; // null when decoding failed
    std::string error;                     // the format error's message when it failed
    SourceText errorText;                  // the same as the user reads it: a source text with its values
    std::int64_t hash = 0;

    const std::set<SoundAddress>& soundAddresses() const { return m_soundAddresses; }

    static std::shared_ptr<const StyleFingerprint> forItem(const std::shared_ptr<const KorfItem>& item);
    static StyleFingerprint compute(const KorfItem& item);
    // compute for every item on the worker pool, in the items' order; a style that fails keeps its error in its
    // own place, as one after the other.
    static std::vector<StyleFingerprint> computeAll(std::span<const KorfItem> items);

  private:
    std::set<SoundAddress> m_soundAddresses;
};

} // namespace brovane::formats
