// The Pa4X chord table, the chord-variation grid's cells and the Original Key/Chord controls over decoded styles,
// and their edits with their refusals.
#include "app/convert/clip_midi.h"
#include "app/formats/set_style.h"
#include "app/style_editor/chord_table.h"
#include "app/style_editor/tests/style_editor_fixture.h"

#include "app/style_editor/tests/keyboard_styles.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace brovane::style_editor::test {
namespace {

formats::StyleChordVariation variation(std::vector<std::pair<int, int>> trackPatterns)
{
    formats::StyleChordVariation v;
    for (const auto& [track, pattern] : trackPatterns)
        v.refs.push_back({1, static_cast<std::uint8_t>(track), pattern, 0, 1536});
    return v;
}

TEST(ChordTable, EntriesOfVariationsAndOtherElements)
{
    formats::StyleElement element;
    element.chordVariationMask = 0b101;
    for (int i = 0; i < 26; ++i)
        element.chordTable.push_back(i == 3 ? 5 : 1);
    // A Variation offers CV1..CV6, bracketed where the mask lacks the bit.
    const auto variationEntries = chordTableEntries(element, 0);
    ASSERT_EQ(variationEntries.size(), 26u);
    EXPECT_EQ(variationEntries[0].items, (std::vector<std::string>{"CV1", "(cv2)", "CV3", "(cv4)", "(cv5)", "(cv6)"}));
    EXPECT_EQ(variationEntries[0].label, "Maj");
    EXPECT_EQ(variationEntries[23].label, "dim7");
    EXPECT_EQ(variationEntries[24].label, "#25");
    EXPECT_EQ(variationEntries[3].selected, 5);
    // An Intro offers two; its stored 5 shows no item.
    const auto intro = chordTableEntries(element, 4);
    EXPECT_EQ(intro[0].items, (std::vector<std::string>{"CV1", "(cv2)"}));
    EXPECT_EQ(intro[0].selected, 1);
    EXPECT_FALSE(intro[3].selected);
    EXPECT_EQ(chordVariationCount(3), 6);
    EXPECT_EQ(chordVariationCount(14), 2);
}

TEST(ChordTable, GridCellsByTrack)
{
    formats::StyleElement element;
    // CV1 holds DRUM only, CV2 is empty, CV3's bit is set but the list holds no third part.
    element.chordVariationMask = 0b111;
    element.chordVariations = {variation({{0, 1}}), variation({})};
    struct Case {
        int k;
        std::optional<int> track;
        std::string label;
        bool onTrack;
        bool atAll;
    };
    const std::vector<Case> cases = {{0, std::nullopt, "CV1", true, true},
                                     {0, 2, "CV1", false, true},
                                     {0, 0, "CV1", true, true},
                                     {1, std::nullopt, "CV2", false, false},
                                     {2, std::nullopt, "(cv3)", false, false},
                                     {5, std::nullopt, "(cv6)", false, false}};
    for (const Case& c : cases) {
        const ChordVariationCellView cell = chordVariationCell(element, c.k, c.track);
        EXPECT_EQ(cell.label, c.label) << c.k;
        EXPECT_EQ(cell.dataOnTrack, c.onTrack) << c.k << " track " << c.track.value_or(-1);
        EXPECT_EQ(cell.dataAtAll, c.atAll) << c.k;
    }
    // The table still offers the plain form for the bit that is set.
    EXPECT_EQ(chordTableEntries(element, 0).size(), 0u);
    element.chordTable.push_back(0);
    EXPECT_EQ(chordTableEntries(element, 0)[0].items[2], "CV3");
}

TEST(ChordTable, OriginalKeyChordShownOnlyForAMelodicPatternWithAKey)
{
    formats::SetStyle style;
    style.elements.resize(15);
    style.elements[0].chordVariationMask = 1;
    style.elements[0].chordVariations = {variation({{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 0}})};
    style.patterns.resize(3);
    style.patterns[0].tail = {7, 9};
    style.patterns[1].tail = {7};
    style.patterns[2].tail = {2, 12};
    EXPECT_FALSE(originalKeyChordOf(style, 0, 0, std::nullopt));
    EXPECT_FALSE(originalKeyChordOf(style, 0, 0, 0));
    EXPECT_FALSE(originalKeyChordOf(style, 0, 0, 1));
    const auto bass = originalKeyChordOf(style, 0, 0, 2);
    ASSERT_TRUE(bass);
    EXPECT_EQ(bass->key, 9);
    EXPECT_EQ(bass->chord, 7);
    EXPECT_FALSE(originalKeyChordOf(style, 0, 0, 3)) << "a one-byte header";
    EXPECT_FALSE(originalKeyChordOf(style, 0, 0, 4)) << "key 12";
    EXPECT_FALSE(originalKeyChordOf(style, 0, 0, 5)) << "no pattern";
    EXPECT_FALSE(originalKeyChordOf(style, 0, 1, 2)) << "no such chord variation";
}

TEST(ChordTable, EditsAndTheirRefusals)
{
    const formats::KorfItem style = denseStyle().item();
    // Entry 7 (m) of Var1 to CV2, then the same value again: the very same item.
    const formats::KorfItem edited = setChordTableEntry(style, 0, 7, 1);
    EXPECT_EQ(formats::decodeSetStyle(edited).elements[0].chordTable[7], 1);
    const formats::KorfItem same = setChordTableEntry(edited, 0, 7, 1);
    EXPECT_TRUE(sameEditTarget(same, edited));
    EXPECT_EQ(refusal([&] { setChordTableEntry(style, 0, 24, 1); }), "Akord i panjohur te tabela.");
    EXPECT_EQ(refusal([&] { setChordTableEntry(style, 4, 0, 2); }), "Chord Variation i palejuar për këtë element.");

    // Original Key of BASS in Var1 CV1: DRUM shares pattern 1, which stays as it was.
    const formats::KorfItem keyed = setTrackOriginalKeyChord(style, 0, 0, 2, 4, 7);
    const formats::SetStyle decoded = formats::decodeSetStyle(keyed);
    const auto bass = originalKeyChordOf(decoded, 0, 0, 2);
    ASSERT_TRUE(bass);
    EXPECT_EQ(bass->key, 4);
    EXPECT_EQ(bass->chord, 7);
    const auto drum = convert::chordVariationRefsFor(decoded.elements[0].chordVariations[0], 0);
    ASSERT_EQ(drum.size(), 1u);
    EXPECT_EQ(decoded.patterns[static_cast<std::size_t>(drum[0].pattern - 1)].tail[1], 9);
    EXPECT_EQ(refusal([&] { setTrackOriginalKeyChord(style, 0, 0, 2, 12, 0); }), "Tonalitet i panjohur.");

    // Deleting CV1's events keeps its references; a second delete changes nothing.
    const formats::KorfItem cleaned = deleteChordVariationEvents(style, 0, 0);
    const formats::SetStyle afterDelete = formats::decodeSetStyle(cleaned);
    EXPECT_TRUE(chordVariationCell(afterDelete.elements[0], 0, std::nullopt).dataOnTrack);
    for (const formats::ChordVariationRef& ref : afterDelete.elements[0].chordVariations[0].refs)
        for (const auto& event : afterDelete.patterns[static_cast<std::size_t>(ref.pattern - 1)].data.parsed().events)
            EXPECT_TRUE(event.isMeta()) << "only meta events stay";
    EXPECT_TRUE(sameEditTarget(deleteChordVariationEvents(cleaned, 0, 0), cleaned));
}

} // namespace
} // namespace brovane::style_editor::test
