#pragma once
// Small styles for the players' tests, made with the style fixture builder and read back with the style decoder.
#include "app/formats/set_style.h"
#include "app/players/style_sequencer.h"
#include "testing/style_fixtures.h"

#include <iomanip>
#include <memory>
#include <ostream>
#include <vector>

namespace brovane::players {

inline void PrintTo(const TimedMidiMessage& m, std::ostream* os)
{
    *os << m.tick << ":";
    for (std::uint8_t b : m.bytes())
        *os << " " << std::hex << std::setw(2) << std::setfill('0') << int{b} << std::dec;
}

namespace test {

using testing::FixtureChordVariation;
using testing::FixtureElement;
using testing::FixturePattern;
using testing::FixtureRef;
using testing::styleControl;
using testing::StyleFixture;
using testing::styleNoteOff;
using testing::styleNoteOn;

inline constexpr std::uint8_t kFollows = 1; // first code byte of a reference that follows chords
inline constexpr std::uint8_t kFixed = 0;
inline constexpr std::uint8_t kDrum = 0;
inline constexpr std::uint8_t kPerc = 1;
inline constexpr std::uint8_t kBass = 2;

// A channel or meta event of a MIDI file.
inline formats::MidiEvent ev(std::int64_t tick, int status, std::vector<int> data)
{
    return {tick, status, std::move(data), -1};
}

inline std::shared_ptr<formats::SetStyle> decoded(const StyleFixture& fixture)
{
    return std::make_shared<formats::SetStyle>(formats::decodeSetStyle(fixture.item()));
}

// An element whose chord variations all play the same references.
inline FixtureElement elementOf(std::vector<FixtureRef> refs, std::int64_t length = 1536, int chordVariations = 6)
{
    FixtureElement element;
    for (int i = 0; i < chordVariations; ++i)
        element.chordVariations.push_back(FixtureChordVariation{length, refs});
    return element;
}

inline FixturePattern patternOf(std::int64_t length, std::vector<formats::PatternEvent> events,
                                formats::ByteVector recordedChord = {0, 0})
{
    FixturePattern p;
    p.length = length;
    p.events = std::move(events);
    p.tail = std::move(recordedChord);
    return p;
}

// Var1 loops a kick a beat (one 384-tick chord variation, six of them); Fill1 plays it once.
inline std::shared_ptr<formats::SetStyle> kickStyle()
{
    StyleFixture style;
    style.patterns = {patternOf(384, {styleNoteOn(0, 36, 100), styleNoteOff(96, 36)})};
    style.elements[0] = elementOf({FixtureRef{kFixed, kDrum, 1, 0}}, 384, 6);
    style.elements[6] = elementOf({FixtureRef{kFixed, kDrum, 1, 0}}, 384, 1);
    return decoded(style);
}

// Var1: a bass line of `count` notes a bar rising from C3, each a quarter of its step long.
inline StyleFixture risingBassLine(int count)
{
    StyleFixture f;
    std::vector<formats::PatternEvent> events;
    const std::int64_t step = 1536 / count;
    for (int i = 0; i < count; ++i) {
        events.push_back(styleNoteOn(i * step, 48 + i, 100));
        events.push_back(styleNoteOff(i * step + step / 4, 48 + i));
    }
    f.patterns = {patternOf(1536, events)};
    f.elements[0] = elementOf({{kFixed, kBass, 1, 0, {}}});
    return f;
}

// Note-ons and note-offs only.
inline std::vector<TimedMidiMessage> notesOf(const std::vector<TimedMidiMessage>& messages)
{
    std::vector<TimedMidiMessage> out;
    for (const TimedMidiMessage& m : messages)
        if ((m.data[0] & 0xE0) == 0x80)
            out.push_back(m);
    return out;
}

inline std::vector<TimedMidiMessage> programChangesOf(const std::vector<TimedMidiMessage>& messages)
{
    std::vector<TimedMidiMessage> out;
    for (const TimedMidiMessage& m : messages)
        if ((m.data[0] & 0xF0) == 0xC0)
            out.push_back(m);
    return out;
}

inline TimedMidiMessage on(std::int64_t tick, int channel, int note, int velocity = 100)
{
    return {tick,
            {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(note),
             static_cast<std::uint8_t>(velocity)}};
}
inline TimedMidiMessage off(std::int64_t tick, int channel, int note, int velocity = 0)
{
    return {tick,
            {static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(note),
             static_cast<std::uint8_t>(velocity)}};
}

} // namespace test
} // namespace brovane::players
