/*
 * Checks copyMusicFrom, which copies music from one style into another by element, track and chord
 * variation. Two small fixtures become KorfItems, a MusicCopySelection says what to copy, and the
 * result is read back as editor tracks or as a decoded style. An empty field in the selection
 * means "All". Copying all tracks gives the target variation the source's length, while copying
 * one track keeps the target's length and repeats or cuts the source to fit. Each copy comes back
 * as a new KorfItem, so one target can serve several copies in a test.
 */
#include "app/shell/user_error.h"
#include "app/style_ops/chord_variations.h"
#include "app/style_ops/style_settings.h"
#include "app/style_ops/style_structure.h"

#include "app/formats/set_style.h"
#include "app/formats/style_content.h"

#include "app/style_ops/tests/style_ops_test_support.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace brovane::style_ops {
namespace {

using formats::KorfItem;
using testing::styleNoteOff;
using testing::styleNoteOn;

// One 4/4 bar at 384 ticks to the quarter note; a 3/4 bar is 1152.
constexpr int kBar = 1536;

// One note of velocity 100 lasting 96 ticks, a sixteenth, as the on and off pair that a pattern
// holds.
std::vector<formats::PatternEvent> hit(std::int64_t tick, int key)
{
    return {styleNoteOn(tick, key, 100), styleNoteOff(tick + 96, key)};
}

// Var1 cv0: two bars, a Drum pattern of two bars (36 then 38) and a one-bar Bass pattern; no Perc. Var2 in 3/4.
// Fill1 cv0: one bar of Drum.
testing::StyleFixture sourceFixture()
{
    testing::StyleFixture f;
    f.name = "Source";
    auto drums = hit(0, 36);
    const auto second = hit(kBar, 38);
    drums.insert(drums.end(), second.begin(), second.end());
    // References number the patterns from 1, so {0, 0, 3} in Fill1 plays the third pattern here,
    // the hit on key 42. The middle value is the track: 0 Drum, 1 Perc, 2 Bass.
    f.patterns = {{0x0200, 2 * kBar, drums, {}}, {0x0300, kBar, hit(0, 40), {0, 0}}, {0x0200, kBar, hit(0, 42), {}}};
    testing::FixtureElement var1;
    var1.chordVariations = {{2 * kBar, {{0, 0, 1}, {1, 2, 2}}}};
    f.elements[0] = var1;
    testing::FixtureElement var2;
    // 3 * 8 + 2 is 3/4, and the 1152 ticks of the variation are one bar of it.
    var2.meterByte = 26;
    var2.chordVariations = {{1152, {{0, 0, 3}}}};
    f.elements[1] = var2;
    testing::FixtureElement fill1;
    fill1.chordVariations = {{kBar, {{0, 0, 3}}}};
    f.elements[6] = fill1;
    return f;
}

// Var1 cv0: four bars with Drum, Perc and Bass; Var3 cv0: one bar with Drum; Var2 in 4/4 with one variation.
testing::StyleFixture targetFixture()
{
    testing::StyleFixture f;
    f.name = "Target";
    f.patterns = {{0x0200, kBar, hit(0, 50), {}}, {0x0300, kBar, hit(0, 51), {0, 0}}};
    testing::FixtureElement var1;
    // Drum and Perc share pattern 1, so copying into one of them must not change what the other
    // plays.
    var1.chordVariations = {{4 * kBar, {{0, 0, 1}, {0, 1, 1}, {1, 2, 2}}}};
    f.elements[0] = var1;
    testing::FixtureElement var2;
    var2.chordVariations = {{kBar, {{0, 0, 1}}}};
    f.elements[1] = var2;
    testing::FixtureElement var3;
    var3.chordVariations = {{kBar, {{0, 0, 1}}}};
    f.elements[2] = var3;
    return f;
}

// Keeps only start and pitch, so comparisons made with it say nothing about note length or
// velocity.
std::vector<std::pair<std::int64_t, int>> notes(const KorfItem& style, int element, int cv, int track)
{
    std::vector<std::pair<std::int64_t, int>> out;
    for (const auto& n : chordVariationEditorTrack(style, element, cv, track).notes)
        out.emplace_back(n.start, n.pitch);
    return out;
}

std::int64_t lengthOf(const KorfItem& style, int element, int cv)
{
    return chordVariationEditorTrack(style, element, cv, 0).length;
}

// Puts the same track on both sides, or "All" on both when none is given. A copy between two
// different tracks has to write out the six fields itself.
MusicCopySelection one(int fromElement, int toElement, std::optional<int> track = std::nullopt, int fromCv = 0,
                       int toCv = 0)
{
    return {fromElement, toElement, track, track, fromCv, toCv};
}

TEST(CopyMusic, SelectionsAreRefusedInOrder)
{
    const KorfItem target = targetFixture().item();
    const KorfItem source = sourceFixture().item();
    const std::string unlike = "Kopjohet vetëm mes elementeve të ngjashëm: Variation me Variation, të tjerët mes tyre.";
    // The first case is one-sided in element, track and CV at once and the second in track and CV,
    // so the text returned shows which check comes first. Later cases pass the earlier checks:
    // one(0, 1, ..., 0, 6) joins two 4/4 Variations and fails only because a Variation holds
    // numbers 0 to 5, while the fill of the next case has no number 2.
    const std::vector<std::pair<MusicCopySelection, std::string>> cases{
        {{0, std::nullopt, 0, std::nullopt, 0, std::nullopt}, "Elementi \"All\" zgjidhet në të dyja anët."},
        {{std::nullopt, std::nullopt, 0, std::nullopt, 0, std::nullopt}, "Track \"All\" zgjidhet në të dyja anët."},
        {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1},
         "CV \"All\" zgjidhet në të dyja anët."},
        {{1, 5, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, unlike},
        {{5, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, unlike},
        {{1, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         "Metri i elementeve është i ndryshëm: s'mund të kopjohet."},
        {one(0, 1, std::nullopt, 0, 6), "Ky element s'ka këtë Chord Variation."},
        {one(6, 13, std::nullopt, 0, 2), "Ky element s'ka këtë Chord Variation."},
        {one(0, 0, 8), "Track i panjohur"},
    };
    for (const auto& [selection, text] : cases)
        EXPECT_EQ(test::refusal([&] { copyMusicFrom(target, source, selection); }), text) << text;
    // A chord variation the source lacks is not copied, so its target number is never judged.
    EXPECT_EQ(test::refusal([&] { copyMusicFrom(target, source, one(0, 1, std::nullopt, 3, 6)); }), "(accepted)");
    // Variations are elements 0 to 3; the other eleven form one group, so a fill may go into an
    // intro or an ending.
    EXPECT_EQ(compatibleElements(2), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(compatibleElements(6), (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    // Fill1 into Fill4: allowed, and made with the source's length.
    const KorfItem fills = copyMusicFrom(target, source, one(6, 13));
    // The target had no variation in element 13, so the note on key 42 also shows that one was
    // created there.
    EXPECT_EQ(notes(fills, 13, 0, 0), (std::vector<std::pair<std::int64_t, int>>{{0, 42}}));
}

TEST(CopyMusic, AllElementsSkipThoseOfAnotherMeter)
{
    const KorfItem target = targetFixture().item();
    const KorfItem copied = copyMusicFrom(target, sourceFixture().item());
    EXPECT_EQ(notes(copied, 0, 0, 0), (std::vector<std::pair<std::int64_t, int>>{{0, 36}, {kBar, 38}}));
    EXPECT_EQ(lengthOf(copied, 0, 0), 2 * kBar);               // all tracks: the target takes the source's length
    EXPECT_EQ(notes(copied, 1, 0, 0), notes(target, 1, 0, 0)); // Var2: 3/4 against 4/4, left alone
    EXPECT_EQ(notes(copied, 6, 0, 0), (std::vector<std::pair<std::int64_t, int>>{{0, 42}}));
    // The source has no Perc in Var1: the target's Perc is emptied; Bass is the source's.
    EXPECT_TRUE(notes(copied, 0, 0, 1).empty());
    // The source's Bass pattern is one bar long in a variation of two, so it is heard twice: at 0
    // and at 1536.
    EXPECT_EQ(notes(copied, 0, 0, 2), (std::vector<std::pair<std::int64_t, int>>{{0, 40}, {kBar, 40}}));
    // Track settings and meters stay the target's.
    const formats::SetStyle before = formats::decodeSetStyle(target);
    const formats::SetStyle after = formats::decodeSetStyle(copied);
    for (std::size_t e = 0; e < 15; ++e)
        EXPECT_EQ(after.elements[e].meterByte, before.elements[e].meterByte);
}

TEST(CopyMusic, OneTrackIsLaidOverTheTargetLength)
{
    const KorfItem target = targetFixture().item();
    const KorfItem source = sourceFixture().item();
    const KorfItem longer = copyMusicFrom(target, source, one(0, 0, 0));
    EXPECT_EQ(lengthOf(longer, 0, 0), 4 * kBar);
    // The two-bar source fills the four bars by starting again at 3072, which puts 36 there and 38
    // at 4608.
    EXPECT_EQ(notes(longer, 0, 0, 0),
              (std::vector<std::pair<std::int64_t, int>>{{0, 36}, {kBar, 38}, {2 * kBar, 36}, {3 * kBar, 38}}));
    EXPECT_EQ(notes(longer, 0, 0, 1), notes(target, 0, 0, 1)); // the other tracks stay

    const KorfItem shorter = copyMusicFrom(target, source, one(0, 2, 0));
    EXPECT_EQ(lengthOf(shorter, 2, 0), kBar);
    // The target has a single bar, so the hit on 38 at tick 1536 falls outside it and is dropped.
    EXPECT_EQ(notes(shorter, 2, 0, 0), (std::vector<std::pair<std::int64_t, int>>{{0, 36}}));

    // Drum into the Bass track of the same variation; an absent source Perc empties the target's Perc.
    const KorfItem moved = copyMusicFrom(target, source, {0, 0, 0, 2, 0, 0});
    EXPECT_EQ(notes(moved, 0, 0, 2).front(), (std::pair<std::int64_t, int>{0, 36}));
    const KorfItem emptied = copyMusicFrom(target, source, one(0, 0, 1));
    EXPECT_TRUE(notes(emptied, 0, 0, 1).empty());
    EXPECT_EQ(notes(emptied, 0, 0, 0), notes(target, 0, 0, 0));
}

TEST(CopyMusic, SelfCopyKeepsTheNotesWithOneReferencePerTrack)
{
    const KorfItem style = targetFixture().item();
    // Source and target are the same item here, so the copy must not lose notes it has still to
    // read.
    const KorfItem copied = copyMusicFrom(style, style, {0, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    for (int track = 0; track < 3; ++track)
        EXPECT_EQ(notes(copied, 0, 0, track), notes(style, 0, 0, track)) << track;
    const formats::SetStyle decoded = formats::decodeSetStyle(copied);
    // Without this the loop below could pass by having nothing to check.
    ASSERT_FALSE(decoded.elements[0].chordVariations.empty());
    for (const auto& v : decoded.elements[0].chordVariations) {
        std::set<int> tracks;
        // insert reports false for a track already in the set, so a second reference to one track
        // fails here.
        for (const auto& ref : v.refs)
            EXPECT_TRUE(tracks.insert(ref.track).second);
    }
}

TEST(CopyMusic, TargetWithoutAnyChordVariationModelsOnTheSource)
{
    // As a style conversion does: the template emptied of all its chord variations.
    testing::StyleFixture empty = targetFixture();
    // With elements and patterns both gone, the target has no variation or pattern of its own to
    // shape new ones on.
    empty.elements.clear();
    empty.patterns.clear();
    const KorfItem target = empty.item();
    const KorfItem source = sourceFixture().item();
    const KorfItem copied = copyMusicFrom(target, source);
    EXPECT_EQ(notes(copied, 0, 0, 0), notes(source, 0, 0, 0));
    EXPECT_EQ(notes(copied, 0, 0, 2), notes(source, 0, 0, 2));
    EXPECT_EQ(lengthOf(copied, 0, 0), 2 * kBar);
    EXPECT_EQ(notes(copied, 6, 0, 0), notes(source, 6, 0, 0));
    // Without a source variation there is still nothing to model on.
    const formats::StyleContent content = formats::parseStyleContentForReading(dataBytes(target));
    // The parsed content is const, so the call gets a copy it may change.
    formats::StyleContent copy = content;
    EXPECT_THROW(ensureChordVariation(copy, 0, 0), shell::UserError);
}

} // namespace
} // namespace brovane::style_ops
