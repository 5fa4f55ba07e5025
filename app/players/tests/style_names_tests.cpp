// The style name and element utilities the players share with the merge, conversion and export screens.
#include "app/formats/kst_style.h"
#include "app/formats/playable_style.h"
#include "app/players/style_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brovane::players {
namespace {

using formats::KstClip;
using formats::KstElement;
using formats::MidiEvent;
using formats::MidiFile;
using formats::MidiTrack;

TEST(SafeStyleFileName, NamesBecomeShortPlainAscii)
{
    struct Case {
        std::string name;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Нова песна", "Nova pesna"},
        {"Жёлтый", "ZH_ltyj"},                   // ё has no entry
        {"Щука Эхо Юг Ярь", "SHuka Eho JUg JA"}, // a capital's whole transliteration in upper case; cut at 16
        {"Këngë %41", "Kenge A"},
        {"Çaj ç", "Caj c"},
        {"a%0Ab", "a%0Ab"}, // an escape of a control character stays as it was
        {"%zz", "%zz"},
        {"%7e%7F%2", "~%7F%2"}, // either case; 127 is not printable; a cut escape stays
        {"%2541", "%41"},       // decoded once
        {"  a   b  ", "a b"},
        {"a\tb", "a_b"},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP"},
        {"Hello World 1234 5", "Hello World 1234"},
        {"", "STYLE"},
        {"ъьЪЬ", "STYLE"},
        {"  ", "STYLE"},
        {"a\xF0\x9F\x98\x80z", "a__z"}, // outside the basic plane: two UTF-16 units
        {"Straße", "Stra_e"},
        {"x\xFFy", "x_y"},      // a byte that is not UTF-8
        {"A<B>:C?", "A<B>:C?"}, // printable ASCII stays, even where file names forbid it
    };
    for (const Case& c : cases)
        EXPECT_EQ(safeStyleFileName(c.name), c.expected) << c.name;
}

MidiFile fileOf(std::vector<MidiEvent> events)
{
    MidiFile file;
    file.division = 384;
    file.tracks.push_back(MidiTrack{std::move(events)});
    return file;
}

MidiEvent noteOn(std::int64_t tick, int key = 60)
{
    return {tick, 0x90, {key, 100}, -1};
}
MidiEvent noteOff(std::int64_t tick, int key = 60)
{
    return {tick, 0x80, {key, 0}, -1};
}

KstElement elementOf(int numerator, int denominator, std::vector<KstClip> clips)
{
    KstElement element;
    element.name = "Intro1";
    element.meterNumerator = numerator;
    element.meterDenominator = denominator;
    element.clips = std::move(clips);
    return element;
}

TEST(LeadInTicks, OneBarWhenNoClipPlaysInTheFirstBarAndOneIsLonger)
{
    const KstClip late("Drum.pdc", fileOf({noteOn(1536), noteOff(4608)}));
    const KstClip lateBass("Bass.pdc", fileOf({noteOn(2000, 40), noteOff(3000, 40)}));
    const KstClip early("Acc1.pdc", fileOf({noteOn(0), noteOff(4608)}));
    const KstClip oneBar("Perc.pdc", fileOf({{1536, 0xB0, {7, 100}, -1}}));
    const KstClip noMidi("Acc2.pdc", std::nullopt, std::nullopt);
    const KstClip sixEight("Drum.pdc", fileOf({noteOn(1152), noteOff(3000)}));
    struct Case {
        const char* name;
        KstElement element;
        int expected;
    };
    const std::vector<Case> cases = {
        {"4/4, every clip starts in bar 2 and runs 3 bars", elementOf(4, 4, {late, lateBass, noMidi}), 1536},
        {"one note at tick 0 in any clip", elementOf(4, 4, {late, early}), 0},
        {"exactly one bar", elementOf(4, 4, {oneBar}), 0},
        {"6/8: the bar is 1152 ticks", elementOf(6, 8, {sixEight}), 1152},
        {"no clip with MIDI", elementOf(4, 4, {noMidi}), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formats::leadInTicks(c.element), c.expected) << c.name;
}

TEST(ControllerValue, FirstControlChangeOfThatNumberOnAnyChannel)
{
    MidiFile file = fileOf({{0, 0xB0, {10, 30}, -1}, {5, 0xB3, {7, 90}, -1}, {9, 0xB0, {7, 50}, -1}});
    file.tracks.insert(file.tracks.begin(), MidiTrack{{{0, 0xB1, {7, 12, 1}, -1}, {0, 0xC0, {7}, -1}}});
    const KstClip clip("Bass.pdc", file);
    EXPECT_EQ(clip.controllerValue(7), 90); // the three-byte one and the program change do not count
    EXPECT_EQ(clip.controllerValue(10), 30);
    EXPECT_EQ(clip.controllerValue(11), std::nullopt);
    EXPECT_EQ(KstClip("Acc1.pdc", std::nullopt, std::nullopt).controllerValue(7), std::nullopt);
}

TEST(SortEventsByTickStable, EqualTicksKeepTheirOrder)
{
    std::vector<formats::PlayableEvent> events;
    for (const auto& [tick, id] : {std::pair{10, 1}, std::pair{0, 2}, std::pair{10, 3}, std::pair{5, 4}})
        events.push_back({tick, 144, id, 100});
    formats::sortEventsByTickStable(events);
    std::vector<int> ids;
    for (const auto& e : events)
        ids.push_back(e.data1);
    EXPECT_EQ(ids, (std::vector<int>{2, 4, 1, 3}));
}

} // namespace
} // namespace brovane::players
