// A Pa5X pad poured into a Pa4X template pad: its length, the notes of its busiest track, its Sound, the template's
// chord variations re-timed, and every other template byte kept.
#include "app/convert/kst_pad_to_pa4x.h"

#include "app/convert/pad_conversion.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_archive.h"
#include "app/formats/pad_layout.h"
#include "app/style_ops/editor_tracks.h"
#include "testing/kst_placement_fixtures.h"
#include "testing/pa4x_template_fixtures.h"
#include "testing/pa5x_kst_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::convert {
namespace {

namespace bt = brovane::testing;
using formats::ByteVector;
using formats::ChunkRef;
using formats::MidiEvent;
using formats::MidiFile;
using formats::SoundAddress;

MidiEvent note(std::int64_t tick, int channel, int key, int velocity = 100)
{
    return {tick, 0x90 | channel, {key, velocity}, -1};
}
MidiEvent noteOff(std::int64_t tick, int channel, int key)
{
    return {tick, 0x80 | channel, {key, 64}, -1};
}

// 96 ticks per quarter; track 0: MSB 121, two program changes (5, then 9), the given LSB; track 1: three notes on
// channel 0; track 2: one note on channel 1. The last event lies at `lastTick`.
MidiFile twoTrackPad(std::optional<int> lsb, std::int64_t lastTick = 384)
{
    MidiFile midi;
    midi.division = 96;
    formats::MidiTrack setup;
    setup.events = {{0, 0xB0, {0, 121}, -1}};
    if (lsb)
        setup.events.push_back({0, 0xB0, {32, *lsb}, -1});
    setup.events.push_back({0, 0xC0, {5}, -1});
    setup.events.push_back({48, 0xC1, {9}, -1});
    formats::MidiTrack busy;
    busy.events = {note(0, 0, 60),  noteOff(24, 0, 60), note(24, 0, 62),           noteOff(48, 0, 62),
                   note(48, 0, 64), noteOff(72, 0, 64), {lastTick, 0xFF, {}, 0x2F}};
    formats::MidiTrack quiet;
    quiet.events = {note(0, 1, 40), noteOff(96, 1, 40)};
    midi.tracks = {setup, quiet, busy};
    return midi;
}

ChunkRef childWithId(const ChunkRef& parent, std::uint16_t id, int nth = 0)
{
    for (const ChunkRef& child : parent.children())
        if (child.id() == id && nth-- == 0)
            return child;
    throw std::runtime_error("no such child");
}

struct Variation {
    std::int64_t length;
    std::vector<std::int64_t> ticks;
};
// The meta track of the element's chord variation n: its length and its events' ticks.
Variation variationOf(const ByteVector& payload, int n)
{
    const ChunkRef root(payload, 0);
    const ChunkRef cv = childWithId(childWithId(root, 0x0300), 0x0300, n);
    const ChunkRef meta(payload, cv.bodyOffset());
    const std::int64_t length = (std::int64_t{meta.version()} << 8) | meta.flags();
    Variation out{length, {}};
    for (const auto& e : formats::parseStyleEventStream(length, meta.body()).events)
        out.ticks.push_back(e.tick);
    return out;
}

SoundAddress settingsSound(const ByteVector& payload)
{
    const ChunkRef settings = childWithId(childWithId(ChunkRef(payload, 0), 0x0300), 0x0200);
    const auto body = settings.body();
    return {body[1], body[2], body[3]};
}

bool contains(const ByteVector& haystack, const bt::Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

TEST(KstPadToPa4x, TakesLengthNotesOfTheBusiestTrackAndSound)
{
    struct Case {
        const char* name;
        MidiFile midi;
        formats::SoundAddressMap map;
        std::int64_t length;
        std::size_t notes;
        SoundAddress sound;
    };
    MidiFile silent;
    silent.division = 96;
    silent.tracks.resize(1);
    const std::vector<Case> cases = {
        {"96 per quarter, last event at 384, no CC32: the template's Sound stays",
         twoTrackPad(std::nullopt),
         {},
         1536,
         3,
         {121, 64, 3}},
        {"the first program change wins", twoTrackPad(66), {}, 1536, 3, {121, 66, 5}},
        {"the Sound goes through the map", twoTrackPad(66), {{{121, 66, 5}, {121, 70, 1}}}, 1536, 3, {121, 70, 1}},
        {"a shorter pad", twoTrackPad(std::nullopt, 192), {}, 768, 3, {121, 64, 3}},
        {"no event at all: the template's length, no notes", silent, {}, 768, 0, {121, 64, 3}},
    };
    const bt::Bytes templatePad = bt::pa4xTemplatePad();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteVector result = convertKstPadToPa4x(bt::kstPadArchive(c.midi), templatePad, c.map);
        const auto tracks = readPa4xPadTracks(result);
        ASSERT_EQ(tracks.size(), 1u);
        EXPECT_EQ(tracks[0].length, c.length);
        const auto notes = style_ops::editorTrackFromPattern(tracks[0]).notes;
        EXPECT_EQ(notes.size(), c.notes);
        if (c.notes == 3) {
            EXPECT_EQ(notes[0].pitch, 60);
            EXPECT_EQ(notes[1].start, 96);
        }
        EXPECT_EQ(settingsSound(result), c.sound);
        EXPECT_TRUE(contains(result, bt::kTemplatePadTail));
        EXPECT_TRUE(contains(result, bt::kTemplatePadExtra));
    }
}

TEST(KstPadToPa4x, ChordVariationsWithReferencesTakeTheNewLength)
{
    struct Case {
        const char* name;
        std::int64_t newLength; // of the pad: lastTick x 4
        std::vector<std::int64_t> commands;
        std::vector<std::int64_t> ticks; // of the re-timed variation: start, commands, end
    };
    const std::vector<Case> cases = {
        {"longer", 2304, {1152}, {0, 1152, 2304}},
        {"shorter, a command between the new and the old length moves to the new end",
         768,
         {384, 1152},
         {0, 384, 768, 768}},
        {"shorter, a command at the new length stays there", 768, {768}, {0, 768, 768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bt::TemplatePadSpec spec;
        spec.commandTicks = c.commands;
        const bt::Bytes templatePad = bt::pa4xTemplatePad(spec);
        const ByteVector result =
            convertKstPadToPa4x(bt::kstPadArchive(twoTrackPad(std::nullopt, c.newLength / 4)), templatePad, {});
        const Variation withReferences = variationOf(result, 0);
        EXPECT_EQ(withReferences.length, c.newLength);
        EXPECT_EQ(withReferences.ticks, c.ticks);
        // R = 0: the variation keeps its old length and events.
        const Variation without = variationOf(result, 1);
        EXPECT_EQ(without.length, 1536);
        EXPECT_EQ(without.ticks, variationOf(ByteVector(templatePad.begin(), templatePad.end()), 1).ticks);
        EXPECT_TRUE(contains(result, bt::kTemplateVariationRest));
    }
}

TEST(KstPadToPa4x, RefusesWhatItCannotConvert)
{
    const auto padWithout = [](const char* child) {
        return formats::KstNode::root({formats::KstNode::leaf(child, formats::SharedBytes())}, 0x0100).encode();
    };
    const ByteVector pad = bt::kstPadArchive(twoTrackPad(66));
    bt::TemplatePadSpec noPattern;
    noPattern.withPattern = false;
    bt::TemplatePadSpec oldRoot;
    oldRoot.rootId = 0x0104;
    struct Case {
        const char* name;
        ByteVector archive;
        bt::Bytes templatePad;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no Main.mid", padWithout("Other.mid"), bt::pa4xTemplatePad(), "Pad-i Pa5X s'ka Main.mid"},
        {"an empty Main.mid", padWithout("Main.mid"), bt::pa4xTemplatePad(), "Pad-i Pa5X s'ka Main.mid"},
        {"a template without pattern", pad, bt::pa4xTemplatePad(noPattern), "Shablloni i Pad-it s'ka pattern"},
        {"a template rooted at 0x0104", pad, bt::pa4xTemplatePad(oldRoot), "Pad-i s'ka rrënjën 0105"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            convertKstPadToPa4x(c.archive, c.templatePad, {});
            ADD_FAILURE() << "converted";
        }
        catch (const formats::KorgFormatException& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    // A pattern section without its head: the pattern rebuilt is not the one the pad reader takes as the first.
    const formats::PatternData empty768{768, {{768, formats::kStyleKindMeta, {}, formats::kStyleMetaEndOfTrack, {}}}};
    const bt::Bytes pool = bt::chunk(0x0400, 0, 0, bt::chunk(0x0000, 3, 0, formats::encodePatternEvents(empty768)));
    const bt::Bytes headless = bt::chunk(0x0105, 0, 0, bt::chunk(0x0200, 0, 0, bt::concat({pool, pool})));
    formats::PatternData longer = empty768;
    longer.length = longer.events[0].tick = 1536;
    try {
        rebuildPa4xPad(headless, longer, std::nullopt);
        ADD_FAILURE() << "rebuilt";
    }
    catch (const formats::KorgFormatException& e) {
        EXPECT_EQ(e.message(), "Pad-i nuk rilexohet njësoj");
    }
}

TEST(KstPadToPa4x, TheFirstSelectionOfEachKindNamesTheSound)
{
    struct Case {
        const char* name;
        std::vector<MidiEvent> events;
        std::optional<SoundAddress> sound;
    };
    const std::vector<Case> cases = {
        {"all three on any channels",
         {{0, 0xB3, {0, 121}, -1}, {0, 0xB5, {32, 65}, -1}, {0, 0xC9, {7}, -1}},
         SoundAddress{121, 65, 7}},
        {"later selections do not count",
         {{0, 0xB0, {0, 121}, -1},
          {0, 0xB0, {32, 65}, -1},
          {0, 0xC0, {7}, -1},
          {9, 0xB0, {0, 120}, -1},
          {9, 0xC0, {1}, -1}},
         SoundAddress{121, 65, 7}},
        {"meta and system-exclusive bytes are not controllers",
         {{0, 0xFF, {0, 121}, 0x01},
          {0, 0xF0, {32, 65}, -1},
          {0, 0xB0, {0, 8}, -1},
          {0, 0xB0, {32, 1}, -1},
          {0, 0xC0, {2}, -1}},
         SoundAddress{8, 1, 2}},
        {"no LSB: none", {{0, 0xB0, {0, 121}, -1}, {0, 0xC0, {7}, -1}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MidiFile midi;
        midi.tracks.push_back({c.events});
        EXPECT_EQ(midiSoundAddress(midi), c.sound);
    }
}

TEST(KstPadToPa4x, APadSoundThatCannotBeReadIsNone)
{
    bt::ScratchFolder scratch;
    bt::writeTree(scratch.path(), {{"PAD/A/good.pdc", bt::kstPadArchive(bt::soundSelectMidi({121, 64, 9}))},
                                   {"PAD/A/bad.pdc", {0, 1}}});
    formats::KstDocument kst;
    kst.path = scratch.path();
    EXPECT_EQ(kstPadSound(kst, {"good", "PAD/A/good.pdc", {}}), (SoundAddress{121, 64, 9}));
    EXPECT_EQ(kstPadSound(kst, {"bad", "PAD/A/bad.pdc", {}}), std::nullopt);
    EXPECT_EQ(kstPadSound(kst, {"missing", "PAD/A/missing.pdc", {}}), std::nullopt);
    EXPECT_EQ(kstPadSound(kst, {"outside", "../PAD/A/good.pdc", {}}), std::nullopt);
}

} // namespace
} // namespace brovane::convert

namespace brovane::convert {
namespace {

MidiFile mainMidOf(const ByteVector& pdc)
{
    const formats::KstNode root = formats::parseKstArchive(formats::ByteView(pdc));
    return formats::readMidiFile(root.child("Main.mid")->data.view());
}

TEST(PadSoundBothWays, EachPadKeepsItsOwnSoundNotTheTemplates)
{
    // The Pa5X template pad calls 121/64/5 (a USER Sound the new set need not hold); the Pa4X template 1/2/3.
    const ByteVector pa5xTemplate = bt::kstPadArchive(twoTrackPad(64));
    bt::TemplatePadSpec pa4xTemplateSpec;
    pa4xTemplateSpec.sound = {1, 2, 3};
    const bt::Bytes pa4xTemplate = bt::pa4xTemplatePad(pa4xTemplateSpec);
    for (const SoundAddress& sound : {SoundAddress{8, 0, 12}, SoundAddress{121, 64, 3}, SoundAddress{120, 0, 99}}) {
        bt::TemplatePadSpec spec;
        spec.sound = sound;
        const ByteVector pdc = pa4xPadToPdc(bt::pa4xTemplatePad(spec), pa5xTemplate);
        const MidiFile midi = mainMidOf(pdc);
        EXPECT_EQ(midiSoundAddress(midi), sound) << sound.toText();
        for (const MidiEvent& e : midi.tracks.at(0).events) {
            if ((e.status & 0xF0) == 0xC0) {
                EXPECT_EQ(e.data.at(0), sound.program) << "every program change of the set-up calls the pad's Sound";
            }
        }

        const ByteVector back = convertKstPadToPa4x(pdc, pa4xTemplate, {});
        EXPECT_EQ(formats::pa4xPadSoundAddress(ChunkRef(back, 0)), sound) << sound.toText();
    }

    // A template without bank selects or program changes gets them at tick 0.
    MidiFile bare = twoTrackPad(64);
    bare.tracks[0].events.clear();
    bt::TemplatePadSpec spec;
    spec.sound = {8, 0, 12};
    const MidiFile midi = mainMidOf(pa4xPadToPdc(bt::pa4xTemplatePad(spec), bt::kstPadArchive(bare)));
    EXPECT_EQ(midi.tracks.at(0).events.at(0), (MidiEvent{0, 0xB0, {0, 8}, -1}));
    EXPECT_EQ(midiSoundAddress(midi), spec.sound);
}

} // namespace
} // namespace brovane::convert
