/*
 * Tests the edits that change a track's trigger, tension, wrap-around, pattern type and controller
 * settings, and an element's length. A test builds a small style in memory, applies an edit and
 * then reads the stored bytes or the re-parsed content back. Helpers such as block, trackBody and
 * patternOf pull out the part an edit should have touched. Two outcomes recur beside the changed
 * bytes: an edit with nothing to do gives back the same item, and a bad argument is refused with
 * an exact text. No state is shared between tests, since each one builds its own style.
 */
#include "app/style_ops/track_parameters.h"

#include "app/formats/korg_format_exception.h"
#include "app/formats/style_content.h"
#include "app/formats/style_edit.h"
#include "app/formats/style_layout.h"
#include "app/style_ops/editor_tracks.h"
#include "app/style_ops/note_edits.h"
#include "app/style_ops/style_settings.h"

#include "app/style_ops/tests/style_ops_test_support.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace brovane::style_ops {
namespace {

using formats::ByteVector;
using formats::KorfItem;
using formats::MidiEvent;
using formats::StyleContent;

// Every track of Var1 cv0 with a pattern; BASS (2) and ACC1 (3) share pool pattern 5, ACC2 (4) owns pattern 4 of
// type Bass already, Drum has no tail; settings with tempo copies.
testing::StyleFixture paramStyle()
{
    testing::StyleFixture f;
    f.trackParameters = testing::FixtureTrackParameters{};
    f.tempoForm = testing::TempoForm::tempoChunks;
    // The order matters because references count the pool from 1: the 0x0300 entry is pattern 4
    // and the last entry is pattern 5. In these tests id 0x0200 goes with type 0, 0x0300 with type
    // 1 and 0x0400 with type 2.
    f.patterns = {{0x0200, 1536, {testing::styleNoteOn(0, 36, 90), testing::styleNoteOff(96, 36)}, {}},
                  {0x0400, 1536, {}, {}},
                  {0x0400, 1536, {}, {7, 2}},
                  {0x0300, 1536, {}, {0, 0}},
                  {0x0400, 1536, {testing::styleNoteOn(0, 40, 90), testing::styleNoteOff(96, 40)}, {0, 5}}};
    testing::FixtureElement var1;
    // Each triple is type, track and pool index. {1, 2, 5} already gives BASS type 1 although
    // pattern 5 has id 0x0400, so setting type 1 on track 2 still has a pattern to change. Track 7
    // has no reference.
    var1.chordVariations = {{1536, {{0, 0, 1}, {0, 1, 1}, {1, 2, 5}, {2, 3, 5}, {1, 4, 4}, {2, 5, 3}, {2, 6, 2}}}};
    f.elements[0] = var1;
    return f;
}

// Cuts the track parameter block out of the style data, so the tests index from its start: trigger
// bits at 0, tension flags at 2, the element mask at 3 and one wrap-around byte per track from 6.
// The result is empty when the style has no block; index it only for styles known to have one.
ByteVector block(const KorfItem& style)
{
    const ByteVector data = dataBytes(style);
    const auto p = formats::trackSettingsOffset(data);
    if (!p)
        return {};
    return ByteVector(data.begin() + static_cast<std::ptrdiff_t>(*p),
                      data.begin() + static_cast<std::ptrdiff_t>(*p + formats::kTrackParameterBlockSize));
}

TEST(TrackParameters, BlockEditsWriteTheirBitsAndRefuseWhatTheBlockCannotHold)
{
    const KorfItem style = paramStyle().item();
    // The trigger takes two bits per track, so mode 2 on track 3 is 2 << 6 = 0x0080. Going on to
    // mode 1 must give 0x0040; a write that did not clear the old bits first would leave 0x00C0.
    const KorfItem triggered = setTrackTrigger(style, 3, 2);
    EXPECT_EQ(formats::readBe16(block(triggered).data()), 0x0080);
    EXPECT_TRUE(test::sameItem(setTrackTrigger(triggered, 3, 2), triggered));
    EXPECT_EQ(formats::readBe16(block(setTrackTrigger(triggered, 3, 1)).data()), 0x0040);

    // Tension is one bit per track: 0x80 for track 7 plus 0x01 for track 0 makes 0x81, and
    // clearing track 7 must leave the other bit standing.
    const KorfItem tense = setTrackSettingValue(setTrackSettingValue(style, 7, true), 0, true);
    EXPECT_EQ(block(tense)[2], 0x81);
    EXPECT_EQ(block(setTrackSettingValue(tense, 7, false))[2], 0x01);
    // The element mask beside the flags is left as it was.
    EXPECT_EQ(formats::readBe16(block(tense).data() + 3), formats::readBe16(block(style).data() + 3));

    // 11 is the highest value accepted; 12 is among the refusals below.
    const KorfItem wrapped = setTrackWrapAround(style, 5, 11);
    EXPECT_EQ(block(wrapped)[6 + 5], 11);
    const ByteVector settings = settingsBytes(wrapped);
    // The wrap-around value is kept twice, in the block and beside each tempo field of the
    // settings, and the edit has to keep both in step.
    const auto copies = tempoFieldOffsets(settings);
    ASSERT_FALSE(copies.empty());
    int written = 0;
    // The eight track bytes sit at f + 10 to f + 17, so a field closer than 18 bytes to the end
    // has no complete set and is passed over.
    for (const std::size_t f : copies)
        if (f + 18 <= settings.size()) {
            EXPECT_EQ(settings[f + 10 + 5], 11) << f;
            ++written;
        }
    // Without this count the loop could skip every field and the test would still pass.
    EXPECT_GT(written, 0);
    // The write lands close to the tempo field, so the tempo must still decode as before.
    EXPECT_EQ(formats::decodeSetStyle(wrapped).tempo(), std::optional<int>(120));

    // Two ways to have no block: an older root id, and a header built without the track
    // parameters. Both must be reported as an absent offset, and the refusals below expect the
    // same text for both.
    testing::StyleFixture old = paramStyle();
    old.rootId = 0x0100;
    const KorfItem oldStyle = old.item();
    EXPECT_TRUE(formats::trackSettingsOffset(dataBytes(oldStyle)) == std::nullopt);
    testing::StyleFixture shortHeader = paramStyle();
    shortHeader.trackParameters.reset();
    EXPECT_TRUE(formats::trackSettingsOffset(dataBytes(shortHeader.item())) == std::nullopt);

    const std::string tooOld = "Ky stil shumë i vjetër s'e ka këtë parametër.";
    // The texts are compared in full, so rewording a message breaks this table. Track 8 with value
    // 12 breaks two rules and expects the track text, which fixes the order of the checks: track
    // first, then value.
    const std::vector<std::pair<std::function<void()>, std::string>> refusals{
        {[&] { setTrackTrigger(style, 8, 1); }, "Track i panjohur"},
        {[&] { setTrackTrigger(style, -1, 1); }, "Track i panjohur"},
        {[&] { setTrackTrigger(style, 2, 3); }, "Trigger duhet të jetë 0–2"},
        {[&] { setTrackWrapAround(style, 8, 12); }, "Track i panjohur"},
        {[&] { setTrackWrapAround(style, 2, 12); }, "Wrap Around duhet të jetë 0–11"},
        {[&] { setTrackSettingValue(style, 8, true); }, "Track i panjohur"},
        {[&] { setTrackTrigger(oldStyle, 1, 1); }, tooOld},
        {[&] { setTrackWrapAround(shortHeader.item(), 1, 1); }, tooOld},
        {[&] {
             // One unknown track refuses the whole call, although the entry for track 1 is valid.
             setTrackTypes(style, {{1, 1}, {8, 0}});
         },
         "Track i panjohur"},
        {[&] {
             setTrackTypes(style, {{1, 4}});
         },
         "Tip i panjohur"},
    };
    for (const auto& [edit, text] : refusals)
        EXPECT_EQ(test::refusal(edit), text);
}

// Follows the track's reference in Var1 cv0 to its pattern, taking 1 off the pool index. The
// result points into content, so content must outlive it; pass a named object, not a temporary. A
// track without a reference throws, whereas typeOf answers -1.
const formats::TrackPattern& patternOf(const StyleContent& content, int track)
{
    for (const auto& ref : content.elements[0].chordVariations().front()->refs)
        if (ref.track == track)
            return content.patternPool.at(static_cast<std::size_t>(ref.poolIndex - 1));
    throw std::logic_error("no reference");
}

int typeOf(const StyleContent& content, int track)
{
    for (const auto& ref : content.elements[0].chordVariations().front()->refs)
        if (ref.track == track)
            return ref.type;
    return -1;
}

TEST(TrackParameters, TrackTypesCopySharedPatternsAndFixTheirTails)
{
    const KorfItem style = paramStyle().item();
    const StyleContent before = formats::parseStyleContentForReading(dataBytes(style));

    // BASS shares its pattern with ACC1: BASS gets a copy of it as a Bass pattern, ACC1 keeps the original.
    const StyleContent bass = formats::parseStyleContentForReading(dataBytes(setTrackType(style, 2, 1)));
    // Exactly one pattern is added, because only the shared one has to be split. The copy keeps
    // the notes and the tail {0, 5} of pattern 5; its id and attribute bytes change.
    EXPECT_EQ(bass.patternPool.size(), before.patternPool.size() + 1);
    EXPECT_EQ(typeOf(bass, 2), 1);
    EXPECT_EQ(patternOf(bass, 2).id, 0x0300);
    EXPECT_EQ(patternOf(bass, 2).tail, (ByteVector{0, 5}));
    EXPECT_EQ(patternOf(bass, 2).data, patternOf(before, 2).data);
    EXPECT_EQ(patternOf(bass, 3).id, 0x0400);
    EXPECT_EQ(typeOf(bass, 3), 2);
    // The attribute bytes of a changed pattern follow the last pattern of its new id.
    EXPECT_EQ(patternOf(bass, 2).attr, patternOf(before, 4).attr);

    // Already Bass and a 0x0300 pattern: nothing to do.
    EXPECT_TRUE(test::sameItem(setTrackType(style, 4, 1), style));

    // ACC3 owns its pattern: changed in place, a Drum pattern keeps no tail. DRUM and PERC share theirs: DRUM takes a
    // copy, after which PERC owns the original alone and changes it in place; from Drum they get two zero bytes.
    const StyleContent mixed =
        formats::parseStyleContentForReading(dataBytes(setTrackTypes(style, {{0, 2}, {1, 2}, {5, 0}})));
    // Three tracks change but the pool grows by one. If PERC were also copied, the original would
    // be left in the pool with no track using it.
    EXPECT_EQ(mixed.patternPool.size(), before.patternPool.size() + 1);
    EXPECT_EQ(patternOf(mixed, 5).id, 0x0200);
    EXPECT_TRUE(patternOf(mixed, 5).tail.empty());
    EXPECT_EQ(typeOf(mixed, 5), 0);
    for (const int track : {0, 1}) {
        EXPECT_EQ(patternOf(mixed, track).id, 0x0400) << track;
        EXPECT_EQ(patternOf(mixed, track).tail, (ByteVector{0, 0})) << track;
        EXPECT_EQ(typeOf(mixed, track), 2) << track;
    }
    // Equal ids and tails do not show that the patterns are separate, so the addresses of the two
    // pool entries are compared.
    EXPECT_NE(&patternOf(mixed, 0), &patternOf(mixed, 1));
}

TEST(TrackParameters, TrackTypesGiveTheSameItemsWhileTheDecodeIsDeferred)
{
    const KorfItem style = paramStyle().item();
    const KorfItem mixed = setTrackTypes(style, {{0, 2}, {1, 2}, {5, 0}});
    const std::vector<std::pair<KorfItem, std::map<int, int>>> cases{
        {style, {{4, 1}}},                 // already in place
        {style, {{2, 1}}},                 // a shared pattern copied
        {style, {{4, 1}, {6, 0}}},         // one in place, one to change
        {mixed, {{0, 2}, {1, 2}, {5, 0}}}, // the result again
        {style, {{7, 3}}},                 // a track without references
    };
    for (const auto& [from, types] : cases) {
        // This result must be made before the guard below exists, as it is the reference for the
        // deferred one. The guard lives until the end of the loop body, so the next round starts
        // without it again.
        const KorfItem proven = setTrackTypes(from, types);
        const formats::DeferredStyleDecode deferred;
        const KorfItem quick = setTrackTypes(from, types);
        EXPECT_EQ(dataBytes(quick), dataBytes(proven));
        // Equal bytes are not enough: the deferred path must also agree on whether the edit was a
        // no-op that hands the input item back.
        EXPECT_EQ(test::sameItem(quick, from), test::sameItem(proven, from));
    }
}

// Wraps the events in a single-track format 0 file with 96 ticks per quarter note, as bytes ready
// for fixtureClip.
std::vector<std::uint8_t> midiWith(const std::vector<MidiEvent>& events)
{
    formats::MidiFile file;
    file.format = 0;
    file.division = 96;
    file.tracks.push_back({events});
    return formats::writeMidiFile(file);
}

// The channel is or-ed into the low four bits of the status byte, so it must stay within 0 to 15;
// channel 3 gives 0xB3.
MidiEvent cc(int controller, int value, int channel = 0)
{
    return {0, 0xB0 | channel, {controller, value}, -1};
}

// The data starts after the 0xF0 status byte, which puts value at data[6], the position the
// controller test refers to.
MidiEvent styleSysEx(int value)
{
    return {0, 0xF0, {0x42, 0x30, 0x78, 0x06, 0x01, 0x00, value, 0xF7}, -1};
}

// Finds the chunk by the big-endian track number in the first four bytes of its body. Those bytes
// are part of the result, so the offsets used by the tests include them. No matching chunk gives
// an empty vector.
ByteVector trackBody(const KorfItem& style, int track)
{
    const ByteVector settings = settingsBytes(style);
    for (const auto& chunk : formats::allTrackSubChunks(settings))
        if (formats::readBe32(settings.data() + chunk.bodyOffset()) == static_cast<std::uint32_t>(track))
            return ByteVector(chunk.body().begin(), chunk.body().end());
    return {};
}

TEST(TrackParameters, ClipControllersTakeTheFirstValueAndTheLastStyleMessage)
{
    const KorfItem style = paramStyle().item();
    formats::MidiTrack track;
    // The list mixes usable events with ones to pass over. Controller 7 comes twice and the first
    // value, 100, counts. Controller 10 arrives on channel 3 and is still taken. The controller 91
    // event with a single data byte must not use up the first place, so the complete one after it
    // supplies 33. The meta event and the one-byte SysEx must do no harm.
    track.events = {cc(7, 100),    cc(7, 80),           cc(10, 20, 3), {0, 0xFF, {1, 2}, 0x7F},
                    styleSysEx(1), styleSysEx(3),       cc(94, 9),     cc(5, 7),
                    cc(12, 99),    {0, 0xB0, {91}, -1}, cc(91, 33),    {0, 0xF0, {0x42}, -1}};
    const KorfItem applied = applyClipControllers(style, track, 3);
    const ByteVector body = trackBody(applied, 3);
    // Stops the test here on a wrong size, since the lines below index the body directly up to
    // byte 49.
    ASSERT_EQ(body.size(), 66u);
    EXPECT_EQ(body[16], 100);
    EXPECT_EQ(body[17], 20);
    EXPECT_EQ(body[28], 1); // data[6] = 3 writes nothing
    EXPECT_EQ(body[47], 9);
    EXPECT_EQ(body[49], 7);
    EXPECT_EQ(body[31], 33);
    EXPECT_EQ(trackBody(applied, 2), trackBody(style, 2));
    // Recognition does not depend on the value: 3 still counts as a style message although it
    // writes nothing. Cut off before data[6], the message is not recognised.
    EXPECT_EQ(formats::isKorgStyleSysEx(styleSysEx(3)), true);
    EXPECT_EQ(formats::isKorgStyleSysEx({0, 0xF0, {0x42, 0x30, 0x78, 0x06, 0x01, 0x00}, -1}), false);

    // A track without its chunk, and settings without a track list: the same item.
    EXPECT_TRUE(test::sameItem(applyClipControllers(style, track, 9), style));
    testing::StyleFixture plain = paramStyle();
    plain.tempoForm = testing::TempoForm::plain;
    const KorfItem plainStyle = plain.item();
    EXPECT_TRUE(test::sameItem(applyClipControllers(plainStyle, track, 3), plainStyle));
}

TEST(TrackParameters, ClipDescriptionsCarryTheirValuesOver)
{
    // The extra attributes, other before mode and name before type, make the lookups search within
    // a tag instead of taking its first attribute.
    const std::string description = R"(<ClipDescription><ReTrigger other="1" mode="2"/><WrapAroundDegree value="7"/>)"
                                    R"(<Tension enabled="true"/><Pattern name="x" type="Bass"/></ClipDescription>)";
    const KorfItem style = paramStyle().item();
    const KorfItem applied =
        applyKstTrackParameters(style, testing::fixtureClip(description, midiWith({cc(7, 55)})), 3);
    const ByteVector b = block(applied);
    // For track 3 the description's mode 2 lands at bits 6 and 7, its tension at bit 3 and its
    // wrap-around value at byte 9 of the block.
    EXPECT_EQ(formats::readBe16(b.data()), 2 << 6);
    EXPECT_EQ(b[2], 1 << 3);
    EXPECT_EQ(b[6 + 3], 7);
    const StyleContent content = formats::parseStyleContentForReading(dataBytes(applied));
    // The fixture lists its references in track order from 0, so index 3 here is also track 3.
    EXPECT_EQ(content.elements[0].chordVariations().front()->refs[3].type, 1);
    EXPECT_EQ(trackBody(applied, 3)[16], 55);

    // Out-of-range values are ignored; a MIDI that does not parse leaves the description's values in force; a
    // style without the block still takes the type.
    const std::string wild = R"(<ReTrigger mode="3"/><WrapAroundDegree value="-1"/><Pattern type="Guitar"/>)";
    // Mode 3 and degree -1 fall outside 0–2 and 0–11, so the block stays byte for byte the same,
    // while Guitar is still applied as type 3 to track 4.
    const KorfItem broken = applyKstTrackParameters(style, testing::fixtureClip(wild, ByteVector{1, 2, 3}), 4);
    EXPECT_EQ(block(broken), block(style));
    EXPECT_EQ(
        formats::parseStyleContentForReading(dataBytes(broken)).elements[0].chordVariations().front()->refs[4].type, 3);
    testing::StyleFixture old = paramStyle();
    old.rootId = 0x0100;
    // Calling setTrackTrigger on such a style throws; applying a clip must instead skip the block
    // values and go on to the type and the controllers.
    const KorfItem oldApplied =
        applyKstTrackParameters(old.item(), testing::fixtureClip(description, midiWith({cc(7, 55)})), 3);
    EXPECT_EQ(trackBody(oldApplied, 3)[16], 55);
    EXPECT_EQ(
        formats::parseStyleContentForReading(dataBytes(oldApplied)).elements[0].chordVariations().front()->refs[3].type,
        1);
    // With neither a description nor a MIDI there is nothing to carry over.
    EXPECT_TRUE(
        test::sameItem(applyKstTrackParameters(style, testing::fixtureClip(std::nullopt, std::nullopt), 3), style));
}

TEST(TrackParameters, DescriptionLookupsFollowTheirPatterns)
{
    // An empty optional means that the lookup finds nothing. Each text goes through all three
    // lookups, so a row also checks that the other two do not react to it.
    struct Case {
        std::string text;
        std::optional<long long> mode;
        std::optional<std::string> tension;
        std::optional<int> type;
    };
    // The lookup only parses: -2 comes back as it stands, and rejecting it is left to the caller.
    // A number too large for long long counts as no match. When the first ReTrigger tag lacks the
    // attribute the search goes on to the next, but of two complete Tension tags the first wins.
    const std::vector<Case> cases{
        {R"(<ReTrigger mode="1"/>)", 1, {}, {}},
        {R"(<ReTrigger mode="-2"/>)", -2, {}, {}},
        {R"(<ReTriggerX mode="1"/>)", {}, {}, {}}, // the tag must end at a word boundary
        {R"(<ReTrigger xmode="1"/>)", {}, {}, {}}, // so must the attribute's start
        {R"(<ReTrigger> mode="1")", {}, {}, {}},   // not past the tag's end
        {R"(<ReTrigger mode='1'/>)", {}, {}, {}},  // double quotes only
        {R"(<retrigger mode="1"/>)", {}, {}, {}},  // case counts
        {R"(<ReTrigger mode="99999999999999999999"/>)", {}, {}, {}},
        {R"(<ReTrigger a="2"/><ReTrigger mode="2"/>)", 2, {}, {}},
        {R"(<Tension enabled="false"/><Tension enabled="true"/>)", {}, "false", {}},
        {R"(<Tension enabled=""/>)", {}, {}, {}},
        {R"(<Pattern type="Accompaniment"/>)", {}, {}, 2},
        {R"(<Pattern type="Drum"/>)", {}, {}, 0},
        {R"(<Pattern type="drum"/>)", {}, {}, {}},
        {R"(<PatternSet type="Bass"/><Pattern type="Guitar"/>)", {}, {}, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xmlIntAttribute(c.text, "ReTrigger", "mode"), c.mode) << c.text;
        EXPECT_EQ(clipTensionWord(c.text), c.tension) << c.text;
        EXPECT_EQ(clipPatternType(c.text), c.type) << c.text;
    }
    EXPECT_EQ(xmlIntAttribute(std::nullopt, "ReTrigger", "mode"), std::nullopt);

    // Megabytes of one open tag: no match, no crash.
    std::string huge = "<ReTrigger ";
    // 4 << 20 is 4,194,304 characters. A matcher that recursed once per character could run out of
    // stack on a text this long.
    huge.append(4 << 20, 'a');
    EXPECT_EQ(xmlIntAttribute(huge, "ReTrigger", "mode"), std::nullopt);
    huge += R"( mode="2"/>)";
    // The attribute follows the filler in the same tag, so the search has to cross all of it to
    // find the 2.
    EXPECT_EQ(xmlIntAttribute(huge, "ReTrigger", "mode"), 2);
}

// Var1 cv0 with three references and sequence commands naming them.
KorfItem sequencedStyle()
{
    testing::StyleFixture f;
    // One pattern serves all three references, so the commands can be told apart only by the
    // reference they name, not by pattern.
    f.patterns = {{0x0200, 768, {testing::styleNoteOn(0, 36, 90), testing::styleNoteOff(96, 36)}, {}}};
    testing::FixtureElement var1;
    var1.chordVariations = {{1536, {{0, 0, 1}, {0, 1, 1}, {2, 3, 1}}}};
    f.elements[0] = var1;
    return formats::editStyleVerified(
               f.item(),
               [](StyleContent& content) {
                   formats::ChordVariation& cv = *content.elements[0].chordVariations().front();
                   // The second byte of the {3, n, 0, 0} commands is the position of a reference
                   // in the list, not a track number: position 2 is track 3. The text event is
                   // there to show that events other than 0x7E are left alone.
                   cv.setMetaTrack(
                       {1536,
                        {testing::styleMeta(0, 0x7E, {3, 0, 0, 0}), testing::styleMeta(0, 0x7E, {3, 1, 0, 0}),
                         testing::styleMeta(0, 0x7E, {3, 2, 0, 0}), testing::styleMeta(768, 0x7E, {2, 9}),
                         testing::styleMeta(768, 0x7E, {5}), testing::styleMeta(768, 0x01, {'x'}),
                         testing::styleMeta(1536, 0x2F, {})}});
                   content.dirty = true;
               })
        .item;
}

// Gathers the payloads of the meta events in their stored order, leaving out the end-of-track
// event 0x2F. The meta type itself is dropped, so the text event shows up simply as {'x'}.
std::vector<ByteVector> commands(const KorfItem& style)
{
    std::vector<ByteVector> out;
    const StyleContent content = formats::parseStyleContentForReading(dataBytes(style));
    for (const auto& e : content.elements[0].chordVariations().front()->metaTrack.events)
        if (e.isMeta() && e.metaType != 0x2F)
            out.emplace_back(e.data.begin(), e.data.end());
    return out;
}

TEST(TrackParameters, KeptReferencesKeepTheirCommandsRenumbered)
{
    const KorfItem style = sequencedStyle();
    EXPECT_TRUE(test::sameItem(forEachChordVariation(style, [](int, int, int) { return true; }), style));

    // The predicate receives element, chord variation and track number. The checks inside it make
    // sure that it is asked about Var1 cv0 alone.
    const KorfItem dropped = forEachChordVariation(style, [](int e, int cv, int track) {
        EXPECT_EQ(e, 0);
        EXPECT_EQ(cv, 0);
        return track != 1;
    });
    // Dropping position 1 removes {3, 1, 0, 0} and moves {3, 2, 0, 0} down to position 1. {5} goes
    // as well, while {2, 9} and the text stay.
    EXPECT_EQ(commands(dropped), (std::vector<ByteVector>{{3, 0, 0, 0}, {3, 1, 0, 0}, {2, 9}, {'x'}}));
    const StyleContent content = formats::parseStyleContentForReading(dataBytes(dropped));
    const auto& refs = content.elements[0].chordVariations().front()->refs;
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[1].track, 3);

    // Once no reference is left, no sequence command may survive; the text event does.
    const KorfItem none = forEachChordVariation(style, [](int, int, int) { return false; });
    EXPECT_EQ(commands(none), (std::vector<ByteVector>{{'x'}}));
}

TEST(TrackParameters, ElementLengthInWholeBarsUpToTheField)
{
    testing::StyleFixture f = paramStyle();
    // Every chord starts out pointing at cv1, so the zeros expected below show that the edit sends
    // them all back to cv0.
    f.elements[0].chordTable.fill(1);
    f.elements[0].chordVariations.push_back({1536, {{1, 2, 5}}});
    const KorfItem style = f.item();

    struct Case {
        std::int64_t length;
        std::int64_t ticks;
    };
    // Lengths round up to whole bars of 1536 ticks with one bar as the minimum: 5000 is a little
    // over 3 bars and becomes 4 × 1536 = 6144, while 6144 stays. The huge length stops at 42 bars,
    // 64512 ticks; a 43rd would give 66048, more than 16 bits can hold.
    for (const Case c : {Case{0, 1536}, Case{5000, 6144}, Case{6144, 6144}, Case{1'000'000'000, 42 * 1536}}) {
        formats::NoteClip bass;
        bass.notes = {{0, 96, 40, 100, 64}, {c.ticks, 96, 41, 100, 64}}; // the second lies past the end
        const KorfItem made = setElementLength(style, 0, c.length, {{2, bass}});
        const formats::SetStyle decoded = formats::decodeSetStyle(made);
        const auto& var1 = decoded.elements[0];
        EXPECT_EQ(var1.chordVariations.front().length, c.ticks) << c.length;
        EXPECT_EQ(var1.chordTable, std::vector<int>(24, 0));
        const StyleContent content = formats::parseStyleContentForReading(dataBytes(made));
        const formats::ChordVariation& cv0 = *content.elements[0].chordVariations().front();
        for (const auto& ref : cv0.refs) {
            const auto clip =
                editorTrackFromPattern(content.patternPool[static_cast<std::size_t>(ref.poolIndex - 1)].data);
            EXPECT_EQ(clip.length, c.ticks);
            // Track 2 keeps the note at 0 and loses the one starting exactly at the end. The
            // tracks without a clip are emptied, yet their patterns still take the new length.
            EXPECT_EQ(clip.notes.size(), ref.track == 2 ? 1u : 0u) << ref.track;
        }
        // cv1 stays, emptied.
        ASSERT_EQ(var1.chordVariations.size(), 2u);
        const formats::ChordVariation& cv1 = *content.elements[0].chordVariations()[1];
        for (const auto& ref : cv1.refs)
            EXPECT_TRUE(editorTrackFromPattern(content.patternPool[static_cast<std::size_t>(ref.poolIndex - 1)].data)
                            .notes.empty());
    }
    EXPECT_EQ(test::refusal([&] { setElementLength(style, 15, 10, {}); }), "Element i panjohur");
}

TEST(TrackParameters, ElementLengthEmptiesTheOtherVariationsAsTheirOwnCleansWould)
{
    // cv1 shares BASS's pattern with cv0, cv2 shares DRUM's with cv0 and one of its own between two tracks.
    testing::StyleFixture f = paramStyle();
    f.elements[0].chordVariations.push_back({1536, {{1, 2, 5}, {2, 3, 4}}});
    f.elements[0].chordVariations.push_back({3072, {{0, 0, 1}, {2, 4, 5}, {2, 5, 5}}});
    const KorfItem style = f.item();
    // Cleans cv1 and cv2 by hand first. Setting the length on this style and on the untouched one
    // must then give identical bytes.
    KorfItem cleaned = style;
    for (const int cv : {1, 2})
        cleaned = cleanTrackEvents(cleaned, 0, cv, std::nullopt, TrackCleanKind::any);
    // If the cleaning changed nothing, the comparison below would hold trivially.
    ASSERT_FALSE(test::sameItem(cleaned, style));

    formats::NoteClip bass;
    bass.notes = {{0, 96, 40, 100, 64}};
    // 1536 leaves cv0 at its present length, while 4000 rounds up to 3 bars, 4608, so both an
    // unchanged and a changed length are covered.
    for (const std::int64_t length : {std::int64_t{1536}, std::int64_t{4000}})
        EXPECT_EQ(dataBytes(setElementLength(style, 0, length, {{2, bass}})),
                  dataBytes(setElementLength(cleaned, 0, length, {{2, bass}})))
            << length;
}

} // namespace
} // namespace brovane::style_ops

namespace brovane::style_ops {
namespace {

TEST(TrackParameters, TrackChunkWalks)
{
    testing::StyleFixture f;
    f.singleTouch = {{"One", {}}, {"Two", {}}};
    const ByteVector settings = f.settingsPayload();
    EXPECT_EQ(formats::allTrackSubChunks(settings).size(), 8u);
    // Index -1 selects the style's own eight tracks and indices from 0 the single-touch parts,
    // four tracks each. Index 2 is past the two parts here and gives an empty list, not an
    // exception.
    EXPECT_EQ(formats::elementSubChunks(settings, -1).size(), 8u);
    EXPECT_EQ(formats::elementSubChunks(settings, 1).size(), 4u);
    EXPECT_TRUE(formats::elementSubChunks(settings, 2).empty());
    // The Sound offsets are the same walk: the style's eight tracks, then each single-touch part's four.
    const auto offsets = formats::soundRefOffsets(settings);
    // 8 + 2 × 4 = 16 offsets, so offsets[8] belongs to the first track of part 0.
    ASSERT_EQ(offsets.size(), 16u);
    EXPECT_EQ(offsets[8], formats::elementSubChunks(settings, 0).front().offset() + formats::kTrackSettingsSoundField);

    testing::StyleFixture plain;
    plain.tempoForm = testing::TempoForm::plain;
    EXPECT_TRUE(formats::allTrackSubChunks(plain.settingsPayload()).empty());
    EXPECT_TRUE(formats::elementSubChunks(plain.settingsPayload(), 0).empty());

    // Settings whose accompaniment chunk lost its track list.
    const ByteVector general(8, 0);
    // Builds the nesting by hand, with an 8-byte chunk followed by an empty 0x0200 chunk. Unlike
    // the plain form, which gives empty lists, this must throw.
    ByteVector root = formats::makeStyleChunk(0x0400, 1, 8, general);
    formats::appendBytes(root, formats::makeStyleChunk(0x0200, 0, 0, {}));
    const ByteVector broken = formats::makeStyleChunk(0x0000, 0, 0, formats::makeStyleChunk(0x0100, 0, 0, root));
    EXPECT_THROW(formats::allTrackSubChunks(broken), formats::KorgFormatException);
    formats::MidiTrack controllers;
    // A valid controller gives the edit something to write, so that it has to look for the track
    // chunks.
    controllers.events = {cc(7, 1)};
    KorfItem style = paramStyle().item();
    // Swaps the damaged settings into an otherwise normal style. The exception has to reach the
    // caller and must not turn into the quiet same-item result that plain settings give.
    style.entries[1] = style.entries[1].withPayload(broken);
    EXPECT_THROW(applyClipControllers(style, controllers, 0), formats::KorgFormatException);
}

} // namespace
} // namespace brovane::style_ops
