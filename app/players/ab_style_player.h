#pragma once
// Two versions of one style, A and B, played on one clock with one tempo and one chord: the element plays on the side
// being heard and a switch of side or element lands on the next beat or bar without stopping, so B goes on at the very
// bar where A stopped. No clock of its own: the owner advances it by ticks (384 a quarter) and sends what it returns.
// Both sides play on the keyboard's own style channels. UI thread only.
#include "app/formats/playable_style.h"
#include "app/players/chords.h"
#include "app/players/style_sequencer.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::players {

// The output channel (0-based) of each track: Drum 10, Percussion 11, Bass 9, Accompaniment 1..5 on 12..16.
inline constexpr std::array<int, 8> abChannels{9, 10, 8, 11, 12, 13, 14, 15};

enum class AbSide { a, b };
enum class AbQuant { beat, bar };

// The place of an element name in Var1..Fill4, CountIn; 16 for any other name.
int elementOrderIndex(std::string_view name);
// A's element names, then B's not yet there, by element order and then by name.
std::vector<std::string> elementNamesOf(const formats::PlayableStyle& a, const formats::PlayableStyle* b);
// The first Variation with notes, else the first element, else "Var1".
std::string firstPlayableVariation(const formats::PlayableStyle& style);

struct AbTrackDiff {
    int index = 0;
    std::optional<formats::PlayableTrack> trackA;
    std::optional<formats::PlayableTrack> trackB;
    bool notesDiffer = false;
    bool soundDiffers = false;
    bool volumeDiffers = false;

    bool differs() const { return notesDiffer || soundDiffers || volumeDiffers; }
};

// Same note-ons, paired after sorting by tick, note and velocity: ticks and velocities within 2; with
// `compareChords`, the recorded chords equal where both follow chords.
bool samePatternNotes(const formats::PlayablePattern& p, const formats::PlayablePattern& q, bool compareChords);
std::array<AbTrackDiff, 8> compareElementTracks(const formats::PlayableElement* a, const formats::PlayableElement* b,
                                                int chordType);
int countDifferingTracks(const formats::PlayableElement* a, const formats::PlayableElement* b, int chordType);

class AbStylePlayer {
  public:
    static constexpr int kMaxWindows = 100'000;

    AbStylePlayer() = default;
    AbStylePlayer(formats::PlayableStyle a, formats::PlayableStyle b) { init(std::move(a), std::move(b)); }
    // Moving keeps the styles' elements where they are, so the lookups kept below stay good; a copy would not.
    AbStylePlayer(AbStylePlayer&&) = default;
    AbStylePlayer& operator=(AbStylePlayer&&) = default;
    AbStylePlayer(const AbStylePlayer&) = delete;
    AbStylePlayer& operator=(const AbStylePlayer&) = delete;

    void init(formats::PlayableStyle a, formats::PlayableStyle b);
    std::vector<TimedMidiMessage> start(const std::optional<std::string>& element = std::nullopt);
    std::vector<TimedMidiMessage> stop();
    // What the next `ticks` play, sorted by tick (equal ticks in the order made).
    std::vector<TimedMidiMessage> advance(std::int64_t ticks);
    void requestSide(AbSide side);
    void toggleSide() { requestSide(m_side == AbSide::a ? AbSide::b : AbSide::a); }
    void requestElement(const std::string& name);
    std::vector<TimedMidiMessage> setSolo(std::set<int> tracks);

    std::int64_t playLength() const;
    std::int64_t barLength() const;
    std::int64_t beatLength() const;
    const formats::PlayableElement* currentOrOtherElement() const;
    const formats::PlayableElement* elementOf(AbSide side) const
    {
        const ElementLookup& kept = m_lookup[side == AbSide::a ? 0 : 1];
        return kept.valid ? kept.element : lookUpElement(side);
    }

    // Read and written by the owner; used from the next window on.
    PlayedChord chord{};
    AbQuant quant = AbQuant::bar;

    const formats::PlayableStyle& style(AbSide side) const { return side == AbSide::a ? m_a : m_b; }
    AbSide side() const { return m_side; }
    const std::string& element() const { return m_element; }
    const std::set<int>& soloTracks() const { return m_solo; }
    bool playing() const { return m_playing; }
    std::int64_t position() const { return m_position; }
    std::int64_t absoluteTick() const { return m_absolute; }
    std::optional<AbSide> pendingSide() const { return m_pendingSide; }
    std::optional<std::int64_t> switchTick() const { return m_switchTick; }
    const std::optional<std::string>& pendingElement() const { return m_pendingElement; }
    const std::optional<std::string>& returnElement() const { return m_returnElement; }

  private:
    std::int64_t quantUnit() const { return quant == AbQuant::beat ? beatLength() : barLength(); }
    std::int64_t loopEnd() const;
    void clearPending();
    const formats::PlayableElement* lookUpElement(AbSide side) const;
    void setElement(std::string name);
    std::string firstVariationName() const;
    void setupMessages(std::vector<TimedMidiMessage>& out) const;
    void releaseAll(std::vector<TimedMidiMessage>& out);
    void render(std::int64_t from, std::int64_t to, std::vector<TimedMidiMessage>& out);
    void onElementEnd(std::vector<TimedMidiMessage>& out);
    void applySideSwitch(std::vector<TimedMidiMessage>& out);

    formats::PlayableStyle m_a;
    formats::PlayableStyle m_b;
    AbSide m_side = AbSide::a;
    std::string m_element = "Var1";
    std::set<int> m_solo;
    bool m_playing = false;
    std::int64_t m_position = 0;
    std::int64_t m_absolute = 0;
    std::optional<AbSide> m_pendingSide;
    std::optional<std::int64_t> m_switchTick;
    std::optional<std::string> m_pendingElement;
    std::optional<std::string> m_returnElement;
    // Every window asks for the element and its play length several times: both are kept until the element, the
    // side or the chord type changes.
    struct ElementLookup {
        bool valid = false;
        const formats::PlayableElement* element = nullptr;
    };
    // The tracks with events for the chord type, in index order, with what a window needs of them.
    struct PatternLookup {
        struct Track {
            const formats::PlayablePattern* pattern = nullptr;
            int index = 0;
            int lowKey = 0;
            int highKey = 127;
        };
        const formats::PlayableElement* element = nullptr;
        int chordType = -1;
        std::array<Track, 8> tracks{};
        std::size_t count = 0;
    };
    mutable PatternLookup m_patterns;
    const PatternLookup& patternsOf(const formats::PlayableElement& element) const;
    mutable std::array<ElementLookup, 2> m_lookup;
    struct LengthLookup {
        const formats::PlayableElement* element = nullptr;
        int chordType = -1;
        std::int64_t length = 0;
    };
    mutable LengthLookup m_length;
    // Where each track's pattern was left: the next window usually starts there, so no search is needed.
    struct Cursor {
        const formats::PlayablePattern* pattern = nullptr;
        std::int64_t at = -1;
        std::size_t next = 0;
        std::int64_t nextTick = 0; // the tick of the event at `next`
    };
    std::array<Cursor, 8> m_cursors;
    // The note sounding for each (track, pattern note) that is on, in the order they started.
    std::vector<std::pair<std::pair<int, int>, int>> m_sounding;
};

} // namespace brovane::players
