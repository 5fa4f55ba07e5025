#include "app/players/chords.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brovane::players {
namespace {

using Message = std::vector<std::uint8_t>;

constexpr PlayedChord C{0, 0};
constexpr PlayedChord CM7{0, 2};
constexpr PlayedChord G7{7, 12};

Message on(int note, int velocity = 100, int channel = 0)
{
    return {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(note),
            static_cast<std::uint8_t>(velocity)};
}
Message off(int note)
{
    return {0x80, static_cast<std::uint8_t>(note), 64};
}

TEST(ChordTypes, TheTableNamesEachTypeAndTellsMinorAndMajorThirds)
{
    const auto& types = chordTypes();
    std::vector<std::string> minor;
    std::vector<std::string> majorThird;
    for (const ChordType& t : types) {
        if (t.isMinor())
            minor.emplace_back(t.name);
        if (t.hasMajorThird())
            majorThird.emplace_back(t.displayName());
    }
    EXPECT_EQ(minor, (std::vector<std::string>{"m", "m6", "m7", "m7(b5)", "m(M7)", "dim", "dim(M7)", "dim7"}));
    EXPECT_EQ(majorThird,
              (std::vector<std::string>{"Maj", "6", "M7", "M7(b5)", "7", "7(b5)", "#5", "7(#5)", "M7(#5)", "b5"}));
    EXPECT_EQ(types[20].name, "1+5");
    EXPECT_EQ(types[23].name, "dim7");
    EXPECT_EQ(&chordTypeClamped(99), &types[23]);
    EXPECT_EQ(&chordTypeClamped(-1), &types[0]);
}

TEST(PlayedChord, LabelIsRootNameAndTypeName)
{
    EXPECT_EQ(C.label(), "C");
    EXPECT_EQ((PlayedChord{9, 7}).label(), "Am");
    EXPECT_EQ((PlayedChord{2, 9}).label(), "Dm7");
    EXPECT_EQ((PlayedChord{10, 12}).label(), "Bb7");
    EXPECT_EQ((PlayedChord{6, 4}).label(), "F#sus");
}

TEST(ChordRecognizer, HeldNotesBelowTheSplitBecomeChordsAndReleasesNeverChangeThem)
{
    struct Step {
        Message message;
        std::optional<PlayedChord> reported;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"C, then E (no chord), then G", {{on(48), PlayedChord{0, 21}}, {on(52), std::nullopt}, {on(55), C}}},
        {"CM7, B released and pressed again",
         {{on(48), PlayedChord{0, 21}},
          {on(52), std::nullopt},
          {on(55), C},
          {on(59), CM7},
          {off(59), std::nullopt},
          {on(59), std::nullopt}}},
        {"G7 with G lowest",
         {{on(43), PlayedChord{7, 21}}, {on(47), std::nullopt}, {on(50), PlayedChord{7, 0}}, {on(53), G7}}},
        {"G7 with B lowest (root found on G)",
         {{on(47), PlayedChord{11, 21}}, {on(50), std::nullopt}, {on(53), PlayedChord{11, 15}}, {on(55), G7}}},
        {"velocity 0 releases: C E G, G off by velocity 0, then G again is the same chord",
         {{on(48), PlayedChord{0, 21}},
          {on(52), std::nullopt},
          {on(55), C},
          {on(55, 0), std::nullopt},
          {on(57), PlayedChord{9, 7}},
          {on(57, 0), std::nullopt},
          {on(55), C}}},
        {"the channel does not matter", {{on(48, 90, 5), PlayedChord{0, 21}}, {on(55, 90, 15), PlayedChord{0, 20}}}},
        {"notes at or above the split are ignored, releases too",
         {{on(48), PlayedChord{0, 21}},
          {on(60), std::nullopt},
          {on(64), std::nullopt},
          {off(48), std::nullopt},
          {on(52), PlayedChord{4, 21}},
          {off(60), std::nullopt},
          {on(48), std::nullopt}}},
        {"short messages and other statuses",
         {{{0x90, 48}, std::nullopt},
          {{}, std::nullopt},
          {{0xB0, 48, 100}, std::nullopt},
          {on(48), PlayedChord{0, 21}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChordRecognizer recognizer(60);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(recognizer.handleMessage(c.steps[i].message), c.steps[i].reported);
        }
    }
}

TEST(ChordRecognizer, HeldSetFollowsPressesAndReleasesBelowTheSplit)
{
    ChordRecognizer recognizer(60);
    for (const Message& m : {on(48), on(52), on(55), on(55, 0), on(70), off(70), off(52), Message{0x90, 50}})
        recognizer.handleMessage(m);
    EXPECT_EQ(recognizer.held(), (std::set<int>{48}));
    EXPECT_EQ(recognizer.last(), C);

    ChordRecognizer everyNote(128);
    for (const Message& m : {on(72), on(76), on(79)})
        everyNote.handleMessage(m);
    EXPECT_EQ(everyNote.last(), C);
}

TEST(RecognizeChord, TheLowestNoteDecidesBetweenReadings)
{
    struct Case {
        std::set<int> held;
        std::optional<PlayedChord> chord;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{48, 52, 55, 57}, PlayedChord{0, 1}},  // C E G A: C6
        {{45, 48, 52, 55}, PlayedChord{9, 9}},  // A C E G: Am7
        {{52, 55, 60}, C},                      // E G C: C by its inversion
        {{36, 48, 60}, PlayedChord{0, 21}},     // octaves: 1+8
        {{48, 55}, PlayedChord{0, 20}},         // a fifth: 1+5
        {{48, 54}, std::nullopt},               // a tritone is no chord type
        {{50, 53, 56, 59}, PlayedChord{2, 23}}, // D F Ab B: dim7 on the lowest note
        {{47, 50, 53, 55}, G7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recognizeChord(c.held), c.chord) << ::testing::PrintToString(c.held);
}

TEST(TransposeForChord, NotesMoveWithTheRootAndFollowTheChordQuality)
{
    struct Case {
        const char* name;
        int recordedRoot;
        int recordedType;
        PlayedChord chord;
        std::vector<int> notes;
        std::vector<int> expected;
    };
    const std::vector<int> cmaj7 = {60, 64, 67, 71};
    const std::vector<Case> cases = {
        {"CM7 over C7", 0, 2, {0, 12}, cmaj7, {60, 64, 67, 70}},
        {"CM7 over Cdim (no seventh in dim)", 0, 2, {0, 15}, cmaj7, {60, 63, 66, 71}},
        {"CM7 over F (up 5)", 0, 2, {5, 0}, cmaj7, {65, 69, 72, 76}},
        {"CM7 over G (down 5)", 0, 2, {7, 0}, cmaj7, {55, 59, 62, 66}},
        {"C major over A minor", 0, 0, {9, 7}, {60, 64, 67}, {57, 60, 64}},
        {"Am7 over C7", 9, 9, {0, 12}, {57, 60, 64, 67}, {60, 64, 67, 70}},
        {"C major over C#5", 0, 0, {0, 17}, {60, 64, 67}, {60, 64, 68}},
        {"sixths, seconds and fourths only follow the root", 0, 0, {2, 7}, {62, 65, 69}, {64, 67, 71}},
        {"recorded type below 0 reads as major", 0, -4, {0, 7}, {64}, {63}},
        {"recorded type above 23 reads as dim7", 0, 99, {0, 0}, {63, 66}, {64, 66}},
        {"played type above 23 reads as dim7", 0, 0, {0, 40}, {64, 67}, {63, 66}},
        {"the result stays a MIDI note", 0, 0, {5, 0}, {2, 125}, {7, 127}},
        {"and at the bottom", 5, 0, {0, 0}, {3}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> got;
        for (int n : c.notes)
            got.push_back(transposeForChord(n, c.recordedRoot, c.recordedType, c.chord));
        EXPECT_EQ(got, c.expected);
    }
}

} // namespace
} // namespace brovane::players
