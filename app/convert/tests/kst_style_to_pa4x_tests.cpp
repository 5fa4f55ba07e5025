/*
 * Builds small Pa5X styles from specs, converts them onto a Pa4X template and checks the decoded
 * result together with the wording of the report. The specs go through the real archive reader
 * first, so the conversion sees what it would get from a file. Patterns are then read back with
 * the editor's track view, in which index 2 is the Bass and 3 is ACC1; element 0 is Var1 and 4 is
 * Intro1. The last two tests cover the template itself: how a Pa4X style is scored and which one
 * of a set is picked.
 */
#include "app/convert/kst_style_to_pa4x.h"
#include "app/shell/user_error.h"

#include "app/convert/clip_midi.h"
#include "app/convert/style_to_kst.h"
#include "app/convert/template_style.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/set_style.h"
#include "app/formats/style_layout.h"
#include "app/merge/style_marks.h"
#include "app/shell/text_helpers.h"
#include "app/style_ops/chord_variations.h"
#include "app/style_ops/editor_tracks.h"
#include "testing/kst_to_pa4x_fixtures.h"
#include "testing/pa4x_template_styles.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/style_conversion_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace brovane::convert {
namespace {

using formats::KstStyle;

// One shared template for the tests, built on first use. It is const, and a later test checks that
// a conversion leaves its score as it was.
const formats::KorfItem& os3Template()
{
    static const formats::KorfItem style = testing::templateStyleOf(testing::conversionStyleFixture());
    return style;
}

// Packs the spec into an archive and reads it back, so a spec that the reader rejects shows here
// and not as an odd conversion result.
KstStyle readStyle(const testing::KstStyleSpec& spec)
{
    KstStyle style = formats::readKstStyle("000 " + spec.name + ".stg", testing::kstStyleArchive(spec));
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
    // that returns one. The error is dereferenced only when the check fails.
    EXPECT_FALSE(style.error) << *style.error;
    return style;
}

// The table maps a chord type to a variation number counted from 1. The chords are root and type
// pairs, one for each variation in order.
std::string description(const std::string& type, const std::vector<std::pair<std::string, int>>& table,
                        const std::vector<std::pair<std::string, std::string>>& chords = {})
{
    return testing::kstClipDescriptionOfType(type, table, chords);
}

std::vector<int> pitchesOf(const formats::NoteClip& clip)
{
    std::vector<int> out;
    for (const formats::ClipNote& n : clip.notes)
        out.push_back(n.pitch);
    return out;
}

TEST(KstStyleToPa4x, SevenCombinationsFillTheCapacityAndTheLastPointsAtTheHighestVariation)
{
    // Seven chord types name variations 1..7 of a clip with seven variation tracks; the rest play variation 1.
    const Pa4xStyleConversion out =
        convertKstStyleToPa4x(readStyle(testing::sevenCombinationsStyle()), os3Template(), "Seven");
    const formats::SetStyle decoded = formats::decodeSetStyle(out.style);

    // What one element must hold after the conversion. cvOfChord counts variations from 0, while
    // the clip descriptions count from 1.
    struct Expect {
        int element;
        std::size_t variations;
        std::vector<int> cvOfChord; // for Maj .. Maj7sus4, then Min
    };
    // Var1 has room for 6 variations, so the seventh chord type falls back to index 5. Intro1 has
    // room for 2, so chords three to seven share index 1. Min is not among the seven and plays the
    // first variation in both.
    for (const Expect& e : {Expect{0, 6, {0, 1, 2, 3, 4, 5, 5, 0}}, Expect{4, 2, {0, 1, 1, 1, 1, 1, 1, 0}}}) {
        const formats::StyleElement& element = decoded.elements[static_cast<std::size_t>(e.element)];
        ASSERT_EQ(element.chordVariations.size(), e.variations) << e.element;
        for (std::size_t j = 0; j < e.cvOfChord.size(); ++j)
            EXPECT_EQ(element.chordTable.at(j), e.cvOfChord[j]) << "element " << e.element << " chord " << j;
        for (std::size_t k = 0; k < e.variations; ++k)
            EXPECT_EQ(pitchesOf(style_ops::chordVariationEditorTrack(out.style, e.element, static_cast<int>(k), 3)),
                      std::vector<int>(4, 61 + static_cast<int>(k)))
                << "element " << e.element << " variation " << k;
    }
    // One line for each chord type that lost its own variation: one in Var1 and five in Intro1, in
    // the order of the chord types.
    std::vector<std::string> expected = {"Var1: akordi Maj7sus4 s'ka vend te Pa4X (max 6 Chord Variations)"};
    for (const std::string chord : {"Maj7", "Maj7b5", "Sus4", "Sus2", "Maj7sus4"})
        expected.push_back("Intro1: akordi " + chord + " s'ka vend te Pa4X (max 2 Chord Variations)");
    EXPECT_EQ(out.report.notConverted, expected);
    // 28 is 7 variations of 4 notes. The line counts what the clip held, also for Intro1, where
    // only two variations are stored.
    EXPECT_EQ(out.report.converted,
              (std::vector<std::string>{"Var1 ACC1: 28 nota në 7 CV", "Intro1 ACC1: 28 nota në 7 CV"}));
}

TEST(KstStyleToPa4x, ElementsTakenTwiceOrUnknownAndTheTemplatesOtherMusicGoes)
{
    const Pa4xStyleConversion out =
        convertKstStyleToPa4x(readStyle(testing::countInAndIntro3Style()), os3Template(), "Taken");
    // CountIn and Intro3 map to the same Pa4X element and the first one in the file keeps it. A
    // name with no counterpart is reported and skipped, and the rest still converts.
    EXPECT_EQ(out.report.notConverted, (std::vector<std::string>{"Intro3: vendi te Pa4X u mor nga një element tjetër",
                                                                 "Mystery: s'ka element përkatës në Pa4X"}));
    const formats::SetStyle decoded = formats::decodeSetStyle(out.style);
    // The byte is the numerator times 8 plus the denominator as a power of two, so 4/4 is 34 and
    // the 3/4 of the next check is 26.
    EXPECT_EQ(decoded.elements[12].meterByte, 4 * 8 + 2) << "CountIn came first";
    EXPECT_EQ(decoded.elements[1].meterByte, 3 * 8 + 2);
    EXPECT_EQ(decoded.tempo(), 90) << "without a tempo the template's stays";

    // The mask sits in the header, which is the first child chunk of the style data. It is read
    // from there directly to see the stored bits and not a decoded view of them.
    const auto mask =
        formats::styleHeaderElementMask(formats::ChunkRef(decoded.dataPayload, 0).children().front().chunkBytes());
    ASSERT_TRUE(mask);
    // Bits 0, 1 and 12 make 1 + 2 + 4096 = 4099. Elements 1 and 12 got music; bit 0 is set
    // although Var1 received none.
    EXPECT_EQ(*mask, 1u | (1u << 1) | (1u << 12))
        << "template elements without Pa5X music lose their mask bits; Var1's bit always stays";
    for (const formats::StyleElement& element : decoded.elements)
        for (const formats::StyleChordVariation& cv : element.chordVariations)
            for (const formats::ChordVariationRef& ref : cv.refs)
                EXPECT_TRUE((element.index == 1 || element.index == 12) && ref.track == 0)
                    << "element " << element.index << " keeps template track " << int(ref.track);
    EXPECT_EQ(out.report.notes.back(),
              "Tingujt e Pa5X u vendosën me të njëjtat numra MSB/LSB/PC; tingujt që s'ekzistojnë në Pa4X duhen "
              "zgjedhur me dorë te Style Editor.");
}

TEST(KstStyleToPa4x, SetUpBarIsCutAndTempoSoundsAndExpressionArrive)
{
    // Notes start in the second bar of a three-bar clip: the element loses its first bar.
    const Pa4xStyleConversion out = convertKstStyleToPa4x(readStyle(testing::setUpBarStyle()), os3Template(), "Lead");
    const formats::SetStyle decoded = formats::decodeSetStyle(out.style);
    ASSERT_FALSE(decoded.elements[0].chordVariations.empty());
    // Three bars minus the set-up bar leave two, at 1536 ticks for a bar of 4/4.
    EXPECT_EQ(decoded.elements[0].chordVariations[0].length, 2 * 1536);
    // Starts at 1 because variation 0 holds the converted music. The others remain in the element
    // but must not refer to any pattern.
    for (std::size_t k = 1; k < decoded.elements[0].chordVariations.size(); ++k)
        EXPECT_TRUE(decoded.elements[0].chordVariations[k].refs.empty()) << "template variation " << k << " emptied";
    const formats::NoteClip notes = style_ops::chordVariationEditorTrack(out.style, 0, 0, 2);
    ASSERT_EQ(notes.notes.size(), 4u);
    // The first note moves to tick 0 along with the cut. Without that shift it would sound a bar
    // late in the shortened element.
    EXPECT_EQ(notes.notes.front().start, 0);
    EXPECT_EQ(decoded.tempo(), 132);
    // The three numbers are bank MSB, bank LSB and program, carried over unchanged.
    EXPECT_EQ(decoded.elements[0].tracks[2].sound, (formats::SoundAddress{121, 66, 5}));
    EXPECT_EQ(decoded.elements[0].tracks[2].expression, 77);
    // The sound of this track is taken although its expression is not, so a value out of range
    // costs nothing but itself.
    EXPECT_EQ(decoded.elements[0].tracks[0].sound, (formats::SoundAddress{120, 64, 9}));
    EXPECT_EQ(decoded.elements[0].tracks[0].expression,
              formats::decodeSetStyle(os3Template()).elements[0].tracks[0].expression)
        << "an expression outside 0..127 is left alone";
}

// A Pa5X Bass clip at 480 per quarter whose variation track plays, besides its notes, a CC7, a CC11 swell, after touch
// and two bends (what a Pa4X pattern holds), and a program change, a bank select, a poly pressure and a SysEx (what it
// does not).
testing::KstStyleSpec expressiveClipStyle()
{
    // Four quarters at 480 ticks. The events below start at this tick because the first bar of the
    // clip is the set-up bar.
    constexpr std::int64_t bar = 1920;
    formats::MidiFile bass = testing::kstClipMidi(testing::beatVariations(1, bar), 480, {121, 66, 5});
    // Track 1 holds the first variation; the events have to go there to be taken as part of its
    // pattern.
    std::vector<formats::MidiEvent>& events = bass.tracks[1].events;
    events.push_back({bar, 0xB0, {7, 100}, -1});
    for (int step = 0; step < 4; ++step)
        events.push_back({bar + 100 + 120 * step, 0xB0, {11, 60 + 20 * step}, -1});
    events.push_back({bar + 250, 0xD0, {40}, -1});
    // One tick after the first after touch. This pair shows that two events this close stay apart
    // when the division is scaled down.
    events.push_back({bar + 251, 0xD0, {0}, -1});
    events.push_back({bar + 700, 0xE0, {0, 80}, -1});
    // 64 in the high byte is the centre of the 14-bit range, so the bend is released again.
    events.push_back({bar + 955, 0xE0, {0, 64}, -1});
    events.push_back({bar + 300, 0xC0, {7}, -1});
    // Controller 0 is the bank select. It has the status of an ordinary control change, so the
    // converter must look at the controller number to leave it out.
    events.push_back({bar + 301, 0xB0, {0, 121}, -1});
    events.push_back({bar + 302, 0xA0, {61, 30}, -1});
    events.push_back({bar + 303, 0xF0, {0x7E, 0x7F, 0x09, 0x01, 0xF7}, -1});
    // The events were appended behind the notes and not in time order. The sort has to be stable
    // so that events on the same tick keep their sequence.
    events = formats::stableSortEvents(std::move(events));
    testing::KstStyleSpec spec;
    spec.name = "Expressive";
    spec.elements = {{"Var1", 4, 2, {{"Bass.pdc", bass, testing::kstClipDescriptionOfType("Bass", {})}}}};
    return spec;
}

// (kind, tick) of every non-note, non-meta event of the pattern, in order.
std::vector<std::pair<int, std::int64_t>> channelEventsOf(const formats::NoteClip& clip)
{
    // Values are left out on purpose of the comparison: a changed controller number or amount
    // would not show in this list.
    std::vector<std::pair<int, std::int64_t>> out;
    for (const formats::PatternEvent& e : clip.events)
        if (!e.isMeta())
            out.emplace_back(e.kind, e.tick);
    return out;
}

TEST(KstStyleToPa4x, ControlChangesAfterTouchAndBendsPassAndWhatCannotIsNamed)
{
    const Pa4xStyleConversion out =
        convertKstStyleToPa4x(readStyle(expressiveClipStyle()), os3Template(), "Expressive");
    const formats::NoteClip bass = style_ops::chordVariationEditorTrack(out.style, 0, 0, 2);
    EXPECT_EQ(bass.notes.size(), 4u);
    // 480 → 384 per quarter, the set-up bar taken off: tick × 384 / 480, to the nearest.
    const std::vector<std::pair<int, std::int64_t>> expected = {
        {formats::kStyleKindControl, 0},      {formats::kStyleKindControl, 80},
        {formats::kStyleKindControl, 176},    {formats::kStyleKindAfterTouch, 200},
        {formats::kStyleKindAfterTouch, 201}, {formats::kStyleKindControl, 272},
        {formats::kStyleKindControl, 368},    {formats::kStyleKindPitchBend, 560},
        {formats::kStyleKindPitchBend, 764}};
    EXPECT_EQ(channelEventsOf(bass), expected);
    const std::string line = "Ngjarje që s'kaluan te Pa4X: Program Change 1, Poly After Touch 1, Bank Select 1, "
                             "SysEx 1 (kalojnë notat, Control Change, After Touch dhe Pitch Bend).";
    // The four kinds share a single line with their counts. A count of 1 also rules out that the
    // line is repeated for the same clip.
    EXPECT_EQ(std::count(out.report.notConverted.begin(), out.report.notConverted.end(), line), 1)
        << shell::joined(out.report.notConverted, "; ");

    // A clip of notes alone says nothing of left-out events.
    testing::KstStyleSpec plain = expressiveClipStyle();
    // The same notes without the added events, so the line can be missing for no other reason than
    // that.
    plain.elements[0].clips[0].midi = testing::kstClipMidi(testing::beatVariations(1, 1920), 480, {121, 66, 5});
    const Pa4xStyleConversion clean = convertKstStyleToPa4x(readStyle(plain), os3Template(), "Plain");
    EXPECT_TRUE(channelEventsOf(style_ops::chordVariationEditorTrack(clean.style, 0, 0, 2)).empty());
    EXPECT_TRUE(std::none_of(clean.report.notConverted.begin(), clean.report.notConverted.end(),
                             [](const std::string& l) { return l.starts_with("Ngjarje që s'kaluan te Pa4X"); }));
}

TEST(KstStyleToPa4x, ARoundTripKeepsEveryControlChangeAfterTouchAndBend)
{
    const Pa4xStyleConversion pa4x =
        convertKstStyleToPa4x(readStyle(expressiveClipStyle()), os3Template(), "Expressive");
    const std::vector<std::pair<int, std::int64_t>> there =
        channelEventsOf(style_ops::chordVariationEditorTrack(pa4x.style, 0, 0, 2));
    // Asserted first, since two empty lists would make the comparison at the end pass.
    ASSERT_EQ(there.size(), 9u) << "CC7, four CC11, two after touch, two bends";
    const ConvertedStyle back = convertStyleToKst(pa4x.style, formats::SharedBytes(testing::pa5xTemplateArchive()));
    // Nothing may be counted as dropped on the way back either; the events that have no place in a
    // Pa4X pattern are already gone by now.
    EXPECT_EQ(back.report.dropped.total(), 0);
    const formats::KstStyle kst = formats::readKstStyle("000 x.stg", formats::SharedBytes(back.archive));
    ASSERT_FALSE(kst.error) << *kst.error;
    // Both pointers refer into kst, which therefore has to stay alive and unchanged until the end
    // of the test.
    const formats::KstClip* clip = nullptr;
    const formats::KstElement* var1 = nullptr;
    for (const formats::KstElement& element : kst.elements)
        if (element.name == "Var1")
            var1 = &element;
    ASSERT_NE(var1, nullptr);
    for (const formats::KstClip& c : var1->clips)
        if (c.name() == "Bass.pdc")
            clip = &c;
    ASSERT_NE(clip, nullptr);
    const auto midi = clip->midiFile();
    ASSERT_TRUE(midi);
    ASSERT_GE(midi->tracks.size(), 2u);
    // The clip's chord-variation track, at its own division and one set-up bar late, against the Pa4X pattern.
    const std::int64_t lead = formats::leadInTicks(*var1);
    std::vector<std::pair<int, std::int64_t>> again;
    for (const formats::MidiEvent& e : midi->tracks[1].events) {
        // Drops the channel from the status. Notes and other kinds map to -1 and are skipped.
        const int kind = e.status & 0xF0;
        const int styleKind = kind == 0xB0   ? formats::kStyleKindControl
                              : kind == 0xD0 ? formats::kStyleKindAfterTouch
                              : kind == 0xE0 ? formats::kStyleKindPitchBend
                                             : -1;
        if (e.status < 0xF0 && styleKind >= 0)
            again.emplace_back(styleKind, style_ops::scaleToStyleTicks(e.tick, midi->division) - lead);
    }
    // Equal counts first: the loop indexes both lists with the same i.
    ASSERT_EQ(again.size(), there.size());
    for (std::size_t i = 0; i < there.size(); ++i) {
        EXPECT_EQ(again[i].first, there[i].first) << i;
        EXPECT_LE(std::abs(again[i].second - there[i].second), 1) << i; // one tick of the division change
    }
}

TEST(KstStyleToPa4x, OriginalChordsOnlyOnTracksThatFollowChords)
{
    testing::KstStyleSpec spec;
    spec.name = "Chords";
    const auto midi = testing::kstClipMidi(testing::beatVariations(2));
    // Min plays variation 2 and the remaining chord types play variation 1, so both variations of
    // the clip are in use.
    const std::vector<std::pair<std::string, int>> table = {{"Min", 2}};
    // Three tracks with the same music and different tags: a Drum clip with valid chords, a Bass
    // clip without any and an Acc1 clip with one valid and one unreadable chord.
    spec.elements = {{"Var1",
                      4,
                      2,
                      {{"Drum.pdc", midi, description("Drum", table, {{"D", "Min"}, {"E", "Min"}})},
                       {"Bass.pdc", midi, description("Bass", table)},
                       {"Acc1.pdc", midi, description("Accompaniment", table, {{"A", "Min7"}, {"H", "Foo"}})}}}};
    const Pa4xStyleConversion out = convertKstStyleToPa4x(readStyle(spec), os3Template(), "Chords");
    const formats::SetStyle decoded = formats::decodeSetStyle(out.style);
    // Follows a variation's reference to its pattern and returns the two chord bytes from the
    // pattern's tail. Pattern numbers count from 1, hence the minus one. A missing reference fails
    // the test and returns -1, -1, which matches no expected chord.
    const auto chordOf = [&](int cv, int track) {
        const formats::StyleChordVariation& v = decoded.elements[0].chordVariations.at(static_cast<std::size_t>(cv));
        for (const formats::ChordVariationRef& ref : v.refs)
            if (ref.track == track)
                return std::pair<int, int>(decoded.patterns[static_cast<std::size_t>(ref.pattern - 1)].tail.at(1),
                                           decoded.patterns[static_cast<std::size_t>(ref.pattern - 1)].tail.at(0));
        ADD_FAILURE() << "no reference of track " << track << " in variation " << cv;
        return std::pair<int, int>(-1, -1);
    };
    // A Min7 stores 9 in both bytes and C Maj stores 0 in both.
    EXPECT_EQ(chordOf(0, 3), std::make_pair(9, 9)) << "A Min7";
    EXPECT_EQ(chordOf(1, 3), std::make_pair(0, 0)) << "an unreadable tag gives C Maj";
    EXPECT_EQ(chordOf(0, 2), std::make_pair(0, 0)) << "no tag: C Maj without a line";
    EXPECT_EQ(out.report.notes.front(), "Var1 ACC1: Original Chord \"H Foo\" nuk njihet; u vendos C Maj.");
    // The second note is the general remark on sounds. The tags of the Drum clip and the missing
    // ones of the Bass therefore left no line.
    EXPECT_EQ(out.report.notes.size(), 2u) << ::testing::PrintToString(out.report.notes);

    // A template whose patterns keep no recorded chord refuses every write: only the chord read from a clip is
    // worth a line, and the style still converts.
    testing::StyleFixture tailless = testing::conversionStyleFixture();
    // Without tail bytes a pattern has no place to store a chord, so the write is refused.
    for (testing::FixturePattern& p : tailless.patterns)
        p.tail.clear();
    // (A track of a known type gets room for the chord with its type; one that names none keeps the template's.)
    spec.elements[0].clips[2].description = description("Unknown", table, {{"A", "Min7"}, {"H", "Foo"}});
    const Pa4xStyleConversion refused =
        convertKstStyleToPa4x(readStyle(spec), testing::templateStyleOf(tailless), "Chords");
    // The unreadable tag is still named first, then one line says that the chord of ACC1 did not
    // get through. Bass and Drum stay silent, as before.
    EXPECT_EQ(refused.report.notes,
              (std::vector<std::string>{"Var1 ACC1: Original Chord \"H Foo\" nuk njihet; u vendos C Maj.",
                                        "Var1 ACC1: Original Chord nuk kaloi.",
                                        "Tingujt e Pa5X u vendosën me të njëjtat numra MSB/LSB/PC; tingujt që "
                                        "s'ekzistojnë në Pa4X duhen zgjedhur me dorë te Style Editor."}));
}

TEST(KstStyleToPa4x, OverlongVariationsAreCutToWholeBarsTheLengthFieldHolds)
{
    // Variation 2 runs to tick 200000 (131 bars); the 16-bit field holds 42 bars of 4/4. Variation 1 of the Intro
    // (capacity 2) is long as well, so the element's first variation is cut too.
    auto longMidi = testing::kstClipMidi(testing::beatVariations(2));
    // An event far behind the notes is enough to stretch the variation; 200000 / 1536 is 130.2, so
    // it covers 131 bars.
    longMidi.tracks[2].events.push_back({200000, 0xB0, {1, 0}, -1});
    auto longFirst = testing::kstClipMidi(testing::beatVariations(1));
    // 70000 / 1536 is 45.6, so this variation covers 46 bars, four more than fit.
    longFirst.tracks[1].events.push_back({70000, 0xB0, {1, 0}, -1});
    testing::KstStyleSpec spec;
    spec.name = "Long";
    spec.elements = {{"Var1", 4, 2, {{"Acc2.pdc", longMidi, description("Accompaniment", {{"Min", 2}})}}},
                     {"Intro1", 4, 2, {{"Acc2.pdc", longFirst, description("Accompaniment", {})}}}};
    const Pa4xStyleConversion out = convertKstStyleToPa4x(readStyle(spec), os3Template(), "Long");
    const formats::SetStyle decoded = formats::decodeSetStyle(out.style);
    // The first variation keeps its single bar: the cut and the length are worked out for each
    // variation and not for the clip.
    EXPECT_EQ(decoded.elements[0].chordVariations.at(0).length, 1536);
    // 42 bars are 64512 ticks and fit into 16 bits; 43 bars would be 66048, above the limit of
    // 65535.
    EXPECT_EQ(decoded.elements[0].chordVariations.at(1).length, 42 * 1536);
    EXPECT_EQ(decoded.elements[4].chordVariations.at(0).length, 42 * 1536);
    EXPECT_EQ(out.report.notConverted,
              (std::vector<std::string>{"Var1 CV2: 131 masa s'nxihen te Pa4X; u mbajtën 42",
                                        "Intro1 CV1: 46 masa s'nxihen te Pa4X; u mbajtën 42"}));
    // Takes the length of a bar and returns the longest run of whole bars that fits; 3 × 512 is
    // again a bar of 1536 ticks.
    EXPECT_EQ(longestStoredLength(3 * 512), 42 * 1536);
    EXPECT_EQ(longestStoredLength(31 * 1536 / 1 * 2), 31 * 1536 * 2) << "a bar longer than the field stays one bar";
}

TEST(KstStyleToPa4x, NameMarkAndRefusals)
{
    const testing::KstStyleSpec spec = testing::typicalKstStyle("Typical", 3);
    const KstStyle style = readStyle(spec);
    merge::StyleMarks marks;
    // The marks are an optional last argument, which the other tests leave out.
    const Pa4xStyleConversion out = convertKstStyleToPa4x(style, os3Template(), "Typical_Style", &marks);
    // A style item consists of several entries and each has a name of its own, so the new name
    // must reach all of them.
    for (const formats::KorfEntry& entry : out.style.entries)
        EXPECT_EQ(formats::korfEntryName(entry), "Typical_Style");
    // The mark belongs to the converted item. The template it was built on must not be marked
    // along with it.
    EXPECT_TRUE(marks.isEdited(out.style));
    EXPECT_FALSE(marks.isEdited(os3Template()));
    // An empty name is refused with the error type meant for the user, not replaced by a default.
    EXPECT_THROW(convertKstStyleToPa4x(style, os3Template(), ""), shell::UserError);
    EXPECT_EQ(templateStyleScore(os3Template()), 4) << "the template passed in is never changed";
}

TEST(TemplateStyleScore, FormsOfTheElementHeadersAndSettings)
{
    const testing::StyleFixture fixture = testing::conversionStyleFixture();
    struct Case {
        testing::TemplateForm form;
        int score;
    };
    // clang-format off
    const Case cases[] = {
        {{}, 4},
        {{3, true, 0x0901}, 3},
        {{3, false, 0x0902}, 3},
        {{3, false, 0x0901}, 2},
        {{1, true, 0x0902}, 1},
        {{3, true, 0x0902, 7}, 1},
        {{3, true, 0x0902, std::nullopt, -1}, 0},
        {{3, true, 0x0902, std::nullopt, 1}, 0},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(templateStyleScore(testing::templateStyleOf(fixture, c.form)), c.score)
            << "version " << int(c.form.headerVersion) << " plain " << c.form.plainTail << " settings "
            << c.form.settingsId << " extra " << c.form.extraTopChunks;
    EXPECT_EQ(templateStyleScore(fixture.item()), 1) << "the plain fixture writes version-1 headers";
    formats::KorfItem broken = os3Template();
    // Replaces the first chunk with twelve bytes that are no style. The score has to be 0 without
    // an exception, since a pick goes through styles of unknown quality.
    broken.entries[0].chunk = formats::SharedBytes({0x06, 0, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4});
    EXPECT_EQ(templateStyleScore(broken), 0);
    // An item without entries must be caught before its first entry is looked at.
    EXPECT_EQ(templateStyleScore(formats::KorfItem{}), 0);
}

TEST(TemplateStyleScore, PickTakesTheFirstBestAndStopsAtFour)
{
    const testing::StyleFixture fixture = testing::conversionStyleFixture();
    // Builds a style that gets the wanted score from the form fields of the table above. It covers
    // 0, 2, 3 and 4; asking for 1 would produce a style that scores 2.
    const auto withScore = [&](int score, int slot) {
        testing::TemplateForm form;
        form.plainTail = score >= 3;
        form.settingsId = score == 4 ? 0x0902 : 0x0901;
        form.extraTopChunks = score == 0 ? 1 : 0;
        formats::KorfItem item = testing::templateStyleOf(fixture, form);
        // withSlot returns a changed entry and leaves the old one alone, so the result has to be
        // assigned back.
        for (formats::KorfEntry& e : item.entries)
            e = e.withSlot(static_cast<std::uint8_t>(slot));
        return item;
    };
    const auto setOf = [](std::vector<std::vector<formats::KorfItem>> banks) {
        formats::SetDocument set = formats::newEmptySetDocument();
        // A new document may come with banks of its own; they are removed so that bank indexes
        // match the argument.
        set.banks.clear();
        for (std::size_t b = 0; b < banks.size(); ++b) {
            formats::KorfContainer container = formats::emptyKorfContainer();
            container.items = banks[b];
            set.banks.push_back({"USER0" + std::to_string(b + 1) + ".STY", container, false});
        }
        return set;
    };
    const formats::SetDocument mixed =
        setOf({{withScore(2, 0), withScore(3, 1)}, {withScore(3, 0), withScore(4, 1), withScore(4, 2)}});
    const auto picked = pickTemplateStyle(mixed);
    ASSERT_TRUE(picked);
    // The styles at slots 1 and 2 of the second bank both score 4. Their records differ in the
    // slot, so comparing the record proves that the first one was taken.
    EXPECT_EQ(picked->entries[0].record, mixed.banks[1].file.items[1].entries[0].record);

    // Two styles of score 0 still yield a pick, the first one at slot 5. Only a set without styles
    // gives none.
    const formats::SetDocument zeros = setOf({{withScore(0, 5), withScore(0, 6)}});
    ASSERT_TRUE(pickTemplateStyle(zeros));
    EXPECT_EQ(pickTemplateStyle(zeros)->slot(), 5);
    EXPECT_FALSE(pickTemplateStyle(formats::newEmptySetDocument()));
}

} // namespace
} // namespace brovane::convert
