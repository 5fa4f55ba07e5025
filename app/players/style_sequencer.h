#pragma once
// The style sequencer: plays one element of a Pa4X-family style at a time on eight tracks, following the chord being
// played. It has no clock and sends nothing: its owner asks for a number of ticks (384 per quarter note) and sends
// the messages it gets back, in order.
#include "app/formats/set_style.h"
#include "app/players/chords.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace brovane::players {

// One message of a style player, due at a tick of the player's own count.
struct TimedMidiMessage {
    std::int64_t tick = 0;
    std::array<std::uint8_t, 3> data{}; // unused bytes stay 0
    std::uint8_t size = 0;

    TimedMidiMessage() = default;
    TimedMidiMessage(std::int64_t at, std::initializer_list<std::uint8_t> bytes) : tick(at)
    {
        for (std::uint8_t b : bytes) {
            if (size == data.size())
                break;
            data[size++] = b;
        }
    }

    std::span<const std::uint8_t> bytes() const { return {data.data(), size}; }
    std::vector<std::uint8_t> message() const { return {data.begin(), data.begin() + size}; }
    friend bool operator==(const TimedMidiMessage&, const TimedMidiMessage&) = default;
};

// Orders a clock step's messages by tick, equal ticks in the order they were made.
void sortByTickStable(std::vector<TimedMidiMessage>& messages);

class StyleSequencer {
  public:
    static constexpr int kTrackCount = formats::kStyleTrackCount;
    static constexpr std::int64_t kBar = 1536; // element switches fall on 4/4 bar lines, whatever the meter
    static constexpr std::array<int, kTrackCount> kDefaultTrackChannels = {9, 9, 0, 1, 2, 3, 4, 5};

    // A note of a pattern that is on, and the pitch it actually sounds at.
    struct SoundingNote {
        int track = 0;
        int recordedNote = 0;
        int note = 0;
        friend bool operator==(const SoundingNote&, const SoundingNote&) = default;
    };

    StyleSequencer() = default;
    explicit StyleSequencer(std::shared_ptr<const formats::SetStyle> style) { init(std::move(style)); }
    // Its active references point into its own pattern table: it moves, but is never copied.
    StyleSequencer(const StyleSequencer&) = delete;
    StyleSequencer& operator=(const StyleSequencer&) = delete;
    StyleSequencer(StyleSequencer&&) = default;
    StyleSequencer& operator=(StyleSequencer&&) = default;

    // Makes it new for the style: element 0 (Var1), C major, stopped, every count at 0. The style's pattern events
    // are read here, once.
    void init(std::shared_ptr<const formats::SetStyle> style);

    // Plays the current element from its beginning; returns its start messages. The tick count goes on.
    std::vector<TimedMidiMessage> start();
    // The next window plays the chord variation that suits the chord; sounding notes go on.
    void setChord(const PlayedChord& chord);
    // The element to switch to at the next bar line of a Variation, or when a once-only element ends. A request for
    // an element that has no chord variations, or that the style does not have, is ignored.
    void requestElement(int element, bool stopAtEnd = false);
    // Plays `ticks` ticks; the messages are in tick order, those of one tick in the order they were made.
    std::vector<TimedMidiMessage> advance(std::int64_t ticks);
    // Stops and ends every sounding note.
    std::vector<TimedMidiMessage> stop();
    // A note-off for every sounding note, in the order they started; forgets them.
    std::vector<TimedMidiMessage> releaseAll();

    // The chord variation (position in the element's list) that an element plays for a chord; 0 when the element
    // is not in the style.
    int chordVariationFor(int element, const PlayedChord& chord) const;
    // Sound, expression and mix messages of the current element's eight tracks, all at `tick`.
    std::vector<TimedMidiMessage> elementStartMessages(std::int64_t tick) const;
    // Semitones the track's settings move its notes by (-36..36); never for Drum and Percussion.
    int trackTranspose(int track) const;
    // The references the current chord variation plays: its own, then those of chord variation 0 for the tracks it
    // has none of. References to patterns or tracks the style does not have are left out.
    std::vector<formats::ChordVariationRef> activeRefs() const;

    // Written directly by the owner; they take effect at the next note-on.
    std::array<int, kTrackCount> trackChannels = kDefaultTrackChannels; // 0-based MIDI channels
    std::array<double, kTrackCount> trackGains{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    std::set<int> mutedTracks;
    double masterLevel = 1.0;

    const formats::SetStyle* style() const { return style_.get(); }
    int elementIndex() const { return m_elementIndex; }
    std::optional<int> pendingElement() const { return pendingElement_; }
    std::optional<int> returnElement() const { return returnElement_; }
    bool stopAtEnd() const { return m_stopAtEnd; }
    bool playing() const { return playing_; }
    const PlayedChord& chord() const { return chord_; }
    int chordVariation() const { return m_chordVariation; }
    std::int64_t position() const { return position_; }
    std::int64_t absoluteTick() const { return m_absoluteTick; }
    const std::vector<SoundingNote>& sounding() const { return sounding_; }
    // An element with exactly six chord variations loops; any other plays once.
    bool isVariation(int element) const;

  private:
    struct Event {
        std::int64_t tick = 0;
        std::uint8_t kind = 0; // note-off, note-on or control change
        std::uint8_t data0 = 0;
        std::uint8_t data1 = 0;
    };
    struct Pattern {
        std::int64_t loop = 0;
        std::vector<Event> events; // by tick
        bool recorded = false;     // it names the chord it was recorded in
        int recordedType = 0;
        int recordedRoot = 0;
    };
    // A reference being played, with its place in the endless run of its pattern's loops: the next event to play
    // is events[next] of the loop that starts at `base`, due at element position `nextAt`. Windows follow one
    // another between jumps, so the place is searched for only once after each.
    struct ActiveRef {
        std::int64_t nextAt = 0;
        std::int64_t start = 0;
        std::int64_t end = 0;
        const Pattern* pattern = nullptr;
        std::int64_t base = 0;
        std::size_t next = 0;
        bool placed = false;
        std::uint8_t track = 0;
        bool followsChords = false;
    };

    const formats::StyleElement* element(int index) const;
    const formats::StyleChordVariation* currentChordVariation() const;
    void selectChordVariation(int chordVariation);
    void render(std::int64_t from, std::int64_t to, std::vector<TimedMidiMessage>& out);
    static void placeCursor(ActiveRef& active, std::int64_t at);
    static void stepCursor(ActiveRef& active);
    void restartCursors();
    void noteOn(const ActiveRef& active, const Event& event, std::int64_t tick, std::vector<TimedMidiMessage>& out);
    void noteOff(int track, const Event& event, std::int64_t tick, std::vector<TimedMidiMessage>& out);
    void onElementEnd(std::vector<TimedMidiMessage>& out);
    void enterElement(int element, std::vector<TimedMidiMessage>& out);
    std::uint8_t channelOf(int track) const;
    const formats::SharedBytes* settingsBlock(int track) const;
    std::vector<SoundingNote>::iterator findSounding(int track, int recordedNote);

    std::shared_ptr<const formats::SetStyle> style_;
    std::vector<Pattern> patterns_;
    std::array<const formats::SharedBytes*, kTrackCount> m_settingsBlocks{};
    std::array<int, kTrackCount> m_settingsTranspose{};
    std::vector<formats::ChordVariationRef> m_activeRefs;
    std::vector<ActiveRef> m_active;                 // those of m_activeRefs that have something to play
    const formats::StyleElement* element_ = nullptr; // the current element, when the style has it
    std::int64_t length_ = kBar;                     // of the current chord variation
    bool m_variation = false;                        // the current element loops
    std::int64_t m_nextDue = 0;                      // element position of the next event of any reference

    int m_elementIndex = 0;
    std::optional<int> pendingElement_;
    std::optional<int> returnElement_;
    bool m_stopAtEnd = false;
    bool playing_ = false;
    PlayedChord chord_;
    int m_chordVariation = 0;
    std::int64_t position_ = 0;
    std::int64_t m_absoluteTick = 0;
    std::vector<SoundingNote> sounding_;
};

} // namespace brovane::players
