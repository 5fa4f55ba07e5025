#include "app/formats/playable_style.h"
#include "app/formats/set_style.h"
#include "app/formats/tests/style_test_support.h"

#include <gtest/gtest.h>

namespace brovane::formats {
namespace {

constexpr int kMinor = 7;
constexpr int kSeventh = 12;

// Var1: chord variation 0 has a drum loop (not following chords) and a half-bar bass loop recorded over A minor that
// an end command cuts at 900; chord variation 1 has only a bass pattern recorded over C7, so its drum track plays
// the first variation's drums. Var3 is 3/4 with a chord variation of length 0.
StyleFixture playableFixture()
{
    StyleFixture f;
    f.name = "Own name";
    f.tempo = 132;
    f.trackVolumes[2] = 77;
    FixturePattern bass{
        0x0200,
        768,
        {styleNoteOn(0, 45, 0), styleNoteOff(100, 45), styleControl(200, 7, 90), styleMeta(300, 0x01, {'x'})},
        {kMinor, 9}};
    FixturePattern drums{0x0200, 1536, {styleNoteOn(0, 36, 100), styleNoteOff(48, 36)}, {0, 0}};
    FixturePattern bassSeventh{0x0200, 1536, {styleNoteOn(0, 48, 80), styleNoteOff(96, 48)}, {kSeventh, 0}};
    f.patterns = {bass, drums, bassSeventh};

    FixtureElement var1;
    var1.tracks[2] = {90, {121, 64, 5}, 36, 84};
    var1.chordTable[kSeventh] = 4; // a chord variation the element lacks: the recorded chords decide
    var1.chordVariations = {FixtureChordVariation{1536, {{0, 0, 2, 0, {}}, {1, 2, 1, 0, 900}}},
                            FixtureChordVariation{1536, {{1, 2, 3, 0, {}}}}};
    FixtureElement var3;
    var3.meterByte = 3 * 8 + 2;
    var3.chordVariations = {FixtureChordVariation{0, {{1, 2, 1, 0, {}}}}};
    f.elements = {{0, var1}, {2, var3}};
    return f;
}

std::vector<PlayableEvent> events(std::initializer_list<PlayableEvent> list)
{
    return list;
}

TEST(PlayableStyle, ElementsTracksAndPlacedEvents)
{
    const SetStyle style = decodeSetStyle(playableFixture().item());
    const PlayableStyle playable = style.toPlayableStyle();
    EXPECT_EQ(playable.name, "Own name");
    EXPECT_EQ(style.toPlayableStyle("Given").name, "Given");
    EXPECT_EQ(playable.tempo, 132);
    ASSERT_EQ(playable.elements.size(), 2u); // only the elements with chord variations

    const PlayableElement& var1 = playable.elements.at("Var1");
    EXPECT_EQ(var1.length, 1536);
    EXPECT_EQ(var1.meterNumerator, 4);
    EXPECT_EQ(var1.meterDenominator, 4);
    ASSERT_TRUE(var1.tracks[2]);
    const PlayableTrack& bass = *var1.tracks[2];
    EXPECT_EQ(bass.sound, (SoundAddress{121, 64, 5}));
    EXPECT_EQ(bass.expression, 90);
    EXPECT_EQ(bass.lowKey, 36);
    EXPECT_EQ(bass.highKey, 84);
    EXPECT_EQ(bass.volume, 77);
    EXPECT_EQ(var1.tracks[3]->volume, 100);
    ASSERT_EQ(bass.patterns.size(), 2u);

    // The half-bar loop twice inside the span 0..900: the velocity 0 note-on sounds at 1, the meta event and the
    // controller at 968 are left out, controllers do not follow chords.
    EXPECT_EQ(bass.patterns[0].events, events({{0, 144, 45, 1, 9, kMinor},
                                               {100, 128, 45, 64, 9, kMinor},
                                               {200, 176, 7, 90, -1, 0},
                                               {768, 144, 45, 1, 9, kMinor},
                                               {868, 128, 45, 64, 9, kMinor}}));
    EXPECT_EQ(bass.patterns[0].length, 1536);
    EXPECT_EQ(bass.patterns[1].events, events({{0, 144, 48, 80, 0, kSeventh}, {96, 128, 48, 64, 0, kSeventh}}));

    // Drums follow no chord; the second variation has no drum reference and plays the first one's.
    const std::vector<PlayableEvent> drums = events({{0, 144, 36, 100, -1, 0}, {48, 128, 36, 64, -1, 0}});
    EXPECT_EQ(var1.tracks[0]->patterns[0].events, drums);
    EXPECT_EQ(var1.tracks[0]->patterns[1].events, drums);
    EXPECT_TRUE(var1.tracks[5]->patterns[1].events.empty());

    // The chord table picks variation 0 for most types; for C7 its entry names no variation, and the one recorded
    // over C7 scores best.
    EXPECT_EQ(bass.variationForChordType[0], 0);
    EXPECT_EQ(bass.variationForChordType[kMinor], 0);
    EXPECT_EQ(bass.variationForChordType[kSeventh], 1);
    EXPECT_EQ(var1.tracks[0]->variationForChordType, bass.variationForChordType);

    // A chord variation of length 0 lasts one bar of its meter and plays nothing.
    const PlayableElement& var3 = playable.elements.at("Var3");
    EXPECT_EQ(var3.meterNumerator, 3);
    EXPECT_EQ(var3.length, 1152);
    EXPECT_EQ(var3.tracks[2]->patterns[0].length, 1152);
    EXPECT_TRUE(var3.tracks[2]->patterns[0].events.empty());
}

TEST(PlayableStyle, RecordedChordsChooseWithoutATableEntry)
{
    // Without a usable table entry: the variation recorded over the type itself (3) beats one with the same third (2),
    // which beats one of the other gender (1); a variation whose chord-following tracks play nothing never wins.
    StyleFixture f;
    f.tempo.reset();
    const auto recorded = [](int type) {
        return FixturePattern{
            0x0200, 1536, {styleNoteOn(0, 60, 100), styleNoteOff(10, 60)}, {static_cast<std::uint8_t>(type), 0}};
    };
    f.patterns = {recorded(0), recorded(kMinor), recorded(kSeventh), FixturePattern{0x0200, 1536, {}, {kSeventh, 0}}};
    FixtureElement var1;
    var1.chordTable.fill(7); // names chord variation 7, which the element lacks
    var1.chordVariations = {
        FixtureChordVariation{1536, {{1, 3, 4, 0, {}}}}, FixtureChordVariation{1536, {{1, 3, 2, 0, {}}}},
        FixtureChordVariation{1536, {{1, 3, 1, 0, {}}}}, FixtureChordVariation{1536, {{1, 3, 3, 0, {}}}}};
    f.elements = {{0, var1}};
    const PlayableStyle playable = decodeSetStyle(f.item()).toPlayableStyle();
    EXPECT_FALSE(playable.tempo);
    const auto& choice = playable.elements.at("Var1").tracks[3]->variationForChordType;
    EXPECT_EQ(choice[kSeventh], 3); // recorded over 7
    EXPECT_EQ(choice[0], 2);        // Maj: recorded over Maj
    EXPECT_EQ(choice[9], 1);        // m7: the minor recording
    EXPECT_EQ(choice[1], 2);        // 6: first with the same third and gender (the Maj recording)
}

} // namespace
} // namespace brovane::formats
