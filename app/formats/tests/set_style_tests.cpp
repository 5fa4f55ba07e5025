/*
 * Decodes style payloads built from a small fixture with known values and checks the results
 * against hand-worked numbers: fields, note ticks, error texts and the lifetime of shared storage.
 * Most tests start from knownNotes, change one thing in the fixture or in its encoded bytes, and
 * decode again, so the expected figures depend on the values set there. Damaged payloads are made
 * by editing bytes at offsets worked out from the chunk layout. The worker pool tests compare
 * decoding in bulk with decoding one item at a time, through two shared comparison helpers. When
 * BROVANE_CORPUS_DIR is defined, further tests run on style banks read from disk.
 */
#include "app/formats/set_style.h"

#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/style_content.h"
#include "app/formats/style_data_parts.h"
#include "app/formats/style_layout.h"
#include "app/formats/tests/style_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

namespace brovane::formats {
namespace {

// Base fixture of the tests. Its numbers are repeated as literals in many expectations, such as
// 768 and 3072 in the error texts and the tick lists of the MIDI test, so a changed length, start
// or note here has to be followed through those tests.
StyleFixture knownNotes()
{
    StyleFixture f;
    f.name = "Known";
    f.tempo = 96;
    // The same sound address is given to track 2 of element 0 below, while the addresses {120, 0,
    // 5} and {121, 64, 7} each come from one place. The sound address check therefore covers the
    // element tracks and the single touch sounds separately.
    f.trackSounds[2] = {121, 3, 32};
    f.singleTouch = {{"STS 1", {SoundAddress{121, 64, 7}, {121, 0, 1}, {121, 0, 2}, {121, 0, 3}}}};
    // A half-bar drum loop and a bass pattern with a controller, a pitch bend and a meta event.
    f.patterns = {FixturePattern{0x0200, 768, {styleNoteOn(0, 36, 100), styleNoteOff(96, 36, 64)}},
                  FixturePattern{0x0300,
                                 1536,
                                 {styleControl(0, 11, 90),
                                  styleNoteOn(10, 40, 80),
                                  styleNoteOff(20, 40),
                                  {30, 6, {0x00, 0xC0}, -1, {}},
                                  styleMeta(40, 0x01, {'x'})}}};
    FixtureElement var1;
    var1.meterByte = 3 * 8 + 3; // 3/8
    var1.tracks[0].sound = {120, 0, 5};
    var1.tracks[2] = {90, {121, 3, 32}, 20, 90};
    var1.chordTable[5] = 1;
    // In a reference the second value is the track counted from 0, the third the pattern counted
    // from 1, and the last two the start and end ticks. {1, 2, 2, 100, 1000} thus plays the bass
    // pattern on track 2 from tick 100 to 1000, and an empty end lets the reference run to the end
    // of the variation.
    var1.chordVariations = {FixtureChordVariation{1536, {{1, 0, 1, 0, {}}}},
                            FixtureChordVariation{3072, {{1, 0, 1, 0, {}}, {1, 2, 2, 100, 1000}}}};
    // Just element 0 is filled. The decoded style still has 15 elements, and those without data
    // have an empty list of chord variations.
    f.elements = {{0, var1}};
    return f;
}

TEST(SetStyle, DecodesFixtureFields)
{
    const StyleFixture f = knownNotes();
    const SetStyle s = decodeSetStyle(f.item());
    EXPECT_EQ(s.name, "Known");
    ASSERT_EQ(s.elements.size(), 15u);
    EXPECT_EQ(s.elements[8].name, "Ending1");
    const StyleElement& var1 = s.elements[0];
    EXPECT_EQ(var1.meterNumerator(), 3);
    EXPECT_EQ(var1.meterDenominator(), 8);
    // One bit is set for each of the two chord variations, from the lowest bit up.
    EXPECT_EQ(var1.chordVariationMask, 0b11);
    ASSERT_EQ(var1.chordVariations.size(), 2u);
    EXPECT_EQ(var1.chordVariations[1].length, 3072);
    const ChordVariationRef& bass = var1.chordVariations[1].refs[1];
    EXPECT_EQ(bass.track, 2);
    EXPECT_EQ(bass.pattern, 2);
    EXPECT_EQ(bass.start, 100);
    // The decoder stores a length where the fixture gave an end: 1000 - 100 = 900.
    EXPECT_EQ(bass.length, 900);
    // The fixture sets one entry of the table, yet the decoded table has all 24.
    EXPECT_EQ(var1.chordTable.size(), 24u);
    EXPECT_EQ(var1.chordTable[5], 1);
    EXPECT_EQ(var1.tracks[2].lowKey, 20);
    EXPECT_TRUE(s.elements[1].chordVariations.empty());
    // Five events went into the bass pattern and six are read back, so an index or a count taken
    // from the fixture's list does not carry over directly to the decoded one.
    EXPECT_EQ(s.patterns[1].data.events.size(), 6u);
    EXPECT_EQ(s.tempo(), 96);
    ASSERT_EQ(s.stsList().size(), 1u);
    EXPECT_EQ(s.stsList()[0].name, "STS 1");
    EXPECT_EQ(s.trackSettings.size(), 8u);
    // The addresses are collected from several places of the style: {120, 0, 5} is set on an
    // element track, {121, 64, 7} in the single touch setting.
    const auto sounds = s.soundAddresses();
    for (SoundAddress a : {SoundAddress{120, 0, 5}, {121, 3, 32}, {121, 64, 7}})
        EXPECT_TRUE(sounds.count(a)) << a.toText();
}

// Each reference spans from its first start command to its first end command after it, else to the variation's end.
TEST(SetStyle, ReferencesSpanFromTheirStartToTheirEndCommand)
{
    struct Case {
        std::int64_t start;
        std::optional<std::int64_t> end;
        std::int64_t length; // the span it gets in a variation of 1536 ticks
    };
    // An end that is not after the start is passed over. For {300, 100} the end at 100 comes too
    // early, so the span is 1536 - 300 = 1236, and {100, 100} likewise gives 1436 and not 0. A
    // start at 1536 leaves a span of 0, but the reference is still kept in the list.
    const std::vector<Case> cases = {
        {0, {}, 1536},    {100, {}, 1436}, {100, 300, 200}, {300, 100, 1236},
        {100, 100, 1436}, {0, 1536, 1536}, {1536, {}, 0},
    };
    StyleFixture f = knownNotes();
    FixtureChordVariation cv{1536, {}};
    for (const Case& c : cases)
        cv.refs.push_back({1, 0, 1, c.start, c.end});
    // Added after the two variations of the fixture, which is why the decoded one is fetched with
    // back().
    f.elements[0].chordVariations.push_back(cv);
    const SetStyle s = decodeSetStyle(f.item());
    const auto& refs = s.elements[0].chordVariations.back().refs;
    ASSERT_EQ(refs.size(), cases.size());
    for (std::size_t r = 0; r < cases.size(); ++r) {
        EXPECT_EQ(refs[r].start, cases[r].start) << r;
        EXPECT_EQ(refs[r].length, cases[r].length) << r;
    }
}

// Lists longer than the room an opened style keeps inside each element, chord variation and pattern.
TEST(SetStyle, LongListsKeepEveryEntry)
{
    StyleFixture f = knownNotes();
    f.patterns[0].tail = {3, 7, 1, 2, 3, 4, 5, 6, 9};
    FixtureChordVariation wide{1536, {}};
    // Gives neighbouring entries different values, so a lost, doubled or swapped entry shows:
    // tracks run 0 to 7 and then 0 to 2, patterns alternate between 1 and 2, and starts climb from
    // 0 to 100 in steps of 10.
    for (int r = 0; r < 11; ++r)
        wide.refs.push_back({1, static_cast<std::uint8_t>(r % 8), 1 + r % 2, r * 10, {}});
    f.elements[0].chordVariations.push_back(wide);
    const SetStyle decoded = decodeSetStyle(f.item());
    const SetStyle s = decoded; // a copy keeps them too
    ASSERT_EQ(s.elements[0].chordVariations.size(), 3u);
    const auto& refs = s.elements[0].chordVariations[2].refs;
    ASSERT_EQ(refs.size(), 11u);
    for (std::size_t r = 0; r < refs.size(); ++r) {
        EXPECT_EQ(refs[r].track, static_cast<std::uint8_t>(r % 8)) << r;
        EXPECT_EQ(refs[r].pattern, 1 + static_cast<int>(r % 2)) << r;
        EXPECT_EQ(refs[r].start, static_cast<std::int64_t>(r) * 10) << r;
    }
    EXPECT_EQ(s.patterns[0].tail, (ByteVector{3, 7, 1, 2, 3, 4, 5, 6, 9}));
    // The style's table holds the references of all chord variations together: one and two from
    // the fixture, then the eleven added here, 14 in all.
    EXPECT_EQ(s.referenceTable.size(), 1u + 2u + 11u);
}

TEST(SetStyle, ElementMidiHasExactTicksChannelsAndSoundSelects)
{
    const SetStyle s = decodeSetStyle(knownNotes().item());
    // Element 0, chord variation index 1: the one 3072 ticks long that has both the drum and the
    // bass reference.
    const ElementMidi midi = s.elementMidiFile(0, 1);
    // One leading track plus eight for the style's tracks, so style track t is found at index t +
    // 1: the drums of track 0 at 1 and the bass of track 2 at 3.
    ASSERT_EQ(midi.file.tracks.size(), 9u);
    EXPECT_EQ(midi.file.division, 384);
    // Left out: the pitch bend and the text meta event of the bass pattern, once each.
    EXPECT_EQ(midi.leftOut, 2);

    const auto& drum = midi.file.tracks[1].events;
    std::vector<MidiEvent> drumNotes;
    // The mask 0xE0 drops the channel and the bit that separates note on from note off, so 0x89
    // and 0x99 both give 0x80. A controller such as 0xB9 gives 0xA0 and a meta event 0xE0, and
    // both are passed over.
    for (const MidiEvent& e : drum)
        if ((e.status & 0xE0) == 0x80)
            drumNotes.push_back(e);
    // The drum loop is 768 ticks long and its reference covers all 3072, so it plays 3072 / 768 =
    // 4 times, starting at 0, 768, 1536 and 2304. Each note off follows its note on by 96 ticks.
    const std::vector<MidiEvent> expectedDrum{{0, 0x99, {36, 100}, -1},    {96, 0x89, {36, 64}, -1},
                                              {768, 0x99, {36, 100}, -1},  {864, 0x89, {36, 64}, -1},
                                              {1536, 0x99, {36, 100}, -1}, {1632, 0x89, {36, 64}, -1},
                                              {2304, 0x99, {36, 100}, -1}, {2400, 0x89, {36, 64}, -1}};
    EXPECT_EQ(drumNotes, expectedDrum);
    // A track opens with its name, then its sound as bank select and program change, all at tick
    // 0. For the address {120, 0, 5} controller 0 carries 120 and the program change carries 5.
    EXPECT_EQ(drum[0], (MidiEvent{0, 0xFF, {'T', 'r', 'a', 'c', 'k', ' ', '1'}, 0x03}));
    EXPECT_EQ(drum[1], (MidiEvent{0, 0xB9, {0, 120}, -1}));
    EXPECT_EQ(drum[3], (MidiEvent{0, 0xC9, {5}, -1}));
    // The end of track event stands at the end of the chord variation, not at the last note off at
    // 2400.
    EXPECT_EQ(drum.back(), (MidiEvent{3072, 0xFF, {}, 0x2F}));

    // Skips the name and the sound selection, the four events at the head of the track.
    const std::vector<MidiEvent> bass(midi.file.tracks[3].events.begin() + 4, midi.file.tracks[3].events.end());
    // Pattern ticks are moved by the reference's start, so 0, 10 and 20 become 100, 110 and 120. A
    // second pass of the 1536 tick pattern would begin at 1636, past the reference's end at 1000,
    // so each event appears once. The note off was made without a velocity and comes out with 64.
    const std::vector<MidiEvent> expectedBass{
        {100, 0xB8, {11, 90}, -1}, {110, 0x98, {40, 80}, -1}, {120, 0x88, {40, 64}, -1}, {3072, 0xFF, {}, 0x2F}};
    EXPECT_EQ(bass, expectedBass);
    EXPECT_EQ(midi.file.tracks[3].events[1], (MidiEvent{0, 0xB8, {0, 121}, -1}));
    // What is made also writes and reads back.
    EXPECT_EQ(readMidiFile(writeMidiFile(midi.file)), midi.file);
    // Element 1 has no chord variations, so index 0 is already out of range there.
    EXPECT_THROW(s.elementMidiFile(1, 0), std::out_of_range);
}

TEST(SetStyle, DamagedPayloadsGiveTheirTexts)
{
    const StyleFixture f = knownNotes();
    const ByteVector data = f.dataPayload();
    const ByteVector settings = f.settingsPayload();
    // Each change works on a fresh copy of the payload, so the cases do not add up and the
    // untouched data.size() stays valid for the expected texts.
    const auto damaged = [&](auto change) {
        ByteVector d = data;
        change(d);
        return d;
    };
    // Byte positions of the fixture: top head 0..7, header chunk from 8 (8 + 8 + 13 bytes), section from 37.
    const std::size_t section = 8 + 8 + 1 + f.name.size() + 3 + 2;
    const std::size_t table = section + 8;
    // The pool holds two patterns, so a reference to number 7 points outside it. This fault is
    // encoded through the fixture and not patched in, so the chunk lengths around it stay
    // consistent.
    StyleFixture outOfPool = f;
    outOfPool.elements[0].chordVariations[0].refs[0].pattern = 7;
    StyleFixture onePart = f;
    // The cases go from the outside in. A missing last byte makes the top chunk run past the data,
    // while one byte too many leaves a rest that is no chunk. Flipping the lowest bit of the
    // section's length, in the last byte of its 8 byte head, moves the section's end by one, so
    // the children no longer fill the top chunk and the fault is reported for the range from 8.
    // The cases after that keep the chunk structure whole and break its contents.
    const std::vector<std::pair<ByteVector, std::string>> cases{
        {damaged([](ByteVector& d) { d.resize(d.size() - 1); }), "Chunk overrun at 0"},
        {damaged([](ByteVector& d) { d.push_back(0); }),
         "Invalid chunk sequence at 0.." + std::to_string(data.size() + 1)},
        {damaged([&](ByteVector& d) { d[section + 7] ^= 1; }),
         "Invalid chunk sequence at 8.." + std::to_string(data.size())},
        {damaged([&](ByteVector& d) { d[table + 8 + 3] = 200; }), "Pattern table inconsistent"},
        {damaged([&](ByteVector& d) { d[table + 8 + 3] = 1; }), "Pattern table inconsistent"},
        {outOfPool.dataPayload(), "Pattern table inconsistent"},
        {makeStyleChunk(0x0105, 0, 0, makeStyleChunk(0x0100, 0, 0, ByteVector{0})),
         "Unexpected style layout (1 parts)"},
    };
    for (const auto& [bytes, text] : cases) {
        try {
            decodeSetStyleChecked(bytes, settings);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no error for " << text;
        }
        catch (const KorgFormatException& e) {
            EXPECT_EQ(e.message(), text);
        }
    }
    // A section without children is not a format fault the reader names: it comes out as the damaged-style text.
    const ByteVector noTable = makeStyleChunk(
        0x0105, 0, 0, concatBytes({makeStyleChunk(0x0100, 0, 0, ByteVector{0}), makeStyleChunk(0x0200, 0, 0, {})}));
    try {
        decodeSetStyleChecked(noTable, settings);
        FAIL();
    }
    catch (const KorgFormatException& e) {
        EXPECT_EQ(e.message(), "Stil i dëmtuar: std::logic_error");
    }
    KorfItem noSettings = f.item();
    // Takes the last entry away, which leaves the style data without its settings.
    noSettings.entries.pop_back();
    EXPECT_THROW(decodeSetStyle(noSettings), KorgFormatException);
}

// A pattern's or a chord variation's event stream that does not end where its chunk says fails when the style is
// opened, with the reader's text, though its events are built only when asked for.
TEST(SetStyle, DamagedEventStreamsFailWhenTheStyleOpens)
{
    const StyleFixture f = knownNotes();
    const ByteVector data = f.dataPayload();
    const ByteVector settings = f.settingsPayload();
    const ChunkRef top(data, 0);
    const std::vector<ChunkRef> parts = top.children();
    // Child 0 of the pattern section is the pattern table, so the first pattern is child 1. Its
    // body opens with the declared length in ticks.
    const std::size_t firstPattern = parts[1].children()[1].bodyOffset();
    // The first element is part 2, after the header and the pattern section. Its last child is the
    // second chord variation, the one 3072 ticks long, whose body begins with the meta track.
    const std::size_t firstMeta = parts[2].children().back().bodyOffset();
    // The reference count after the meta track, made larger than the chord variation holds.
    const std::size_t referenceCount = ChunkRef(data, firstMeta).end();
    // The declared length is big endian over four bytes, so its lowest byte is at + 3. Adding one
    // turns 768 (0x300) into 769 and 3072 (0xC00) into 3073, while the events still end at the old
    // tick.
    const auto lengthPlusOne = [](std::size_t at) { return [at](ByteVector& d) { ++d[at + 3]; }; };
    const auto tooManyReferences = [&](ByteVector& d) { d[referenceCount] = 0xFF; };
    struct Case {
        std::function<void(ByteVector&)> damage;
        // May be empty. The loop tests it before the call, because calling an empty std::function
        // throws std::bad_function_call.
        std::function<void(ByteVector&)> alsoDamage;
        std::string text;
        std::string structure;
    };
    // Range of the chord variation's body. It is worked out from the undamaged payload and still
    // fits afterwards, since the changes overwrite bytes in place and move no chunk.
    const std::string listText = "Invalid chunk sequence at " +
                                 std::to_string(parts[2].children().back().bodyOffset()) + ".." +
                                 std::to_string(parts[2].children().back().end());
    const std::vector<Case> cases = {
        {lengthPlusOne(firstPattern), {}, "Pattern ends at 768, declared 769", "pattern event stream"},
        {lengthPlusOne(firstMeta), {}, "Pattern ends at 3072, declared 3073", "pattern event stream"},
        {tooManyReferences, {}, listText, "chunk sequence"},
        // Both in one chord variation: the meta track's fault is found first, as the editable content finds it.
        {tooManyReferences, lengthPlusOne(firstMeta), "Pattern ends at 3072, declared 3073", "pattern event stream"},
    };
    for (const Case& c : cases) {
        ByteVector damaged = data;
        c.damage(damaged);
        if (c.alsoDamage)
            c.alsoDamage(damaged);
        try {
            decodeSetStyleChecked(damaged, settings);
            ADD_FAILURE() << "no error for " << c.text;
        }
        catch (const KorgFormatException& e) {
            EXPECT_EQ(e.message(), c.text);
            EXPECT_EQ(e.place().structure, c.structure);
        }
        // The editable content has to refuse the same bytes with the same text, so a changed
        // message or order of checks in one reader needs the same change in the other.
        try {
            parseStyleContent(damaged);
            ADD_FAILURE() << "the editable content reads " << c.text;
        }
        catch (const KorgFormatException& e) {
            EXPECT_EQ(e.message(), c.text);
        }
    }
}

TEST(SetStyle, EventsAreBuiltOnceFromTheHeldPayloadAndShared)
{
    const KorfItem item = knownNotes().item();
    const SetStyle style = decodeSetStyle(item);
    // The payload is the entry's own storage, not a copy.
    const SharedBytes& chunk = styleDataEntry(item)->chunk;
    // Both ends of the payload have to lie within the entry's storage; a copy would have its own
    // address range.
    EXPECT_GE(style.dataPayload.data(), chunk.data());
    EXPECT_LE(style.dataPayload.data() + style.dataPayload.size(), chunk.data() + chunk.size());

    // Many threads asking at once all get the one list, equal to what the editable content reads.
    const SetStyle copy = style;
    // One slot per thread, so the threads write without a lock. They keep addresses rather than
    // contents, because two separately built lists would compare equal by value.
    std::vector<const std::vector<PatternEvent>*> seen(8);
    {
        // The inner block matters: std::jthread joins when destroyed, so all slots are filled
        // before they are compared. Nothing in this test asks for these events earlier, which
        // leaves the first building of the list to the threads. Odd threads ask through the copy
        // and even ones through the original, so the two styles must share the list as well.
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < seen.size(); ++t)
            threads.emplace_back([&, t] { seen[t] = &(t % 2 ? copy : style).patterns[1].data.events.get(); });
    }
    for (const auto* list : seen)
        EXPECT_EQ(list, seen[0]);
    // Reads the same payload with the other reader, as an independent check on the events built on
    // demand.
    const StyleContent content = parseStyleContent(style.dataPayload);
    ASSERT_EQ(style.patterns.size(), content.patternPool.size());
    for (std::size_t i = 0; i < style.patterns.size(); ++i) {
        EXPECT_EQ(style.patterns[i].data.length, content.patternPool[i].data.length);
        EXPECT_EQ(style.patterns[i].data.events, content.patternPool[i].data.events) << i;
    }
    const auto variations = content.elements[0].chordVariations();
    ASSERT_EQ(style.elements[0].chordVariations.size(), variations.size());
    for (std::size_t i = 0; i < variations.size(); ++i)
        EXPECT_TRUE(style.elements[0].chordVariations[i].metaTrack == variations[i]->metaTrack) << i;
}

// The chord variations of all elements share one block of the opened style, and each body of the track settings is
// a slice of the settings payload: what is moved or copied out of the style keeps its values after the style is gone,
// and a list changed later never writes into the block.
TEST(SetStyle, ListsTakenOutOfAStyleOutliveIt)
{
    StyleFixture f = knownNotes();
    // Gives a second element chord variations too, so one can be moved out and another copied out
    // of the same style.
    f.elements[3] = f.elements[0];
    const KorfItem item = f.item();
    // Decoded separately from the style that is destroyed below, so the comparison values do not
    // depend on it.
    const SetStyle expected = decodeSetStyle(item);
    // Returns plain numbers taken out of the lists, in order, so that references held by different
    // styles can be compared by value.
    const auto refsOf = [](const StyleElement& e) {
        std::vector<std::pair<std::int64_t, std::int64_t>> out;
        for (const StyleChordVariation& cv : e.chordVariations)
            for (const ChordVariationRef& r : cv.refs)
                out.emplace_back(r.start, r.length);
        return out;
    };

    // Held in an optional so that reset() can destroy the style in the middle of the test.
    std::optional<SetStyle> style(decodeSetStyle(item));
    ASSERT_EQ(style->trackSettings.size(), 8u);
    // A reference into the style itself: it must not be used after the reset below.
    const SharedBytes& settings = style->settingsPayload;
    for (const StyleTrackSettings& t : style->trackSettings) {
        EXPECT_GE(t.body.data(), settings.data());
        EXPECT_LE(t.body.data() + t.body.size(), settings.data() + settings.size());
    }
    StyleElement moved = std::move(style->elements[0]);
    const StyleElement copied = style->elements[3];
    const StyleTrackSettings body = style->trackSettings[2];
    style.reset();

    EXPECT_EQ(refsOf(moved), refsOf(expected.elements[0]));
    EXPECT_EQ(refsOf(copied), refsOf(expected.elements[3]));
    EXPECT_EQ(moved.chordVariations[1].metaTrack.events, expected.elements[0].chordVariations[1].metaTrack.events);
    EXPECT_EQ(body.body, expected.trackSettings[2].body);
    // Changes the list that was moved out. It holds two variations, gets the copied 3072 tick one
    // as a third and then loses its first, which leaves two of 3072 ticks with two references
    // each. The copied element must come out unchanged.
    moved.chordVariations.push_back(copied.chordVariations[1]);
    moved.chordVariations.erase(moved.chordVariations.begin());
    ASSERT_EQ(moved.chordVariations.size(), 2u);
    EXPECT_EQ(moved.chordVariations[0].length, 3072);
    EXPECT_EQ(moved.chordVariations[1].refs.size(), 2u);
    EXPECT_EQ(refsOf(copied), refsOf(expected.elements[3]));
}

// Each chord variation takes the next set bit of its element's mask as its number, from the lowest bit up; those
// past the mask's bits are numbered by their place.
TEST(SetStyle, ChordVariationsAreNumberedByTheBitsOfTheMask)
{
    StyleFixture f = knownNotes();
    f.elements[0].chordVariations.push_back(f.elements[0].chordVariations[0]);
    const ByteVector data = f.dataPayload();
    const ByteVector settings = f.settingsPayload();
    const StyleDataParts parts = readStyleDataParts(data);
    // The mask lies in the info chunk of the first element, which follows the fixed parts of the
    // style. The offset used below counts from the start of that chunk, not from its body.
    const std::optional<ChunkRef> info = parts.topChildren[kStylePartsBeforeElements].findChild(kStyleHeaderInfoChunk);
    ASSERT_TRUE(info);
    struct Case {
        std::uint8_t mask;
        std::vector<int> numbers;
    };
    // The element has three chord variations. With 0b10100 the first two take bits 2 and 4, and
    // the third finds no bit left and takes its index 2, so a number can occur twice. With 0b11111
    // the two upper bits stay unused, and a mask of 0 numbers them all by place.
    const Case cases[] = {{0b111, {0, 1, 2}}, {0b10100, {2, 4, 2}}, {0b10000000, {7, 1, 2}},
                          {0, {0, 1, 2}},     {0b11111, {0, 1, 2}}, {0b11000001, {0, 6, 7}}};
    for (const Case& c : cases) {
        ByteVector changed = data;
        changed[info->offset() + kElementInfoMask] = c.mask;
        const SetStyle style = decodeSetStyleChecked(changed, settings);
        std::vector<int> numbers;
        for (const StyleChordVariation& cv : style.elements[0].chordVariations)
            numbers.push_back(cv.number);
        // The mask is widened to int because a std::uint8_t would be printed as a character.
        EXPECT_EQ(numbers, c.numbers) << int{c.mask};
        EXPECT_EQ(style.elements[0].chordVariationMask, c.mask);
    }
}

TEST(SetStyle, SettingsHelpers)
{
    // Tempo offsets: a text, then 00 00 → 18; a second text and a length → after it.
    ByteVector simple(20, 1);
    simple[9] = 0;
    simple[10] = 0;
    // The text starts at 8 and ends with the zero at 9; the second zero at 10 selects the fixed
    // offset.
    EXPECT_EQ(legacyTempoFieldOffset(simple), 18u);
    // Two texts fill 8 to 11 and the length 2 stands in 12 to 15, so the field lies at 16 + 2 = 18
    // and takes the last two of the 20 bytes. With a length of 3 it would start at 19 and run past
    // the end, so no offset is given.
    ByteVector withLength{1, 1, 1, 1, 1, 1, 1, 1, 'a', 0, 'b', 0, 0, 0, 0, 2, 9, 9, 0x00, 0x60};
    EXPECT_EQ(legacyTempoFieldOffset(withLength), 18u);
    withLength[15] = 3;
    EXPECT_EQ(legacyTempoFieldOffset(withLength), std::nullopt);
    EXPECT_EQ(legacyTempoFieldOffset(ByteVector(12, 1)), std::nullopt);

    // Each reported offset is the byte just after a three byte marker: 7F 15 6C at 1 gives 4, and
    // 7F 00 7F at 7 gives 10. The same 7F 00 7F stands again at 16, but 19 is not reported, so the
    // marker alone is not enough and the bytes after it count too.
    const ByteVector markers{0, 0x7F, 0x15, 0x6C, 1,    2,    3,    0x7F, 0x00, 0x7F, 121, 64,
                             3, 0,    0,    0,    0x7F, 0x00, 0x7F, 119,  0,    0,    0,   0};
    EXPECT_EQ(scanSoundRefMarkers(markers), (std::vector<std::size_t>{4, 10}));

    const ByteVector settings = knownNotes().settingsPayload();
    const auto root = styleSettingsRoot(settings);
    ASSERT_TRUE(root);
    EXPECT_EQ(trackChunks(stsListChunk(*root)).size(), 8u);
    ByteVector plain = settings;
    // Byte 3 belongs to the head of the outermost chunk; with another value there the payload is
    // not taken as having a settings root.
    plain[3] = 8;
    EXPECT_FALSE(styleSettingsRoot(plain));
}

// A settings payload may hold several tempo chunks; the keyboard keeps the tempo in the last one. The reader and the
// field a tempo edit writes both follow it, and never fall back to an earlier chunk.
TEST(SetStyle, TempoLivesInTheLastTempoChunk)
{
    struct Case {
        int earlier;
        int last;
        // Empty when the last chunk holds 0: {100, 0} reads as no tempo at all, not as 100.
        std::optional<int> read;
    } cases[] = {{90, 140, 140}, {140, 90, 90}, {100, 0, std::nullopt}, {0, 100, 100}};
    for (const Case& c : cases) {
        StyleFixture f = knownNotes();
        f.tempoForm = testing::TempoForm::twoTempoChunks;
        f.earlierTempo = c.earlier;
        f.tempo = c.last;
        const ByteVector data = f.dataPayload();
        ByteVector settings = f.settingsPayload();
        const SetStyle style = decodeSetStyle(testing::styleItem(f.name, data, settings));
        EXPECT_EQ(style.tempo(), c.read) << c.earlier << " then " << c.last;

        const auto root = styleSettingsRoot(settings);
        ASSERT_TRUE(root);
        std::vector<ChunkRef> tempoChunks;
        for (const ChunkRef& child : root->children())
            if (child.id() == kSettingsTempoChunk)
                tempoChunks.push_back(child);
        ASSERT_EQ(tempoChunks.size(), 2u);
        const ChunkRef& last = tempoChunks.back();
        const auto field = styleTempoFieldOffset(settings);
        ASSERT_TRUE(field);
        // The field is found even when the tempo in it is 0, so a tempo can be written to a style
        // that reads as having none.
        EXPECT_EQ(*field, last.bodyOffset() + 18) << c.earlier << " then " << c.last;

        // Writing through the field changes what is read and leaves the earlier chunk as it was.
        const ByteVector earlierBefore(tempoChunks.front().chunkBytes().begin(),
                                       tempoChunks.front().chunkBytes().end());
        writeBe16(settings.data() + *field, 123);
        EXPECT_EQ(decodeSetStyle(testing::styleItem(f.name, data, settings)).tempo(), 123);
        // The write replaces two bytes in place, so the earlier chunk is still found at the same
        // offset.
        const ChunkRef earlierAfter(settings, tempoChunks.front().offset());
        EXPECT_EQ(ByteVector(earlierAfter.chunkBytes().begin(), earlierAfter.chunkBytes().end()), earlierBefore);
    }
}

TEST(StyleFingerprint, CachedPerItemAndNeverThrows)
{
    auto item = std::make_shared<const KorfItem>(knownNotes().item());
    const auto first = StyleFingerprint::forItem(item);
    // Compares the pointers: the second call has to return the same fingerprint, not one equal to
    // it.
    EXPECT_EQ(StyleFingerprint::forItem(item), first);
    ASSERT_TRUE(first->style);
    EXPECT_TRUE(first->soundAddresses().count({121, 64, 7}));

    // Same contents in another object. The cache goes by the item's identity, so this gives a new
    // fingerprint, while the hash depends on the contents and agrees.
    auto equal = std::make_shared<const KorfItem>(knownNotes().item());
    const auto second = StyleFingerprint::forItem(equal);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->hash, first->hash);

    KorfItem broken = *item;
    // A chunk whose 8 byte head declares a body of one byte: its lengths are in order, but it is
    // no style. The fault ends up in the error text instead of being thrown, and the sound
    // addresses can still be asked for and are empty.
    broken.entries[0] = KorfEntry{broken.entries[0].record, SharedBytes(ByteVector{6, 0, 0, 0, 0, 0, 0, 1, 0})};
    const auto bad = StyleFingerprint::forItem(std::make_shared<const KorfItem>(broken));
    EXPECT_FALSE(bad->style);
    EXPECT_FALSE(bad->error.empty());
    EXPECT_TRUE(bad->soundAddresses().empty());

    // The cache holds items weakly.
    std::weak_ptr<const KorfItem> watch = item;
    item.reset();
    EXPECT_TRUE(watch.expired());
}

// Two decodings of one style hold the same document: names, tempo, pool, elements, chord variations, their music.
void expectSameDocument(const SetStyle& a, const SetStyle& b)
{
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.tempo(), b.tempo());
    EXPECT_EQ(a.referenceTable, b.referenceTable);
    EXPECT_EQ(a.soundAddresses(), b.soundAddresses());
    EXPECT_EQ(a.dataPayload, b.dataPayload);
    ASSERT_EQ(a.patterns.size(), b.patterns.size());
    for (std::size_t p = 0; p < a.patterns.size(); ++p) {
        EXPECT_EQ(a.patterns[p].id, b.patterns[p].id);
        EXPECT_EQ(a.patterns[p].data.parsed(), b.patterns[p].data.parsed());
    }
    ASSERT_EQ(a.elements.size(), b.elements.size());
    for (std::size_t e = 0; e < a.elements.size(); ++e) {
        const StyleElement& x = a.elements[e];
        const StyleElement& y = b.elements[e];
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.meterByte, y.meterByte);
        EXPECT_TRUE(std::ranges::equal(x.chordTable, y.chordTable));
        ASSERT_EQ(x.chordVariations.size(), y.chordVariations.size());
        for (std::size_t c = 0; c < x.chordVariations.size(); ++c) {
            const StyleChordVariation& u = x.chordVariations[c];
            const StyleChordVariation& v = y.chordVariations[c];
            EXPECT_EQ(u.number, v.number);
            EXPECT_EQ(u.length, v.length);
            EXPECT_EQ(u.metaTrack.parsed(), v.metaTrack.parsed());
            ASSERT_EQ(u.refs.size(), v.refs.size());
            for (std::size_t r = 0; r < u.refs.size(); ++r)
                EXPECT_TRUE(u.refs[r].track == v.refs[r].track && u.refs[r].pattern == v.refs[r].pattern &&
                            u.refs[r].start == v.refs[r].start && u.refs[r].length == v.refs[r].length);
        }
    }
}

// Decoding on the worker pool against one style after the other, on the same items.
void expectPoolDecodesAsOneThread(const std::vector<KorfItem>& items)
{
    const std::vector<StyleFingerprint> pooled = StyleFingerprint::computeAll(items);
    ASSERT_EQ(pooled.size(), items.size());
    std::optional<std::string> firstError;
    // Filled up to the first damaged item. After that decodeSetStyles is expected to throw, so
    // there is no list to compare with, and decodeSetStyle would itself throw on the damaged item.
    std::vector<SetStyle> oneByOne;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const StyleFingerprint single = StyleFingerprint::compute(items[i]);
        EXPECT_EQ(pooled[i].error, single.error) << "style " << i;
        EXPECT_EQ(pooled[i].hash, single.hash) << "style " << i;
        EXPECT_EQ(pooled[i].soundAddresses(), single.soundAddresses()) << "style " << i;
        // Has to stop here on a mismatch, since the next lines dereference both pointers.
        ASSERT_EQ(pooled[i].style != nullptr, single.style != nullptr) << "style " << i;
        if (single.style)
            expectSameDocument(*pooled[i].style, *single.style);
        if (!single.error.empty() && !firstError)
            firstError = single.error;
        if (!firstError)
            oneByOne.push_back(decodeSetStyle(items[i]));
    }
    try {
        const std::vector<SetStyle> styles = decodeSetStyles(items);
        // The message is evaluated just when the check fails, which is when firstError has a value
        // to dereference.
        EXPECT_FALSE(firstError) << *firstError;
        ASSERT_EQ(styles.size(), oneByOne.size());
        for (std::size_t i = 0; i < styles.size(); ++i)
            expectSameDocument(styles[i], oneByOne[i]);
    }
    catch (const KorgFormatException& e) {
        // If decodeSetStyles throws although no single decoding failed, firstError is empty and
        // the comparison fails, so an unexpected error is not swallowed.
        EXPECT_EQ(std::optional<std::string>(e.message()), firstError);
    }
}

// Styles of many kinds with damaged ones among them: each keeps its own document or error whichever thread
// decoded it, and the error decodeSetStyles throws is that of the first damaged style in slot order.
TEST(SetStyleOnThePool, SameDocumentsAndErrorsAsOneThread)
{
    const StyleFixture good = knownNotes();
    const auto withData = [&](auto change) {
        ByteVector data = good.dataPayload();
        change(data);
        return testing::styleItem("Bad", data, good.settingsPayload());
    };
    const std::size_t section = 8 + 8 + 1 + good.name.size() + 3 + 2;
    // Faults met at different depths: a cut payload, a wrong section length, a wrong pattern
    // table, a single part and an item without settings. The threads therefore finish these items
    // after different amounts of work.
    const std::vector<KorfItem> damaged{
        withData([](ByteVector& d) { d.resize(d.size() - 1); }),
        withData([&](ByteVector& d) { d[section + 7] ^= 1; }),
        withData([&](ByteVector& d) { d[section + 8 + 8 + 3] = 200; }),
        testing::styleItem("Bad", makeStyleChunk(0x0105, 0, 0, makeStyleChunk(0x0100, 0, 0, ByteVector{0})),
                           good.settingsPayload()),
        KorfItem{{good.item().entries.front()}},
    };
    std::vector<KorfItem> clean;
    // Name, tempo (60 to 99) and the added note's ticks differ from style to style, so a result
    // stored in the wrong slot cannot pass as the right one.
    for (int i = 0; i < 40; ++i) {
        StyleFixture f = good;
        f.name = "Style " + std::to_string(i);
        f.tempo = 60 + i;
        f.patterns[0].events.push_back(styleNoteOn(100 + i, 36 + i % 12, 90));
        f.patterns[0].events.push_back(styleNoteOff(200 + i, 36 + i % 12));
        clean.push_back(f.item(i));
    }
    expectPoolDecodesAsOneThread(clean);
    std::vector<KorfItem> mixed = clean;
    // Inserting from front to back leaves earlier insertions where they are, so the damaged styles
    // end up at slots 3, 10, 17, 24 and 31. The first, the cut payload at slot 3, has to supply
    // the error that is thrown.
    for (std::size_t d = 0; d < damaged.size(); ++d)
        mixed.insert(mixed.begin() + static_cast<std::ptrdiff_t>(7 * d + 3), damaged[d]);
    expectPoolDecodesAsOneThread(mixed);
    // Also puts each fault between two good styles, so each one in turn is the first error of its
    // list.
    for (const KorfItem& one : damaged) {
        EXPECT_FALSE(StyleFingerprint::compute(one).error.empty());
        expectPoolDecodesAsOneThread({clean[0], one, clean[1]});
    }
}

// A set of nothing but damaged styles lists every error, in place.
TEST(SetStyleOnThePool, TenThousandDamagedStylesAllListed)
{
    ByteVector data = knownNotes().dataPayload();
    data.resize(data.size() - 1);
    const std::vector<KorfItem> items(10'000, testing::styleItem("Bad", data, knownNotes().settingsPayload()));
    const std::vector<StyleFingerprint> prints = StyleFingerprint::computeAll(items);
    ASSERT_EQ(prints.size(), items.size());
    // Neither shortened nor merged: each of the 10,000 entries has to carry its own error text,
    // though all of them are equal.
    EXPECT_TRUE(std::ranges::all_of(
        prints, [](const StyleFingerprint& p) { return !p.style && p.error == "Chunk overrun at 0"; }));
}

#ifdef BROVANE_CORPUS_DIR
const std::filesystem::path kStyles = std::filesystem::path(BROVANE_CORPUS_DIR) / "korg-pa" / "styles";

SetStyle corpusStyle(const std::string& set)
{
    // Decodes the first item of the first file the iterator yields. The order of
    // directory_iterator is unspecified, so the result is well defined just for a STYLE folder
    // with a single bank. An empty folder falls through to the exception.
    for (const auto& entry : std::filesystem::directory_iterator(kStyles / "pa600" / set / "STYLE"))
        return decodeSetStyle(readKorfContainer(readFileBytes(entry.path())).items.at(0));
    throw std::runtime_error("no bank in " + set);
}

TEST(SetStyleCorpus, EveryKeyboardStyleDecodesAndReencodes)
{
    // A build with the macro set but no files at that path fails here rather than passing with
    // nothing checked.
    if (!std::filesystem::exists(kStyles))
        FAIL() << "corpus not present at " << kStyles;
    int styles = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kStyles)) {
        if (entry.path().extension() != ".STY")
            continue;
        const KorfContainer bank = readKorfContainer(readFileBytes(entry.path()));
        for (const KorfItem& item : bank.items) {
            const SetStyle style = decodeSetStyle(item);
            EXPECT_EQ(style.elements.size(), 15u);
            StyleContent content = parseStyleContent(style.dataPayload);
            // Parsing and encoding without an edit must give back the payload byte for byte.
            EXPECT_EQ(content.encode(), style.dataPayload) << entry.path();
            ++styles;
        }
    }
    // Guards against a search that finds too little, which would otherwise pass. Adding a bank to
    // the folder means raising this count and the one in the next test.
    EXPECT_EQ(styles, 17);
}

TEST(SetStyleCorpus, ThePoolDecodesEveryKeyboardStyleAsOneThread)
{
    if (!std::filesystem::exists(kStyles))
        FAIL() << "corpus not present at " << kStyles;
    std::vector<KorfItem> items;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kStyles))
        if (entry.path().extension() == ".STY")
            for (KorfItem& item : readKorfContainer(readFileBytes(entry.path())).items)
                items.push_back(std::move(item));
    ASSERT_EQ(items.size(), 17u);
    expectPoolDecodesAsOneThread(items);
}

TEST(SetStyleCorpus, FolderNamesSayWhatTheStylesHold)
{
    if (!std::filesystem::exists(kStyles))
        FAIL() << "corpus not present at " << kStyles;
    const SetStyle empty = corpusStyle("empty.SET");
    EXPECT_EQ(empty.name, "New Style");
    // 34 is 4 * 8 + 2, packed in the same way as the 3 * 8 + 3 of the fixture.
    EXPECT_EQ(empty.elements[0].meterByte, 34);

    const SetStyle threeEight = corpusStyle("empty_with3_8meter.SET");
    EXPECT_EQ(threeEight.elements[0].meterNumerator(), 3);
    EXPECT_EQ(threeEight.elements[0].meterDenominator(), 8);

    EXPECT_EQ(corpusStyle("empty_with_tempo30.SET").tempo(), 30);
    // Gathers the chord tables of all elements into plain vectors, so whole styles can be compared
    // with one check.
    const auto tables = [](const SetStyle& s) {
        std::vector<std::vector<int>> out;
        for (const StyleElement& e : s.elements)
            out.push_back(e.chordTable);
        return out;
    };
    EXPECT_NE(tables(corpusStyle("chordtable1.SET")), tables(corpusStyle("chordtable2.SET")));
    // These two sets may differ in tempo, but their chord tables have to be the same.
    EXPECT_EQ(tables(corpusStyle("empty.SET")), tables(corpusStyle("empty_with_tempo30.SET")));

    // One drum note in chord variation 1 of every element that the keyboard records.
    const SetStyle drums = corpusStyle("singledrumnoteforeachstyleelement.SET");
    for (const StyleElement& e : drums.elements) {
        ASSERT_FALSE(e.chordVariations.empty()) << e.name;
        const ElementMidi midi = drums.elementMidiFile(e.index, 0);
        // A note on with velocity 0 means note off in MIDI, so it is not counted. The status is
        // tested first because other events, such as the end of track, can have no data bytes to
        // index.
        int notes = 0;
        for (const MidiEvent& ev : midi.file.tracks[1].events)
            notes += (ev.status & 0xF0) == 0x90 && ev.data[1] > 0;
        EXPECT_GE(notes, 1) << e.name;
    }
}

// The keyboard's own export of Var1 chord variation 1 plays the same notes at the same ticks. By design the export
// differs elsewhere: it is format 0 with everything in one track and opens each channel with its own controller set
// (expression, effect controllers), while this file is format 1 with a name track and "Track 1".."Track 8".
TEST(SetStyleCorpus, ElementMidiMatchesTheKeyboardExport)
{
    const auto folder = kStyles / "pa600" / "simple_maqsum.SET";
    if (!std::filesystem::exists(folder))
        FAIL() << "corpus not present at " << folder;
    const SetStyle style = corpusStyle("simple_maqsum.SET");
    // Element 0 with chord variation index 0 corresponds to the exported file V1-CV1.MID, whose
    // name counts from 1.
    const MidiFile ours = style.elementMidiFile(0, 0).file;
    const MidiFile theirs = readMidiFile(readFileBytes(folder / "V1-CV1.MID").view());
    // Reduces a file to its notes as tick, status with channel, key and velocity. Sorting them
    // removes the order of tracks and of events at the same tick, so a file with one track can be
    // compared with one that has several.
    const auto notes = [](const MidiFile& file) {
        std::vector<std::tuple<std::int64_t, int, int, int>> out;
        for (const MidiTrack& t : file.tracks)
            for (const MidiEvent& e : t.events)
                if ((e.status & 0xE0) == 0x80 && e.status < 0xF0)
                    out.emplace_back(e.tick, e.status, e.data[0], e.data[1]);
        std::sort(out.begin(), out.end());
        return out;
    };
    // Without this, two empty lists would count as a match.
    EXPECT_FALSE(notes(theirs).empty());
    EXPECT_EQ(notes(ours), notes(theirs));
}
#endif

} // namespace
} // namespace brovane::formats
