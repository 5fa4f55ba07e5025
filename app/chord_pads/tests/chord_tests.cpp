/*
 * Checks the chord value and the text around it: symbols, tones, note spelling, equality, and the
 * parser that turns a symbol back into a chord. Most tests are tables of cases run through one
 * loop, so a new rule usually needs only a new row. Roots and basses are pitch classes counted
 * from C as 0, and extensions are short strings in which "7" is the minor seventh and "j7" the
 * major one. The symbol and parser tables mirror each other, and a change to one side has to hold
 * for the other.
 */
#include "app/chord_pads/chord.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace brovane::chord_pads {
namespace {

using Q = PadQuality;

TEST(ChordSymbol, SpellsEveryQualityExtensionAndBass)
{
    struct Case {
        Chord chord;
        const char* symbol;
    };
    // The same extension can print in different ways depending on its company. "13" reads as 6
    // without a seventh and as 13 with one, and "#11" beside a lone minor seventh reads as a flat
    // fifth.
    const Case cases[] = {
        {Chord(0), "C"},
        {Chord(9, Q::min), "Am"},
        {Chord(7, Q::maj, {"7", "b9"}), "G7/b9"},
        {Chord(11, Q::min, {"7", "#11"}), "Bm7b5"},
        {Chord(0, Q::dim, {"7"}), "Cdim7"},
        {Chord(0, Q::maj, {"13"}), "C6"},
        {Chord(0, Q::maj, {"7", "13"}), "C7/13"},
        {Chord(0, Q::maj, {"j7", "9"}), "Cmaj7/9"},
        {Chord(0, Q::maj, {"7", "#11"}), "C7/b5"},
        {Chord(0, Q::maj, {"7", "9", "#11"}), "C7/9/#11"},
        {Chord(0, Q::maj, {"7", "b13"}), "C7/#5"},
        {Chord(0, Q::sus4, {"7", "9"}), "C7sus4/9"},
        {Chord(0, Q::min, {"j7"}), "Cmmaj7"},
        {Chord(5, Q::maj, {}, 9), "F/A"},
        {Chord(0, Q::maj, {"13", "9"}), "C6/9"},
        {Chord(0, Q::maj, {"9"}), "C/9"},
        // A real tension keeps the #11 from reading as a flat fifth.
        {Chord(0, Q::min, {"7", "#11", "9"}), "Cm7/9/#11"},
        {Chord(0, Q::dim, {"#11"}), "Cdim/#11"},
        {Chord(0, Q::aug, {"b13"}), "Caug/b13"},
        {Chord(0, Q::maj, {"b13"}), "C/#5"},
        // Both sevenths can come from a stored file: only the minor one shows.
        {Chord(0, Q::maj, {"j7", "7"}), "C7"},
        {Chord(1), "C#"},
        {Chord(10, Q::maj, {"7"}, 2), "Bb7/D"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.chord.symbol(), c.symbol);
}

TEST(ChordTones, IntervalsAndPitchClasses)
{
    // The pitch classes follow the order of the intervals and are not sorted themselves: from root
    // 7, the intervals 0, 1, 4, 7, 10 give 7, 8, 11, then 14 as 2 and 17 as 5.
    const Chord g7b9(7, Q::maj, {"7", "b9"});
    EXPECT_EQ(g7b9.intervals(), (std::vector<int>{0, 1, 4, 7, 10}));
    EXPECT_EQ(g7b9.pitchClasses(), (std::vector<int>{7, 8, 11, 2, 5}));
    // With a minor seventh and no other tension, "#11" takes the place of the fifth, so 6 stands
    // here and 7 is gone. In the next line "b13" does the same with 8.
    EXPECT_EQ(Chord(11, Q::min, {"7", "#11"}).intervals(), (std::vector<int>{0, 3, 6, 10}));
    EXPECT_EQ(Chord(0, Q::maj, {"7", "b13"}).intervals(), (std::vector<int>{0, 4, 8, 10}));
    // In a diminished chord "7" means the diminished seventh, 9 semitones up, not 10.
    EXPECT_EQ(Chord(0, Q::dim, {"7"}).intervals(), (std::vector<int>{0, 3, 6, 9}));
    // The eleventh is the fourth the chord already has, and it must not appear twice.
    EXPECT_EQ(Chord(0, Q::sus4, {"11"}).intervals(), (std::vector<int>{0, 5, 7}));
    EXPECT_EQ(Chord(0, Q::maj, {"b13"}).intervals(), (std::vector<int>{0, 4, 8}));
    EXPECT_TRUE(Chord(7, Q::maj, {"7"}).isDominantSeventh());
    EXPECT_FALSE(Chord(7, Q::min, {"7"}).isDominantSeventh());
}

TEST(ChordTones, EachToneIsSpelledFromTheRoot)
{
    // The same pitch class takes its name from its place in the chord: 3 is Eb as the fifth of Ab
    // but D# as the sharp ninth of C. The third of C# is E#, not F.
    const struct {
        Chord chord;
        std::vector<std::string> names; // the chord's tones from the root up, as spelled
    } cases[] = {
        {Chord(4, Q::maj, {"7"}), {"E", "G#", "B", "D"}},
        {Chord(8, Q::maj), {"Ab", "C", "Eb"}},
        {Chord(10, Q::min), {"Bb", "Db", "F"}},
        {Chord(6, Q::dim, {"7"}), {"F#", "A", "C", "Eb"}},
        {Chord(0, Q::aug), {"C", "E", "G#"}},
        {Chord(0, Q::maj, {"7", "#9"}), {"C", "D#", "E", "G", "Bb"}},
        {Chord(1, Q::maj), {"C#", "E#", "G#"}},
        {Chord(11, Q::min, {"7", "#11"}), {"B", "D", "F", "A"}}, // Bm7b5
        {Chord(2, Q::sus4, {"7"}), {"D", "G", "A", "C"}},        // D7sus4
        {Chord(7, Q::maj, {"7", "b9", "b13"}), {"G", "Ab", "B", "D", "Eb", "F"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chord.symbol());
        std::vector<std::string> names;
        for (int pc : c.chord.pitchClasses())
            names.push_back(c.chord.spell(pc));
        EXPECT_EQ(names, c.names);
    }
    // A slash bass that is no chord tone keeps its plain name.
    EXPECT_EQ(Chord(0, Q::maj, {}, 9).spell(9), "A");
    // 20 is reduced to 8 before it is spelled, so a pitch from a higher octave gets the same name.
    EXPECT_EQ(Chord(4, Q::maj, {"7"}).spell(8 + 12), "G#");
}

TEST(ChordValue, ConstructorReducesRootAndBass)
{
    EXPECT_EQ(Chord(14).root(), 2);
    EXPECT_EQ(Chord(-1).root(), 11);
    EXPECT_EQ(Chord(0, Q::maj, {}, 12).bass(), std::nullopt);
    EXPECT_EQ(Chord(7, Q::maj, {}, 19).bass(), std::nullopt);
    EXPECT_EQ(Chord(0, Q::maj, {}, -1).bass(), 11);
    // Repeated extensions collapse into one, and "add9" is not kept as an extension.
    EXPECT_EQ(Chord(0, Q::maj, {"9", "add9", "9"}).extensions(), (std::vector<std::string>{"9"}));
}

TEST(ChordValue, CopyWithKeepsOrReplacesMembers)
{
    const Chord withBass(0, Q::maj, {"7"}, 4);
    // Clearing wins when a bass is given in the same change.
    EXPECT_EQ(withBass.copyWith({.bass = 4, .clearBass = true}).bass(), std::nullopt);
    // The new root equals the bass: the bass goes.
    EXPECT_EQ(withBass.copyWith({.root = 4}).bass(), std::nullopt);
    const Chord minor = withBass.copyWith({.quality = Q::min});
    EXPECT_EQ(minor, Chord(0, Q::min, {"7"}, 4));
    EXPECT_EQ(withBass.copyWith({.bass = 7}).bass(), 7);
}

TEST(ChordValue, EqualityAndHashIgnoreExtensionOrder)
{
    const Chord a(0, Q::maj, {"7", "9"});
    const Chord b(0, Q::maj, {"9", "7"});
    EXPECT_EQ(a, b);
    // Chords that compare equal must hash alike; otherwise the set below could hold both spellings
    // and count three.
    EXPECT_EQ(ChordHash{}(a), ChordHash{}(b));
    EXPECT_NE(a, Chord(0, Q::maj, {"7"}));
    EXPECT_NE(a, Chord(0, Q::maj, {"7", "9"}, 4));
    std::unordered_set<Chord, ChordHash> set{a, b, Chord(2)};
    EXPECT_EQ(set.size(), 2u);
}

TEST(ChordSymbolParser, ReadsTheUsualSpellings)
{
    struct Case {
        const char* text;
        Chord chord;
    };
    // The rows come in groups that differ by one detail. "C9" brings a minor seventh with it,
    // while "Cadd9", "C2" and "C(9)" do not. A minus after the root means minor, but after the
    // seventh it lowers the ninth. "Cb5" is a chord on C flat, root 11, and not a C with a flat
    // fifth.
    const Case cases[] = {
        {"Cm7", Chord(0, Q::min, {"7"})},
        {"G7/b9", Chord(7, Q::maj, {"7", "b9"})},
        {"G7(b9)", Chord(7, Q::maj, {"7", "b9"})},
        {"G7-9", Chord(7, Q::maj, {"7", "b9"})},
        {"F/A", Chord(5, Q::maj, {}, 9)},
        {"Ebmaj7", Chord(3, Q::maj, {"j7"})},
        {"ebMaj7", Chord(3, Q::maj, {"j7"})},
        {"Eb\u03947", Chord(3, Q::maj, {"j7"})},
        {"Bm7b5", Chord(11, Q::min, {"7", "#11"})},
        {"B\u00F8", Chord(11, Q::min, {"7", "#11"})},
        {"B\u00F87", Chord(11, Q::min, {"7", "#11"})},
        {"C9", Chord(0, Q::maj, {"9", "7"})},
        {"Cmaj9", Chord(0, Q::maj, {"9", "j7"})},
        {"Cadd9", Chord(0, Q::maj, {"9"})},
        {"C2", Chord(0, Q::maj, {"9"})},
        {"C(9)", Chord(0, Q::maj, {"9"})},
        {"C6/9", Chord(0, Q::maj, {"13", "9"})},
        {"C13", Chord(0, Q::maj, {"13", "7"})},
        {"C4", Chord(0, Q::sus4)},
        {"Csus", Chord(0, Q::sus4)},
        {"C5", Chord(0)},
        {"C7#5", Chord(0, Q::maj, {"7", "b13"})},
        {"C7+5", Chord(0, Q::maj, {"7", "b13"})},
        {"C7b5", Chord(0, Q::maj, {"7", "#11"})},
        {"Cm(maj7)", Chord(0, Q::min, {"j7"})},
        {"CmM7", Chord(0, Q::min, {"j7"})},
        {"C\u00B07", Chord(0, Q::dim, {"7"})},
        {"Co7", Chord(0, Q::dim, {"7"})},
        {"C+", Chord(0, Q::aug)},
        {"C-7", Chord(0, Q::min, {"7"})},
        {"C 7", Chord(0, Q::maj, {"7"})},
        {"Db", Chord(1)},
        {"Cb5", Chord(11)},
        {"Cmaj", Chord(0)},
        {"CM7", Chord(0, Q::maj, {"j7"})},
        {"C7sus4", Chord(0, Q::sus4, {"7"})},
        {"B\u266D7/D", Chord(10, Q::maj, {"7"}, 2)},
        {"Bb7/D", Chord(10, Q::maj, {"7"}, 2)},
    };
    for (const auto& c : cases) {
        const auto parsed = parseChordSymbol(c.text);
        // Stops the test on a refused symbol, since the next line reads the parsed value.
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, c.chord) << c.text << " read as " << parsed->symbol();
    }
    // The chord stores only the pitch class, so the spelling that was typed is lost and 1 prints
    // as C#.
    EXPECT_EQ(parseChordSymbol("Db")->symbol(), "C#");
    EXPECT_EQ(parseChordSymbol("C7sus4")->symbol(), "C7sus4");
}

TEST(ChordSymbolParser, RefusesWhatIsNoChord)
{
    // Text left over after a good beginning refuses the whole symbol, as in "C7x". Extensions
    // written together or with only a space between them are refused too, though "C6/9" reads, and
    // a slash bass in lower case is no bass even though a root may be.
    for (const char* text : {"", "   ", "H7", "C7b6", "C7x", "C69", "C79", "C7 9", "C/e", "7", "Cmaj7/9x"})
        EXPECT_FALSE(parseChordSymbol(text)) << text;
}

TEST(ChordSymbolParser, SymbolsReadBackAsTheSameChord)
{
    // After a slash the parser has to tell a bass from an extension: "F/A" must come back with a
    // bass, and the slash in the chord with a major seventh and a ninth with a tension.
    const Chord chords[] = {Chord(7, Q::maj, {"7", "b9"}),
                            Chord(11, Q::min, {"7", "#11"}),
                            Chord(0, Q::dim, {"7"}),
                            Chord(5, Q::maj, {}, 9),
                            Chord(3, Q::maj, {"j7", "9"}),
                            Chord(8, Q::min, {"7"}),
                            Chord(0, Q::sus2),
                            Chord(2, Q::aug)};
    for (const auto& chord : chords) {
        const auto parsed = parseChordSymbol(chord.symbol());
        ASSERT_TRUE(parsed) << chord.symbol();
        EXPECT_EQ(*parsed, chord) << chord.symbol();
    }
}

TEST(PitchClassNames, NamesAndAliasesAreCaseSensitive)
{
    // These names are stricter than chord symbols, where "ebMaj7" is accepted. Names that cross
    // the octave wrap round, so Cb is 11 and B# is 0.
    EXPECT_EQ(pitchClassOfName("Eb"), 3);
    EXPECT_EQ(pitchClassOfName("Db"), 1);
    EXPECT_EQ(pitchClassOfName("E#"), 5);
    EXPECT_EQ(pitchClassOfName("Cb"), 11);
    EXPECT_EQ(pitchClassOfName("B#"), 0);
    EXPECT_EQ(pitchClassOfName("db"), std::nullopt);
    EXPECT_EQ(pitchClassOfName("H"), std::nullopt);
}

} // namespace
} // namespace brovane::chord_pads
