/*
 * Follows a melody through each stage of harmonising: cutting time into segments, listing
 * candidate chords, weighing the pitches in a segment, scoring how a chord fits them and how it
 * follows the last one, then choosing a path. The early tests fix the numbers of single stages,
 * and the path tests run them together on short tunes. Segments and notes share one tick scale,
 * with 384 to a quarter note and 1536 to a 4/4 bar. When a path test fails, the stage tests show
 * which score moved.
 */
#include "app/chord_pads/melody_harmony.h"
#include "app/chord_pads/tests/melodies.h"

#include <gtest/gtest.h>

namespace brovane::chord_pads {
namespace {

using test::kMajorTune;
using test::kMinorTune;
using test::quarters;
using test::spelled;

// Needs at least one note and a nonzero step. The first start is rounded down to the grid, so a
// tune starting at 1600 with step 1536 is cut from 1536. Integer division rounds toward zero, so
// this holds for starts of 0 or later.
std::string harmonised(const std::vector<formats::ClipNote>& notes, std::int64_t step, int key, PadScale scale)
{
    std::int64_t first = notes.front().start;
    std::int64_t end = 0;
    for (const auto& note : notes) {
        first = std::min(first, note.start);
        end = std::max(end, note.start + note.length);
    }
    return spelled(chooseChordPath(notes, harmonySegments(first / step * step, end, step), key, scale));
}

TEST(HarmonySegments, GridCellsWithAShortTailJoined)
{
    using S = std::vector<HarmonySegment>;
    EXPECT_EQ(harmonySegments(0, 6144, 1536), (S{{0, 1536}, {1536, 1536}, {3072, 1536}, {4608, 1536}}));
    // The last 100 ticks are less than a quarter of the step, 384, so they lengthen the fourth
    // segment to 1636.
    EXPECT_EQ(harmonySegments(0, 6244, 1536), (S{{0, 1536}, {1536, 1536}, {3072, 1536}, {4608, 1636}}));
    // A tail of a quarter step or more stands alone; a lone short segment stays.
    EXPECT_EQ(harmonySegments(0, 1920, 1536), (S{{0, 1536}, {1536, 384}}));
    EXPECT_EQ(harmonySegments(1536, 1600, 1536), (S{{1536, 64}}));
    // Cuts fall on multiples of the step, not at step distances from the start: 700 runs to 1536,
    // which is 836 ticks. The 464 left over exceed 384 and stand alone.
    EXPECT_EQ(harmonySegments(700, 2000, 1536), (S{{700, 836}, {1536, 464}}));
    EXPECT_TRUE(harmonySegments(100, 100, 1536).empty());
    // A step of 0 gives no segments, so it must be caught before any division by it.
    EXPECT_TRUE(harmonySegments(0, 100, 0).empty());
}

TEST(HarmonyCandidates, MajorGetsBothFifthChords)
{
    // Major keeps the plain G in scale order and adds G7 at the end. Minor has only the seventh
    // form on its fifth degree.
    EXPECT_EQ(spelled(harmonyCandidates(0, PadScale::major)), "C Dm Em F G Am Bdim G7");
    EXPECT_EQ(spelled(harmonyCandidates(9, PadScale::minor)), "Am Bdim C Dm E7 F G");
    EXPECT_EQ(spelled(harmonyCandidates(0, PadScale::hijaz)), "C C# Edim Fm Gdim Abaug Bbm");
}

TEST(HarmonyWeights, OverlapTicksWithTheDownbeatWeighted)
{
    const std::vector<formats::ClipNote> notes{
        {0, 384, 60, 100},    // on the downbeat
        {90, 200, 62, 100},   // 90 ticks in: less than 1536 / 16 = 96, near the start
        {96, 100, 64, 100},   // exactly 96 in: not near
        {1400, 400, 67, 100}, // 136 of it inside
        {1536, 10, 69, 100},  // outside
        {-50, 100, 72, 100},  // starts 50 before: near, 50 inside
    };
    const auto w = segmentPitchWeights(notes, 0, 1536);
    // Pitches 60 and 72 share class 0, so their weights add up. The note that began early counts
    // only its 50 ticks inside the segment, yet still gets the 1.6 factor.
    EXPECT_DOUBLE_EQ(w[0], 384 * 1.6 + 50 * 1.6);
    EXPECT_DOUBLE_EQ(w[2], 200 * 1.6);
    EXPECT_DOUBLE_EQ(w[4], 100);
    EXPECT_DOUBLE_EQ(w[7], 136);
    EXPECT_DOUBLE_EQ(w[9], 0);
    EXPECT_FALSE(isSilent(w));
    // The latest note ends at 1800, so nothing sounds from 2000 on.
    EXPECT_TRUE(isSilent(segmentPitchWeights(notes, 2000, 3000)));
}

TEST(HarmonyFit, ChordTonesForNonChordTonesAgainst)
{
    auto only = [](int pc, double weight = 10) {
        PitchWeights w{};
        w[static_cast<std::size_t>(pc)] = weight;
        return w;
    };
    // Fit is divided by the total weight, so a weight of 10 on the root gives 1.15: 1 for a chord
    // tone and 0.15 more for the root.
    EXPECT_DOUBLE_EQ(Chord(0).melodyFit(only(0)), 1.15);
    EXPECT_DOUBLE_EQ(Chord(0).melodyFit(only(4)), 1.0);
    EXPECT_DOUBLE_EQ(Chord(0).melodyFit(only(1)), -0.9);
    EXPECT_DOUBLE_EQ(Chord(0).melodyFit(only(2)), -0.3);
    // D is the third of Bdim and earns the full 1.0, but a diminished chord pays a flat 0.3.
    EXPECT_DOUBLE_EQ(Chord(11, PadQuality::dim).melodyFit(only(2)), 1.0 - 0.3);
    // No weight must give 0, not a division by zero.
    EXPECT_DOUBLE_EQ(Chord(0).melodyFit(PitchWeights{}), 0.0);
    PitchWeights mixed{};
    mixed[7] = 30;
    mixed[9] = 10;
    // G adds its 30, A is outside the chord and takes off 0.3 * 10, and 27 over the total of 40 is
    // 0.675.
    EXPECT_DOUBLE_EQ(Chord(0).melodyFit(mixed), (30 - 3.0) / 40);
}

TEST(HarmonyTransitions, RepeatsResolutionsAndCadences)
{
    const Chord c(0);
    EXPECT_DOUBLE_EQ(chordTransitionScore(c, c, true, 0, PadScale::major), 0.25);
    EXPECT_DOUBLE_EQ(chordTransitionScore(c, c, false, 0, PadScale::major), -0.05);
    EXPECT_DOUBLE_EQ(chordTransitionScore(Chord(7, PadQuality::maj, {"7"}), c, false, 0, PadScale::major),
                     0.06 * 3.0 + 0.3);
    EXPECT_DOUBLE_EQ(chordTransitionScore(Chord(11, PadQuality::dim), c, false, 0, PadScale::major), 0.06 * 1.2 + 0.15);
    // Root motion from C# to C is worth 0.8 in either scale. Only hijaz adds the 0.3 bonus, so the
    // step scores 0.348 there and 0.048 in major.
    EXPECT_DOUBLE_EQ(chordTransitionScore(Chord(1), c, false, 0, PadScale::hijaz), 0.06 * 0.8 + 0.3);
    EXPECT_DOUBLE_EQ(chordTransitionScore(Chord(1), c, false, 0, PadScale::major), 0.06 * 0.8);
}

TEST(HarmonyPath, FourBarMelodiesInMajorAndMinor)
{
    const auto major = quarters(kMajorTune);
    EXPECT_EQ(harmonised(major, 1536, 0, PadScale::major), "C F G7 C");
    // Half-bar steps give eight segments. The third bar splits into D F and B G, so Dm now comes
    // before the G7 that covered the whole bar.
    EXPECT_EQ(harmonised(major, 768, 0, PadScale::major), "C C F Am Dm G7 C C");
    EXPECT_EQ(harmonised(quarters(kMinorTune), 1536, 9, PadScale::minor), "Am E7 Am Dm");
    // One more short note after the last bar joins the last segment.
    auto longer = major;
    longer.push_back({6144, 100, 60, 100});
    EXPECT_EQ(harmonySegments(0, 6244, 1536).size(), 4u);
    EXPECT_EQ(harmonised(longer, 1536, 0, PadScale::major), "C F G7 C");
    EXPECT_TRUE(chooseChordPath(major, {}, 0, PadScale::major).empty());
}

TEST(HarmonyPath, ARestKeepsTheChordBeforeIt)
{
    // A bar of G7 tones, then a bar without melody, then C.
    std::vector<formats::ClipNote> notes = quarters({67, 71, 74, 77});
    for (auto& note : quarters({72, 76, 79, 72}, 3072))
        notes.push_back(note);
    // No note starts or sounds between 1536 and 3072, which makes the middle segment silent.
    const std::vector<HarmonySegment> segments{{0, 1536}, {1536, 1536}, {3072, 1536}};
    const auto chords = chooseChordPath(notes, segments, 0, PadScale::major);
    ASSERT_EQ(chords.size(), 3u);
    EXPECT_EQ(chords[0], chords[1]);
    // The same bars all sounding: the middle bar's chord now changes to fit its own notes.
    for (auto& note : quarters({69, 72, 76, 72}, 1536))
        notes.push_back(note);
    // The middle bar's notes were added after the third bar's, so this list is not in time order
    // and the path must not rely on that.
    const auto sounding = chooseChordPath(notes, segments, 0, PadScale::major);
    EXPECT_NE(sounding[0], sounding[1]);
}

} // namespace
} // namespace brovane::chord_pads
