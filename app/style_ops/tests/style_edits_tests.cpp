#include "app/shell/user_error.h"
#include "app/style_ops/style_settings.h"
#include "app/style_ops/style_structure.h"

#include "app/formats/set_style.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brovane::style_ops {
namespace {

using formats::KorfItem;
using formats::SoundAddress;

// Var1 with an empty chord variation 0 and a played one 1; Var2 with one played variation.
testing::StyleFixture twoElements()
{
    testing::StyleFixture fixture;
    fixture.patterns = {{0x0200, 1536, {}},
                        {0x0200, 1536, {testing::styleNoteOn(0, 36, 100), testing::styleNoteOff(96, 36)}}};
    testing::FixtureElement var1;
    var1.chordVariations = {{1536, {{0, 0, 1}}}, {1536, {{0, 0, 2}}}};
    testing::FixtureElement var2;
    var2.chordVariations = {{1536, {{0, 1, 2}}}};
    fixture.elements[0] = var1;
    fixture.elements[1] = var2;
    return fixture;
}

TEST(StyleEdits, EmptyChordVariationsAreDroppedAndTheOthersKeepTheirNumbers)
{
    const KorfItem style = twoElements().item();
    const formats::SetStyle after = formats::decodeSetStyle(clearEmptyChordVariations(style));
    EXPECT_EQ(after.elements[0].chordVariationMask, 0b10);
    ASSERT_EQ(after.elements[0].chordVariations.size(), 1u);
    EXPECT_EQ(after.elements[0].chordVariations[0].number, 1);
    EXPECT_EQ(after.elements[1].chordVariationMask, 0b1);
    // Nothing empty left: the very same style.
    const KorfItem again = clearEmptyChordVariations(clearEmptyChordVariations(style));
    EXPECT_TRUE(clearEmptyChordVariations(again).entries[0].chunk.isSameSliceAs(again.entries[0].chunk));
}

TEST(StyleEdits, ClearingTheMusicKeepsTheStructure)
{
    const KorfItem style = twoElements().item();
    const KorfItem cleared = clearMusic(style);
    const formats::SetStyle before = formats::decodeSetStyle(style);
    const formats::SetStyle after = formats::decodeSetStyle(cleared);
    // The pattern the two elements share is copied when the first of them is cleaned, so each has its own.
    EXPECT_EQ(after.patterns.size(), before.patterns.size() + 1);
    for (const auto& pattern : after.patterns)
        for (const auto& event : pattern.data.events)
            EXPECT_EQ(event.kind, formats::kStyleKindMeta);
    for (std::size_t e = 0; e < 15; ++e) {
        EXPECT_EQ(after.elements[e].chordVariationMask, before.elements[e].chordVariationMask);
        EXPECT_EQ(after.elements[e].chordVariations.size(), before.elements[e].chordVariations.size());
    }
    // Then every variation is empty and dropped; a style without notes is given back as it is.
    const formats::SetStyle dropped = formats::decodeSetStyle(clearEmptyChordVariations(cleared));
    EXPECT_TRUE(dropped.elements[0].chordVariations.empty());
    EXPECT_TRUE(dropped.elements[1].chordVariations.empty());
    EXPECT_TRUE(clearMusic(cleared).entries[0].chunk.isSameSliceAs(cleared.entries[0].chunk));
}

TEST(StyleEdits, ChordTablesKeepTheirSizeAndTheElementsVariations)
{
    const KorfItem style = twoElements().item();
    std::vector<int> var1(30, 1); // longer than the table: the rest is ignored
    const std::map<int, std::vector<int>> tables{{0, var1}, {4, {1, 2, 1}}}; // 2 is no variation of an Intro
    const formats::SetStyle after = formats::decodeSetStyle(setChordVariationTables(style, tables));
    EXPECT_EQ(after.elements[0].chordTable, std::vector<int>(24, 1));
    std::vector<int> intro(24, 0);
    intro[0] = 1;
    EXPECT_EQ(after.elements[4].chordTable, intro);
    const KorfItem same = setChordVariationTables(style, {{2, std::vector<int>(24, 0)}});
    EXPECT_TRUE(same.entries[0].chunk.isSameSliceAs(style.entries[0].chunk));
}

TEST(StyleEdits, TempoIsWrittenInsideItsRangeOnly)
{
    const KorfItem style = twoElements().item();
    EXPECT_EQ(formats::decodeSetStyle(withTempo(style, 250)).tempo(), std::optional<int>(250));
    EXPECT_EQ(formats::decodeSetStyle(withTempo(style, 30)).tempo(), std::optional<int>(30));
    for (const int bpm : {29, 251, 0}) {
        try {
            withTempo(style, bpm);
            ADD_FAILURE() << bpm;
        }
        catch (const shell::UserError& e) {
            EXPECT_STREQ(e.what(), "Tempo duhet të jetë nga 30 deri në 250.");
        }
    }
    testing::StyleFixture noTempo = twoElements();
    noTempo.tempo.reset();
    const KorfItem withField = withTempo(noTempo.item(), 88); // the field exists, it only held no valid tempo
    EXPECT_EQ(formats::decodeSetStyle(withField).tempo(), std::optional<int>(88));
    // The settings payload round-trips through its own replacement.
    const KorfItem replaced = withSettingsPayload(style, styleSettingsPayload(withField));
    EXPECT_EQ(formats::decodeSetStyle(replaced).tempo(), std::optional<int>(88));
    EXPECT_TRUE(replaced.entries[0].chunk.isSameSliceAs(style.entries[0].chunk));
}

TEST(StyleEdits, TrackSettingsBatchWritesTheValidEntriesAndListsTheOthers)
{
    const KorfItem style = twoElements().item();
    const std::vector<std::tuple<int, int, TrackSettings>> batch{
        {0, 3, {90, SoundAddress{121, 7, 8}, 40, 80}},
        {1, 0, {std::nullopt, std::nullopt, 30, std::nullopt}}, // Drum has no key range
        {1, 8, {50, std::nullopt, std::nullopt, std::nullopt}},
        {2, 4, {std::nullopt, std::nullopt, 90, 20}},
        {3, 5, {128, std::nullopt, std::nullopt, std::nullopt}},
        {4, 6, {std::nullopt, SoundAddress{121, 128, 0}, std::nullopt, std::nullopt}},
        {1, 2, {12, std::nullopt, std::nullopt, std::nullopt}},
    };
    const TrackSettingsBatchResult result = setTrackSettingsBatch(style, batch);
    const std::vector<std::tuple<int, int, std::string>> expected{
        {1, 0, "Track-et Drum dhe Perc s'kanë diapazon tastesh"},
        {1, 8, "Track i panjohur"},
        {2, 4, "Tasti i ulët është mbi tastin e lartë"},
        {3, 5, "Expression duhet të jetë 0–127"},
        {4, 6, "Tingulli duhet të ketë vlera 0–127"},
    };
    ASSERT_EQ(result.problems.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(std::tie(result.problems[i].element, result.problems[i].track, result.problems[i].text), expected[i]);
    const formats::SetStyle before = formats::decodeSetStyle(style);
    const formats::SetStyle after = formats::decodeSetStyle(result.style);
    const auto& written = after.elements[0].tracks[3];
    EXPECT_EQ(std::tie(written.expression, written.lowKey, written.highKey), std::make_tuple(90, 40, 80));
    EXPECT_EQ(written.sound, (SoundAddress{121, 7, 8}));
    EXPECT_EQ(after.elements[1].tracks[2].expression, 12);
    EXPECT_EQ(after.elements[2].tracks[4].lowKey, before.elements[2].tracks[4].lowKey);
    // Only refused entries: the style itself.
    const auto refused = setTrackSettingsBatch(style, {{0, 9, {1, std::nullopt, std::nullopt, std::nullopt}}});
    EXPECT_EQ(refused.problems.size(), 1u);
    EXPECT_TRUE(refused.style.entries[0].chunk.isSameSliceAs(style.entries[0].chunk));
}

TEST(StyleEdits, MusicIsCopiedIntoElementsOfTheSameMeterOnly)
{
    testing::StyleFixture target;
    target.elements[1].meterByte = 26; // Var2 in 3/4: the 4/4 source's Var2 does not fit
    const KorfItem copied = copyMusicFrom(target.item(), twoElements().item());
    const formats::SetStyle after = formats::decodeSetStyle(copied);
    ASSERT_EQ(after.elements[0].chordVariations.size(), 2u);
    EXPECT_EQ(after.elements[0].chordVariationMask, 0b11);
    EXPECT_EQ(after.elements[0].chordVariations[1].refs.size(), 1u);
    EXPECT_EQ(after.patterns.at(static_cast<std::size_t>(after.elements[0].chordVariations[1].refs[0].pattern - 1))
                  .data.events.size(),
              3u); // note on, note off, end of track
    EXPECT_TRUE(after.elements[1].chordVariations.empty());
    EXPECT_EQ(after.elements[1].meterByte, 26);
}

} // namespace
} // namespace brovane::style_ops
