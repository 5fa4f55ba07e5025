/*
 * Checks how a style read from its archive is turned into the form the players use: elements by
 * name, a track slot per part and one pattern per chord variation. Most tests build a KstStyle by
 * hand with clipOf and elementOf, convert it once with toPlayableStyle() and compare plain tuples
 * from eventsOf. Ticks come out at 384 per quarter and lengths in whole bars. The last test starts
 * from archive bytes and so covers reading and conversion together.
 */
#include "app/formats/kst_style.h"

#include "testing/pa5x_kst_fixture.h"

#include <gtest/gtest.h>

#include <tuple>

namespace brovane::formats {
namespace {

using testing::kstClipDescription;
using testing::kstClipMidi;
using testing::KstFixtureNote;

// The MIDI is encoded to bytes, so the clip has to parse it as it would a clip from an archive.
KstClip clipOf(std::string part, const MidiFile& midi, std::string description = {})
{
    std::optional<std::string> text;
    // An empty text stands for no description at all, which is a different case for the clip from
    // a description with nothing in it.
    if (!description.empty()) {
        text = std::move(description);
    }
    return KstClip(std::move(part), std::move(text), SharedBytes(writeMidiFile(midi)));
}

// The denominator is given as it is written, 4 for quarters, unlike the fixture's element specs,
// which take its power of two.
KstElement elementOf(std::string name, std::vector<KstClip> clips, int numerator = 4, int denominator = 4)
{
    KstElement element;
    element.name = std::move(name);
    element.meterNumerator = numerator;
    element.meterDenominator = denominator;
    element.clips = std::move(clips);
    return element;
}

// Compares the upper four bits of the status, so the channel does not matter. The first data byte
// is read only after that test has passed, which keeps events without data, such as end of track,
// from being indexed.
MidiFile withoutController(MidiFile midi, int controller)
{
    for (MidiTrack& track : midi.tracks) {
        std::erase_if(track.events,
                      [&](const MidiEvent& e) { return (e.status & 0xF0) == 0xB0 && e.data[0] == controller; });
    }
    return midi;
}

using Event = std::tuple<std::int64_t, int, int, int, int, int>; // tick, status, data1, data2, root, type

// Flattens events to tuples, so a whole pattern is compared in one step, order included. The fifth
// number is the chord root: -1 for events that are not notes, -2 for drum notes that ignore
// chords, otherwise the root the notes were recorded on.
std::vector<Event> eventsOf(const PlayablePattern& pattern)
{
    std::vector<Event> out;
    for (const PlayableEvent& e : pattern.events) {
        out.emplace_back(e.tick, e.status, e.data1, e.data2, e.chordRoot, e.chordType);
    }
    return out;
}

TEST(KstPlayableStyle, ElementsTakeThePlayersNamesTheirOwnWhenTakenAndAreLeftOutWhenBothAre)
{
    const MidiFile midi = kstClipMidi({{{0, 36, 100, 96}}});
    KstStyle style;
    style.name = "Pop";
    style.tempo = 104;
    // Order decides who gets a name. End1 becomes Ending1 and CountIn becomes Intro3 first, so the
    // later elements that carry those names themselves have no free name left and are dropped. The
    // meters 3/4 and 5/4 show which of the two became Intro3.
    style.elements = {elementOf("Var1", {clipOf("Drum.pdc", midi)}),
                      elementOf("End1", {clipOf("Drum.pdc", midi)}),
                      elementOf("CountIn", {clipOf("Drum.pdc", midi)}, 3, 4),
                      elementOf("Intro3", {clipOf("Drum.pdc", midi)}, 5, 4), // Intro3 is taken by CountIn
                      elementOf("Ending1", {clipOf("Drum.pdc", midi)}),      // taken by End1
                      elementOf("Odd", {})};
    const PlayableStyle playable = style.toPlayableStyle();
    EXPECT_EQ(playable.name, "Pop");
    EXPECT_EQ(playable.tempo, 104);
    std::vector<std::string> names;
    for (const auto& [name, element] : playable.elements) {
        EXPECT_EQ(element.name, name);
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Ending1", "Intro3", "Odd", "Var1"}));
    EXPECT_EQ(playable.elements.at("Intro3").meterNumerator, 3); // the CountIn's
    // An element without clips is one bar long and has no tracks.
    const PlayableElement& odd = playable.elements.at("Odd");
    EXPECT_EQ(odd.length, 1536);
    for (const auto& track : odd.tracks) {
        EXPECT_FALSE(track.has_value());
    }
}

TEST(KstPlayableStyle, ABassClipBecomesTrackTwoWithOnePatternPerVariation)
{
    // Three variations at 96 ticks per quarter; set-up events in track 0 and some extra events in variation 1.
    MidiFile midi = kstClipMidi({{{0, 40, 80, 96}}, {{24, 43, 81, 48}}, {{0, 47, 82, 96}}}, 96, {121, 65, 33}, 77, 111);
    // These go in front of the notes of the first variation only. The bank and program numbers
    // differ from those in track 0, which shows that the track's sound comes from the set-up
    // track.
    midi.tracks[1].events.insert(midi.tracks[1].events.begin(),
                                 {MidiEvent{0, 0xB0, {0, 5}, -1}, MidiEvent{0, 0xB0, {32, 6}, -1},
                                  MidiEvent{0, 0xC0, {9}, -1}, MidiEvent{0, 0xF0, {1, 2, 0xF7}, -1},
                                  MidiEvent{0, 0xFF, {'x'}, 0x01}, MidiEvent{0, 0xE0, {0, 70}, -1},
                                  MidiEvent{0, 0xD0, {40}, -1}});
    midi.tracks[1].events.push_back(MidiEvent{200, 0x90, {45, 0}, -1}); // a note-on of velocity 0 ends a note
    // Variations are numbered from 1 here. The chord types name variations 2, 9 and 0 of three,
    // and only the first two variations have a recorded chord, so both the clamping and the
    // missing chord are covered.
    const std::string description =
        kstClipDescription({{"Maj", 2}, {"Min", 9}, {"Dim7", 0}}, {{"C#", "Maj"}, {"Bb", "Min7"}}, {{30, 70}});
    KstStyle style;
    style.elements = {elementOf("Var1", {clipOf("Bass.pdc", midi, description)}, 3, 4)};

    const PlayableStyle elementStyle = style.toPlayableStyle();
    const PlayableElement& element = elementStyle.elements.at("Var1");
    EXPECT_EQ(element.length, 1152); // the clip ends at 800 ticks, inside one 3/4 bar
    // Slots are fixed by part: Drum 0, Perc 1, Bass 2, Acc1 3 and Acc2 4 in these tests. A slot is
    // empty when no clip fills it, hence the check before it is dereferenced.
    ASSERT_TRUE(element.tracks[2].has_value());
    const PlayableTrack& bass = *element.tracks[2];
    EXPECT_EQ(bass.index, 2);
    EXPECT_EQ(bass.sound, (SoundAddress{121, 65, 33}));
    EXPECT_EQ(bass.volume, 77);
    EXPECT_EQ(bass.expression, 111);
    EXPECT_EQ(std::pair(bass.lowKey, bass.highKey), std::pair(30, 70));
    // One pattern per note track; the set-up track makes none of its own.
    ASSERT_EQ(bass.patterns.size(), 3u);
    // Bank selects, program changes, SysEx, metas and aftertouch are left out; ticks become 384 per quarter;
    // notes carry the chord of their variation (C# major for the first).
    EXPECT_EQ(eventsOf(bass.patterns[0]), (std::vector<Event>{{0, 176, 7, 77, -1, 0},
                                                              {0, 176, 11, 111, -1, 0},
                                                              {0, 224, 0, 70, -1, 0},
                                                              {0, 144, 40, 80, 1, 0},
                                                              {384, 128, 40, 64, 1, 0},
                                                              {800, 128, 45, 0, 1, 0}}));
    // The set-up controllers are repeated at the start of this pattern, while the pitch bend stays
    // with the variation it was stored in. The note from 24 to 72 becomes 96 to 288, on Bb (10)
    // with type 9.
    EXPECT_EQ(
        eventsOf(bass.patterns[1]),
        (std::vector<Event>{
            {0, 176, 7, 77, -1, 0}, {0, 176, 11, 111, -1, 0}, {96, 144, 43, 81, 10, 9}, {288, 128, 43, 64, 10, 9}}));
    // No recorded chord for the third variation: root 0, type 0.
    EXPECT_EQ(std::get<4>(eventsOf(bass.patterns[2]).back()), 0);
    // Variations that end earlier are still as long as the element, one 3/4 bar of 3 * 384 = 1152
    // ticks.
    for (const PlayablePattern& pattern : bass.patterns) {
        EXPECT_EQ(pattern.length, 1152);
    }
    // Maj plays variation 2; Min's 9 is clamped to the last; Dim7's 0 to the first; the rest default to the first.
    EXPECT_EQ(bass.variationForChordType[0], 1);
    // The player's table counts from 0 where the description counts from 1: 9 is held to 3 and
    // stored as 2, and 0 is raised to 1 and stored as 0.
    EXPECT_EQ(bass.variationForChordType[7], 2);
    EXPECT_EQ(bass.variationForChordType[23], 0);
    EXPECT_EQ(bass.variationForChordType[1], 0);
}

TEST(KstPlayableStyle, DrumPartsDoNotFollowChordsAndIgnoreKeyRanges)
{
    // Gives the part a chord and a key range on purpose; neither may reach the converted track.
    const std::string description = kstClipDescription({}, {{"D", "Min"}}, {{30, 70}});
    KstStyle style;
    style.elements = {elementOf("Var1", {clipOf("Perc.pdc", kstClipMidi({{{0, 60, 90, 96}}}), description)})};
    // The converted style is kept in a local because perc refers into it; taken from a temporary,
    // the reference would dangle on the next line.
    const PlayableStyle percStyle = style.toPlayableStyle();
    const PlayableTrack& perc = *percStyle.elements.at("Var1").tracks[1];
    EXPECT_EQ(std::pair(perc.lowKey, perc.highKey), std::pair(0, 127));
    EXPECT_EQ(eventsOf(perc.patterns[0]).back(), (Event{96, 128, 60, 64, -2, 0}));
}

TEST(KstPlayableStyle, KeyRangesOutsideTheKeyboardOrUpsideDownAreIgnored)
{
    // Each case pairs a stored range with the expected one. A bad range is dropped whole and not
    // trimmed: 10 to 128 gives 0 to 127, not 10 to 127. The limits 0 and 127 and a range of a
    // single key are valid.
    const std::vector<std::pair<std::optional<std::pair<int, int>>, std::pair<int, int>>> cases = {
        {std::pair(-1, 60), {0, 127}}, {std::pair(70, 30), {0, 127}}, {std::pair(10, 128), {0, 127}},
        {std::pair(0, 127), {0, 127}}, {std::pair(64, 64), {64, 64}}, {std::nullopt, {0, 127}}};
    for (const auto& [range, expected] : cases) {
        KstStyle style;
        style.elements = {elementOf(
            "Var1", {clipOf("Acc2.pdc", kstClipMidi({{{0, 60, 90, 96}}}), kstClipDescription({}, {}, range))})};
        const PlayableStyle accStyle = style.toPlayableStyle();
        const PlayableTrack& acc = *accStyle.elements.at("Var1").tracks[4];
        EXPECT_EQ(std::pair(acc.lowKey, acc.highKey), expected);
    }
}

TEST(KstPlayableStyle, AnElementWithASetUpBarStartsAfterIt)
{
    // The notes start in bar 2 and the variation runs to the end of bar 3.
    MidiFile midi = kstClipMidi({{{1536, 36, 100, 96}, {1536 + 384, 38, 100, 96}}});
    midi.tracks[1].events.insert(midi.tracks[1].events.begin(), MidiEvent{384, 0xB0, {10, 40}, -1});
    // The end at 4608 is three bars of 1536. Without it the clip would end with its last note at
    // 2016.
    midi.tracks[1].events.push_back(MidiEvent{4608, 0xFF, {}, 0x2F});
    KstStyle style;
    style.elements = {elementOf("Intro1", {clipOf("Drum.pdc", midi)})};
    const PlayableStyle introStyle = style.toPlayableStyle();
    const PlayableElement& intro = introStyle.elements.at("Intro1");
    // The set-up bar is taken off: 4608 - 1536 = 3072, two bars.
    EXPECT_EQ(intro.length, 3072);
    const PlayablePattern& pattern = intro.tracks[0]->patterns[0];
    EXPECT_EQ(pattern.length, 3072);
    // Ticks move back by 1536, so the notes at 1536 and 1920 start at 0 and 384. Controllers from
    // before the first played bar are held at 0 instead of going negative, and they come before
    // the first note so that it already sounds with them.
    EXPECT_EQ(eventsOf(pattern), (std::vector<Event>{{0, 176, 7, 90, -1, 0},
                                                     {0, 176, 11, 120, -1, 0},
                                                     {0, 176, 10, 40, -1, 0}, // moved from inside the set-up bar
                                                     {0, 144, 36, 100, -2, 0},
                                                     {96, 128, 36, 64, -2, 0},
                                                     {384, 144, 38, 100, -2, 0},
                                                     {480, 128, 38, 64, -2, 0}}));
}

TEST(KstPlayableStyle, TheFirstClipOfAPartWithMidiMakesTheTrack)
{
    const MidiFile first = kstClipMidi({{{0, 40, 80, 96}}}, 384, {121, 64, 1});
    const MidiFile second = kstClipMidi({{{0, 40, 80, 96}}}, 384, {121, 64, 2});
    // A part the players do not know still makes the element longer.
    const MidiFile longLead = kstClipMidi({{{0, 72, 80, 1536 * 2}}});
    KstStyle style;
    // The first Bass clip has no MIDI and is passed over, the second makes the track, and the
    // third is ignored. The sounds differ in their program number to tell them apart.
    style.elements = {elementOf("Var2", {KstClip("Bass.pdc", std::nullopt, std::nullopt), clipOf("Bass.pdc", first),
                                         clipOf("Bass.pdc", second), clipOf("Lead.pdc", longLead)})};
    const PlayableStyle var2Style = style.toPlayableStyle();
    const PlayableElement& var2 = var2Style.elements.at("Var2");
    EXPECT_EQ(var2.tracks[2]->sound, (SoundAddress{121, 64, 1}));
    // The Lead note runs to 3072, two bars, while the bass clip alone would fill one.
    EXPECT_EQ(var2.length, 3072);
    int tracks = 0;
    for (const auto& track : var2.tracks) {
        tracks += track.has_value() ? 1 : 0;
    }
    EXPECT_EQ(tracks, 1);
}

TEST(KstPlayableStyle, VolumeFallsBackToThePartInVar1ThenInAnyElement)
{
    // The fixture needs some volume, so a missing one is written as 0 and then removed again; a
    // clip that kept the 0 would count as having a volume.
    const auto clip = [](std::optional<int> volume) {
        MidiFile midi = kstClipMidi({{{0, 40, 80, 96}}}, 384, {121, 64, 0}, volume.value_or(0));
        return clipOf("Acc1.pdc", volume ? midi : withoutController(midi, 7));
    };
    const MidiFile noExpression = withoutController(kstClipMidi({{{0, 40, 80, 96}}}), 11);
    KstStyle style;
    // Var2 with 55 stands before Var1, so a search in plain list order would find 55 first. In
    // Var1 the first Acc1 clip has no volume and the second has 66, so the search must go past the
    // first clip of the part.
    style.elements = {elementOf("Fill1", {clip(std::nullopt), clipOf("Acc2.pdc", withoutController(noExpression, 7))}),
                      elementOf("Var2", {clip(55)}), elementOf("Var1", {clip(std::nullopt), clip(66)})};
    const PlayableStyle playable = style.toPlayableStyle();
    EXPECT_EQ(playable.elements.at("Fill1").tracks[3]->volume, 66);  // Var1's
    EXPECT_EQ(playable.elements.at("Var2").tracks[3]->volume, 55);   // its own
    // With no value to borrow anywhere, volume becomes 100 and expression 127.
    EXPECT_EQ(playable.elements.at("Fill1").tracks[4]->volume, 100); // no Acc2 has one
    EXPECT_EQ(playable.elements.at("Fill1").tracks[4]->expression, 127);

    KstStyle withoutVar1;
    withoutVar1.elements = {elementOf("Fill1", {clip(std::nullopt)}), elementOf("Var2", {clip(55)})};
    EXPECT_EQ(withoutVar1.toPlayableStyle().elements.at("Fill1").tracks[3]->volume, 55);
}

TEST(KstPlayableStyle, ClipsWithoutReadableMidiAddNoSetUpBar)
{
    // A 3/4 element whose one readable clip holds no note and ends inside the first bar.
    MidiFile quiet;
    quiet.division = 384;
    quiet.tracks.push_back(MidiTrack{{MidiEvent{1000, 0xB0, {7, 90}, -1}}});
    const KstElement element = elementOf("Var1",
                                         {clipOf("Drum.pdc", quiet), KstClip("Bass.pdc", std::nullopt, std::nullopt),
                                          KstClip("Acc1.pdc", std::nullopt, SharedBytes{1, 2, 3})},
                                         3, 4);
    // A 3/4 bar is 1152 ticks and the readable clip ends at 1000. If the other two clips counted
    // with the default length of 1536, the element would seem to run past its first bar, and a bar
    // would be skipped.
    EXPECT_EQ(leadInTicks(element), 0);
}

TEST(KstPlayableStyle, AStyleReadFromItsArchivePlaysEveryElement)
{
    const KstStyle style = readKstStyle("STYLE/User 01/000 Typical.stg",
                                        SharedBytes(testing::kstStyleArchive(testing::typicalKstStyle("Typical", 3))));
    // Checked first, because a style with a read error has no elements and the lookups below would
    // miss for that reason.
    ASSERT_FALSE(style.error);
    const PlayableStyle playable = style.toPlayableStyle();
    EXPECT_EQ(playable.name, "Typical");
    EXPECT_EQ(playable.tempo, style.tempo);
    EXPECT_EQ(playable.elements.size(), 15u);
    EXPECT_TRUE(playable.elements.contains("Ending3"));
    EXPECT_TRUE(playable.elements.contains("Intro3"));
    const PlayableTrack& bass = *playable.elements.at("Var1").tracks[2];
    EXPECT_EQ(bass.sound, (SoundAddress{121, 64, 3}));
    EXPECT_EQ(bass.patterns.size(), 2u);
    EXPECT_EQ(bass.variationForChordType[7], 1); // Min plays the second variation
    EXPECT_EQ(std::pair(bass.lowKey, bass.highKey), std::pair(28, 60));
}

} // namespace
} // namespace brovane::formats
