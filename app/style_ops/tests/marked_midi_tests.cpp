/*
 * Checks the import of a MIDI file whose markers say which element and chord variation the music
 * after them belongs to. The helpers build MidiFiles event by event, styleFromMarkedMidi writes
 * them into a small target style, and the tests look at both the new style and its report. A
 * marker opens a stretch that runs to the next later marker, known or not, or to the end of the
 * music. File ticks are scaled to 384 per quarter, channels choose tracks, and stretches become
 * whole bars of the element's own meter.
 */
#include "app/shell/user_error.h"
#include "app/style_ops/marked_midi.h"

#include "app/style_ops/chord_variations.h"
#include "app/style_ops/style_settings.h"

#include "app/formats/set_style.h"
#include "app/formats/style_content.h"
#include "app/formats/style_edit.h"

#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace brovane::style_ops {
namespace {

using formats::KorfItem;
using formats::MidiEvent;
using formats::MidiFile;

// One 4/4 bar in style ticks. Files built with division 384 use the same ticks, so their positions
// need no scaling.
constexpr int kBar = 1536;

// A MIDI meta event: status 0xFF with type 0x06, the marker, and the text as one value per
// character. Channel events carry -1 in place of the type.
MidiEvent marker(std::int64_t tick, std::string_view text)
{
    return {tick, 0xFF, std::vector<int>(text.begin(), text.end()), 0x06};
}

// Channels count from 0, so 9 here is the usual MIDI drum channel 10.
MidiEvent on(std::int64_t tick, int channel, int key, int velocity = 100)
{
    return {tick, 0x90 | channel, {key, velocity}, -1};
}

MidiEvent off(std::int64_t tick, int channel, int key)
{
    // Release velocity 30 differs from the 64 expected for a note ended by a note-on of velocity
    // 0, so tests can tell the two endings apart.
    return {tick, 0x80 | channel, {key, 30}, -1};
}

MidiFile fileOf(int division, std::vector<std::vector<MidiEvent>> tracks)
{
    MidiFile f;
    f.division = division;
    for (auto& events : tracks)
        f.tracks.push_back({std::move(events)});
    return f;
}

// Var1 with one chord variation referencing Drum and Bass; every other element empty, in 4/4 (Var2 in 6/8).
KorfItem targetStyle()
{
    testing::StyleFixture f;
    f.patterns = {{0x0200, kBar, {testing::styleNoteOn(0, 36, 90), testing::styleNoteOff(96, 36)}, {}},
                  {0x0300, kBar, {testing::styleNoteOn(0, 40, 90), testing::styleNoteOff(96, 40)}, {0, 0}}};
    testing::FixtureElement var1;
    var1.chordVariations = {{kBar, {{0, 0, 1}, {1, 2, 2}}}};
    f.elements[0] = var1;
    // 6 * 8 + 3 is 6/8, whose bar is 1152 ticks.
    f.elements[1].meterByte = 51;
    return f.item();
}

std::vector<formats::ClipNote> notesOf(const KorfItem& style, int element, int cv, int track)
{
    return chordVariationEditorTrack(style, element, cv, track).notes;
}

TEST(MarkedMidi, MarkerGrammar)
{
    using M = std::optional<ElementMarker>;
    // A marker becomes an element and a chord variation, both counted from 0, so "v4cv6" gives {3,
    // 5}. The whole text must match, in lower case: a trailing space or newline is refused.
    // Variations go up to cv6 and the other elements to cv2, and only the break may leave its
    // number out, "br" being the same as "brcv1". Element numbers do not follow the names in one
    // run: i1 is 4, but i3 is 12.
    const std::vector<std::pair<std::string, M>> cases{
        {"v1cv1", ElementMarker{0, 0}},
        {"v4cv6", ElementMarker{3, 5}},
        {"i3cv2", ElementMarker{12, 1}},
        {"f4cv2", ElementMarker{14, 1}},
        {"e3cv1", ElementMarker{11, 0}},
        {"br", ElementMarker{10, 0}},
        {"brcv1", ElementMarker{10, 0}},
        {"brcv2", ElementMarker{10, 1}},
        {"v1", M{}},
        {"i1cv3", M{}},
        {"V1CV1", M{}},
        {"v5cv1", M{}},
        {"v1cv7", M{}},
        {"v1cv1\n", M{}},
        {"xv1cv1", M{}},
        {"v1cv1 ", M{}},
        {"brcv3", M{}},
        {"", M{}},
        {"fund", M{}},
        {"e4cv1", M{}},
        {"f1cv0", M{}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseElementMarker(text), expected) << text;
    EXPECT_EQ(elementMarkerNames()[10], "br");
    EXPECT_EQ(trackOfChannel(9), 0);
    EXPECT_EQ(trackOfChannel(8), 2);
    EXPECT_EQ(trackOfChannel(15), 7);
    // Channel 0 has no track, which is why later tests use it for notes that must be reported as
    // skipped.
    EXPECT_EQ(trackOfChannel(0), std::nullopt);
}

TEST(MarkedMidi, WithoutAKnownMarkerTheStyleComesBack)
{
    const KorfItem style = targetStyle();
    const auto result = styleFromMarkedMidi(style, fileOf(480, {{marker(0, "v1"), on(0, 11, 60), off(96, 11, 60)}}));
    // The same slice, not just equal bytes: with nothing to import the style's data is not written
    // anew.
    EXPECT_TRUE(result.style.entries[0].chunk.isSameSliceAs(style.entries[0].chunk));
    EXPECT_EQ(result.report.messages,
              (std::vector<std::string>{"Markeri \"v1\" nuk njihet.",
                                        "Skedari s'ka markera si v1cv1, i1cv1, f1cv1, e1cv1 ose br."}));
    EXPECT_TRUE(result.report.imported.empty());
    const auto none = styleFromMarkedMidi(style, fileOf(96, {}));
    // With no marker at all there is no unknown one to name, so only the message about missing
    // markers is left.
    EXPECT_EQ(none.report.messages.size(), 1u);
}

TEST(MarkedMidi, StretchesBecomeWholeBarsOfTheirElements)
{
    const KorfItem style = targetStyle();
    // Division 480: a bar is 1920 file ticks. v1cv1 at 0, "fund" at 3840 (two bars).
    const MidiFile file = fileOf(480, {{marker(0, "v1cv1"), marker(3840, "fund")},
                                       {on(0, 11, 60),
                                        off(480, 11, 60),
                                        on(960, 11, 62, 0),
                                        on(1920, 11, 64),
                                        off(2400, 11, 64),
                                        {0, 0xC0, {5}, -1},
                                        on(10, 0, 70),
                                        off(20, 0, 70),
                                        {0, 0xBB, {7, 90}, -1},
                                        on(3840, 11, 65),
                                        off(3900, 11, 65)}});
    const auto result = styleFromMarkedMidi(style, file);
    // "fund" is unknown and so not imported, yet it still closes the stretch at file tick 3840,
    // which becomes 3840 * 384 / 480 = 3072.
    EXPECT_EQ(result.report.imported, (std::vector<std::string>{"v1cv1"}));
    EXPECT_EQ(result.report.messages, (std::vector<std::string>{"Markeri \"fund\" nuk njihet."}));
    EXPECT_EQ(result.report.skippedEvents, 2); // the notes on channel 0, not its program change
    // Channel 11 feeds track 3.
    const formats::NoteClip acc1 = chordVariationEditorTrack(result.style, 0, 0, 3);
    EXPECT_EQ(acc1.length, 2 * kBar);
    ASSERT_EQ(acc1.notes.size(), 2u); // the note-on of velocity 0 closes nothing; the one at "fund" is outside
    // The note-off at file tick 480 becomes 384, and its velocity of 30 is kept as the release
    // velocity.
    EXPECT_EQ(std::tie(acc1.notes[0].start, acc1.notes[0].length, acc1.notes[0].pitch, acc1.notes[0].releaseVelocity),
              std::make_tuple(0, 384, 60, 30));
    EXPECT_EQ(std::tie(acc1.notes[1].start, acc1.notes[1].pitch), std::make_tuple(1536, 64));
    // The controller comes along (and the note-off that closed nothing stays an event of its own).
    EXPECT_EQ(std::count_if(acc1.events.begin(), acc1.events.end(),
                            [](const formats::PatternEvent& e) { return e.kind == formats::kStyleKindControl; }),
              1);
    // Tracks without events in the stretch keep theirs, repeated over the longer variation.
    const auto bass = notesOf(result.style, 0, 0, 2);
    ASSERT_EQ(bass.size(), 2u);
    EXPECT_EQ(bass[0], notesOf(style, 0, 0, 2).front());
    EXPECT_EQ(bass[1].start, kBar);
}

TEST(MarkedMidi, NoteOnOfVelocityZeroEndsANote)
{
    // Channel 8 is Bass and f1 is element 6. The closing note-on carries no release velocity, so
    // the note gets 64.
    const auto result = styleFromMarkedMidi(
        targetStyle(), fileOf(384, {{marker(0, "f1cv1"), on(0, 8, 40), on(200, 8, 40, 0), marker(kBar, "fund")}}));
    const auto bass = notesOf(result.style, 6, 0, 2);
    ASSERT_EQ(bass.size(), 1u);
    EXPECT_EQ(std::tie(bass[0].length, bass[0].releaseVelocity), std::make_tuple(200, 64));
}

TEST(MarkedMidi, LengthsAreCutToThirtyTwoBarsAndRoundedUp)
{
    const KorfItem style = targetStyle();
    // 40 bars: 32 kept, the events past them dropped uncounted.
    const auto longer = styleFromMarkedMidi(
        style, fileOf(384, {{marker(0, "v2cv1"), on(0, 9, 36), off(10, 9, 36), on(33 * 1152, 9, 37),
                             off(33 * 1152 + 10, 9, 37), on(33 * 1152, 0, 37), marker(40 * 1152, "fund")}}));
    // 32 bars of 1152 ticks are 36864, so the notes placed at bar 33 lie past the end.
    EXPECT_EQ(chordVariationEditorTrack(longer.style, 1, 0, 0).length, 32 * 1152); // Var2 is 6/8
    EXPECT_EQ(notesOf(longer.style, 1, 0, 0).size(), 1u);
    // The counted event is the one on channel 0: it has no track, and it is reported even though
    // it lies past the cut.
    EXPECT_EQ(longer.report.skippedEvents, 1);
    // 1.2 bars become 2, and everything in the stretch fits.
    const auto shorter = styleFromMarkedMidi(
        style, fileOf(384, {{marker(0, "v3cv2"), on(0, 9, 36), off(10, 9, 36), on(1800, 9, 38), off(1830, 9, 38)}}));
    // No marker follows, so the last event sets the end: 1830 / 1536 is about 1.2, rounded up to 2
    // bars.
    EXPECT_EQ(chordVariationEditorTrack(shorter.style, 2, 1, 0).length, 2 * kBar);
    EXPECT_EQ(notesOf(shorter.style, 2, 1, 0).size(), 2u);
}

TEST(MarkedMidi, BreakMarkersAndMarkersOfOneTick)
{
    const KorfItem style = targetStyle();
    // br and i1cv1 share tick 0: both stretches end at brcv2's tick.
    const auto result = styleFromMarkedMidi(
        style, fileOf(384, {{marker(0, "br"), marker(0, "i1cv1"), marker(kBar, "brcv2"), on(0, 9, 36), off(10, 9, 36),
                             on(kBar, 9, 38), off(kBar + 10, 9, 38), marker(3 * kBar, "i1cv3")}}));
    // The report names the markers as they were written, in file order, so "br" is not turned into
    // "brcv1".
    EXPECT_EQ(result.report.imported, (std::vector<std::string>{"br", "i1cv1", "brcv2"}));
    EXPECT_EQ(result.report.messages, (std::vector<std::string>{"Markeri \"i1cv3\" nuk njihet."}));
    // Each row is element, variation, key and bars. The note on 36 lands in both the break and the
    // intro, while brcv2 runs from one bar to three, ended by the unknown "i1cv3".
    for (const auto& [element, cv, key, bars] :
         std::vector<std::tuple<int, int, int, int>>{{10, 0, 36, 1}, {4, 0, 36, 1}, {10, 1, 38, 2}}) {
        const formats::NoteClip clip = chordVariationEditorTrack(result.style, element, cv, 0);
        EXPECT_EQ(clip.length, bars * kBar) << element << cv;
        ASSERT_EQ(clip.notes.size(), 1u);
        EXPECT_EQ(clip.notes[0].pitch, key);
    }
}

TEST(MarkedMidi, AStyleWithoutChordVariationsCannotTakeMusic)
{
    // A fixture with no elements filled in has no chord variation whose shape a new one could
    // take.
    testing::StyleFixture bare;
    try {
        styleFromMarkedMidi(bare.item(), fileOf(384, {{marker(0, "v1cv1"), on(0, 9, 36), off(10, 9, 36)}}));
        ADD_FAILURE();
    }
    catch (const shell::UserError& e) {
        EXPECT_STREQ(e.what(), "Ky stil s'ka asnjë Chord Variation për model.");
    }
}

} // namespace
} // namespace brovane::style_ops

namespace brovane::style_ops {
namespace {

// An older style whose payload holds only its first five elements: the import reaches Fill4 and the edit runs once
// more on the style made whole, reporting that run alone.
TEST(MarkedMidi, ARetriedImportReportsItsSecondRunOnly)
{
    const KorfItem full = targetStyle();
    formats::StyleContent content = formats::parseStyleContent(dataBytes(full));
    // Elements 0 to 4 remain, so v1cv2 finds its element while f4cv1, element 14, does not.
    content.elements.resize(5);
    // The elements were cut directly, so the content is marked as changed by hand before it is
    // encoded.
    content.dirty = true;
    const KorfItem older = formats::withDataBytes(full, content.encode());
    // Makes sure the shortened style really reads back as short; otherwise the second run would
    // not be put to the test.
    ASSERT_EQ(formats::parseStyleContent(dataBytes(older)).elements.size(), 5u);

    const auto result = styleFromMarkedMidi(
        older, fileOf(384, {{marker(0, "v1cv2"), marker(kBar, "f4cv1"), on(0, 9, 36), off(10, 9, 36), on(kBar, 0, 50),
                             on(kBar + 10, 9, 38), off(kBar + 20, 9, 38), marker(2 * kBar, "fund")}}));
    // A report carried over from the first run could list v1cv2 twice, or count the note on
    // channel 0 twice.
    EXPECT_EQ(result.report.imported, (std::vector<std::string>{"v1cv2", "f4cv1"}));
    EXPECT_EQ(result.report.skippedEvents, 1);
    EXPECT_EQ(notesOf(result.style, 14, 0, 0).front().pitch, 38);
}

TEST(MarkedMidi, AStyleWithoutPatternsCannotMakeATrack)
{
    testing::StyleFixture f;
    testing::FixtureElement var1;
    // The variation exists but refers to no pattern, and the style has none. A model for the
    // variation is therefore found, and the import fails one step later, with a different message.
    var1.chordVariations = {{kBar, {}}};
    f.elements[0] = var1;
    try {
        styleFromMarkedMidi(f.item(), fileOf(384, {{marker(0, "v1cv1"), on(0, 9, 36), off(10, 9, 36)}}));
        ADD_FAILURE();
    }
    catch (const shell::UserError& e) {
        EXPECT_STREQ(e.what(), "Ky stil s'ka asnjë pattern për model.");
    }
}

} // namespace
} // namespace brovane::style_ops
