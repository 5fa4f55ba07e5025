/*
 * Pins down the chords, named progressions, next-chord suggestions, detected keys and labels that
 * the key functions give for a root and a scale. Chord lists are joined into one line of symbols
 * before comparing, so a changed order or spelling fails a case just as a wrong chord does. Many
 * cases use root 0, and some repeat the question on another root to show that the answer moves
 * with it. The tests are independent and keep no state between them.
 */
#include "app/chord_pads/keys_and_scales.h"
#include "app/chord_pads/tests/melodies.h"

#include <gtest/gtest.h>

namespace brovane::chord_pads {
namespace {

using test::spelled;

TEST(KeyChords, TheSevenChordsOfEachKind)
{
    // The fifth chord carries a seventh in the major and both minor kinds, but not in hijaz, where
    // it is Gdim. Plain minor mixes two forms of the seventh degree: G7 contains B, while the last
    // chord is Bb.
    const std::vector<std::tuple<int, PadScale, std::string>> cases{
        {0, PadScale::major, "C Dm Em F G7 Am Bdim"},
        {0, PadScale::minor, "Cm Ddim Eb Fm G7 Ab Bb"},
        {0, PadScale::harmonicMinor, "Cm Ddim Ebaug Fm G7 Ab Bdim"},
        {0, PadScale::hijaz, "C C# Edim Fm Gdim Abaug Bbm"},
        {9, PadScale::minor, "Am Bdim C Dm E7 F G"},
        {7, PadScale::major, "G Am Bm C D7 Em F#dim"},
    };
    for (const auto& [root, scale, expected] : cases)
        EXPECT_EQ(spelled(diatonicChords(root, scale)), expected) << root << " " << scaleLabelSource(scale);
}

TEST(KeyChords, TheNamedProgressionsOfEachKindInC)
{
    const std::vector<std::pair<PadScale, std::vector<std::pair<std::string, std::string>>>> cases{
        {PadScale::major,
         {{"I \u2013 IV \u2013 V7 \u2013 I", "C F G7 C"},
          {"I \u2013 V \u2013 vi \u2013 IV", "C G Am F"},
          {"ii \u2013 V7 \u2013 I", "Dm7 G7 Cmaj7"},
          {"I \u2013 vi \u2013 IV \u2013 V", "C Am F G"},
          {"I \u2013 III7 \u2013 vi \u2013 IV", "C E7 Am F"}}},
        {PadScale::minor,
         {{"i \u2013 iv \u2013 V7", "Cm Fm G7 Cm"},
          {"i \u2013 VII \u2013 VI \u2013 V", "Cm Bb Ab G"},
          {"i \u2013 iv \u2013 VII \u2013 III", "Cm Fm Bb Eb"},
          {"i \u2013 VI \u2013 III \u2013 VII", "Cm Ab Eb Bb"},
          {"i \u2013 iv \u2013 VII \u2013 III \u2013 VI \u2013 ii\u00B0 \u2013 V7 \u2013 i",
           "Cm Fm Bb Eb Ab Ddim G7 Cm"},
          {"i \u2013 V7 \u2013 i \u2013 iv", "Cm G7 Cm Fm"}}},
        {PadScale::harmonicMinor,
         {{"i \u2013 iv \u2013 V7 \u2013 i", "Cm Fm G7 Cm"},
          {"i \u2013 VI \u2013 ii\u00B0 \u2013 V7", "Cm Ab Ddim G7"},
          {"i \u2013 iv \u2013 vii\u00B07 \u2013 i", "Cm Fm Bdim7 Cm"},
          {"i \u2013 III+ \u2013 VI \u2013 V7", "Cm Ebaug Ab G7"}}},
        {PadScale::hijaz,
         {{"Hijaz I \u2013 bII \u2013 I", "C C# C"},
          {"Hijaz I \u2013 bII \u2013 iv \u2013 I", "C C# Fm C"},
          {"Hijaz I \u2013 iv \u2013 bVII \u2013 I", "C Fm Bbm C"},
          {"Hijaz I \u2013 bII \u2013 bvii \u2013 I", "C C# Bbm C"}}},
    };
    for (const auto& [scale, rows] : cases) {
        const auto progressions = keyProgressions(0, scale);
        // This has to stop the test on a mismatch, since the loop below indexes progressions by
        // the expected row count.
        ASSERT_EQ(progressions.size(), rows.size()) << scaleLabelSource(scale);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(progressions[i].name, rows[i].first);
            EXPECT_EQ(spelled(progressions[i].chords), rows[i].second) << rows[i].first;
        }
    }
    EXPECT_EQ(spelled(keyProgressions(9, PadScale::major)[2].chords), "Bm7 E7 Amaj7");
}

TEST(KeySuggestions, RankedByRootMotionFromTheCurrentChord)
{
    // Lists stop at six chords. With no current chord they follow scale order, so Bdim drops off
    // the end in C major. From Cm, seven candidates remain once Cm itself is left out, and Eb is
    // the one that does not fit.
    const std::vector<std::tuple<std::optional<std::string>, int, PadScale, std::string>> cases{
        {std::nullopt, 0, PadScale::major, "C Dm Em F G7 Am"},
        {"G7", 0, PadScale::major, "C Dm F Em Am Bdim"},
        {"Am", 0, PadScale::major, "Dm Em G7 C Bdim F"},
        // The dominant and its flat-ninth form are both offered in minor.
        {"Cm", 0, PadScale::minor, "Fm G7 Bb G7/b9 Ddim Ab"},
        // Extensions do not count when the current chord is left out.
        {"Cm7", 0, PadScale::minor, "Fm G7 Bb G7/b9 Ddim Ab"},
    };
    for (const auto& [current, root, scale, expected] : cases) {
        const std::optional<Chord> chord = current ? parseChordSymbol(*current) : std::nullopt;
        EXPECT_EQ(spelled(suggestNextChords(chord, root, scale)), expected) << current.value_or("none");
    }
    // In hijaz the first two degrees point at each other: C suggests C# first, and C# suggests C.
    EXPECT_EQ(suggestNextChords(Chord(0), 0, PadScale::hijaz).front().symbol(), "C#");
    EXPECT_EQ(suggestNextChords(Chord(1), 0, PadScale::hijaz).front().symbol(), "C");
}

// Notes follow each other without gaps, so with the default length the third one starts at 768.
// Only the pitches and the common length vary between cases.
std::vector<formats::ClipNote> melody(const std::vector<int>& pitches, std::int64_t length = 384)
{
    std::vector<formats::ClipNote> notes;
    for (std::size_t i = 0; i < pitches.size(); ++i)
        notes.push_back({static_cast<std::int64_t>(i) * length, length, pitches[i], 100});
    return notes;
}

TEST(KeyDetection, FindsTheKeyTheMelodyLeansOn)
{
    // An empty melody has no evidence to weigh and gets the fixed answer C major.
    EXPECT_EQ(detectKey({}), std::pair(0, PadScale::major));
    // A single A, pitch 57 with 57 % 12 = 9, gives A major whether it lasts 1 tick or 100000, so
    // length alone must not tip the choice.
    for (std::int64_t length : {1, 384, 100000})
        EXPECT_EQ(detectKey({{500, length, 57, 90}}), std::pair(9, PadScale::major)) << length;
    // A scale that starts and ends on its tonic.
    EXPECT_EQ(detectKey(melody({67, 69, 71, 72, 74, 76, 78, 79})), std::pair(7, PadScale::major));
    // The melody's last note leans it to the minor tonic its notes share with the relative major.
    EXPECT_EQ(detectKey(melody({72, 71, 72, 74, 76, 72, 71, 69})), std::pair(9, PadScale::minor));
}

TEST(KeyNames, RootNameAndScaleLabel)
{
    EXPECT_EQ(keyName(9, PadScale::minor), "A minor");
    // A negative root wraps into the octave: -2 becomes 10, which is Bb. The C++ remainder of -2
    // by 12 is still -2, so a bare % would not be enough.
    EXPECT_EQ(keyName(-2, PadScale::hijaz), "Bb Hixhaz");
    // Intervals beyond an octave fold back: 17 counts as 5, the rise from G to C. An interval of 0
    // is a repeated root.
    EXPECT_EQ(intervalWeightOf(17), 3.0);
    EXPECT_EQ(intervalWeightOf(0), 0.5);
}

} // namespace
} // namespace brovane::chord_pads
