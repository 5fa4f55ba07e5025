/*
 * Converts hand-built Pa4X Pads into .pdc archives and checks the resulting MIDI, then checks how
 * Pad names, Pads and part templates are found in Style archives and folders. Pad bytes are
 * assembled from the inside out: notes become an event stream, which is wrapped in track chunks
 * and then in a root chunk. The template is a small archive with Info.xml and Main.mid, and the
 * converted archive is parsed again before its events are compared.
 */
#include "app/convert/pad_conversion.h"

#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_archive.h"
#include "testing/korf_builder.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

using formats::ByteVector;
using formats::KstNode;
using formats::MidiEvent;
using testing::Bytes;

struct Note {
    std::int64_t tick;
    int key;
    int velocity;
    std::int64_t length;
};

// A track of a Pa4X Pad: a 0x0000 sub-chunk carrying the pattern length in its attribute bytes and the event stream.
Bytes padTrack(const std::vector<Note>& notes, std::int64_t length, std::uint16_t firstId = 0x0000)
{
    formats::PatternData pattern;
    pattern.length = length;
    for (const Note& n : notes) {
        const auto key = static_cast<std::uint8_t>(n.key);
        // The top bit is set on the velocity byte, so 100 (0x64) is stored as 0xE4, while the
        // converted MIDI is expected to carry 100 again. Note-offs store their 64 the same way.
        pattern.events.push_back(
            {n.tick, formats::kStyleKindNoteOn, {key, static_cast<std::uint8_t>(n.velocity | 0x80)}, -1, {}});
        pattern.events.push_back({n.tick + n.length, formats::kStyleKindNoteOff, {key, 0x80 | 64}, -1, {}});
    }
    // Stable, so events of one tick stay in the order they were pushed. With the first test's
    // notes the stream has key 60's on before key 64's off at tick 192, the reverse of what the
    // converted track must show. The end event is added after the sort and so stays last.
    std::stable_sort(pattern.events.begin(), pattern.events.end(),
                     [](const auto& a, const auto& b) { return a.tick < b.tick; });
    pattern.events.push_back({length, formats::kStyleKindMeta, {}, formats::kStyleMetaEndOfTrack, {}});
    // The length is split into a high and a low byte: 768 (0x0300) becomes 3 and 0. A length above
    // 65535 would not fit.
    const auto high = static_cast<std::uint8_t>(length >> 8);
    const auto low = static_cast<std::uint8_t>(length & 0xFF);
    return testing::chunk(0x0400, 0, 0, testing::chunk(firstId, high, low, formats::encodePatternEvents(pattern)));
}

Bytes padPayload(const std::vector<Bytes>& tracks, bool withTrackChunk = true)
{
    Bytes trackBody = testing::chunk(0x0100, 0, 0, {0, 1, 2, 3});
    for (const auto& t : tracks)
        trackBody.insert(trackBody.end(), t.begin(), t.end());
    // Id 0x0200 appears at two depths: inside 0x0300 it holds the Sound bytes 121, 64 and 3, and
    // directly under the root it holds the tracks.
    Bytes root = testing::chunk(0x0300, 0, 0, testing::chunk(0x0200, 0, 0, {0, 121, 64, 3}));
    // Without this chunk the Pad has no pattern at all; with it and an empty list, it has a
    // pattern without notes. The two cases give different errors.
    if (withTrackChunk) {
        const Bytes track = testing::chunk(0x0200, 0, 0, trackBody);
        root.insert(root.end(), track.begin(), track.end());
    }
    return testing::chunk(0x0105, 0, 0, root);
}

Bytes midiBytes(const formats::MidiFile& midi)
{
    return formats::writeMidiFile(midi);
}

ByteVector pdcTemplate(const formats::MidiFile& main)
{
    return KstNode::root({KstNode::leaf("Info.xml", formats::SharedBytes(ByteVector{'<', 'x', '/', '>'})),
                          KstNode::leaf("Main.mid", formats::SharedBytes(midiBytes(main)))})
        .encode();
}

MidiEvent eot(std::int64_t tick)
{
    return {tick, 0xFF, {}, 0x2F};
}

formats::MidiFile mainMidOf(const ByteVector& pdc)
{
    const KstNode root = formats::parseKstArchive(formats::ByteView(pdc));
    // Checked on each unwrap, so a conversion that dropped the template's other entry would show.
    EXPECT_TRUE(root.child("Info.xml"));
    return formats::readMidiFile(root.child("Main.mid")->data.view());
}

TEST(PadConversion, TheFirstTracksNotesAtTheTemplatesDivision)
{
    formats::MidiFile main;
    main.division = 480;
    // The tempo event (0x07A120, 500000 microseconds per quarter note) must be kept, while the end
    // at 5000 must give way to one at the Pad's own length.
    main.tracks = {formats::MidiTrack{{{0, 0xFF, {7, 0xA1, 0x20}, 0x51}, eot(5000)}}};
    // The notes are given out of tick order, and the second track must not show up in the result.
    // Times grow by 5/4 on the way to division 480: tick 192 becomes 240, a note length of 96
    // becomes 120 and the Pad's length of 768 becomes 960.
    const Bytes pad =
        padPayload({padTrack({{192, 60, 100, 96}, {0, 64, 30, 192}}, 384 * 2), padTrack({{0, 40, 127, 10}}, 384)});
    const auto midi = mainMidOf(pa4xPadToPdc(pad, pdcTemplate(main)));
    EXPECT_EQ(midi.format, 1);
    EXPECT_EQ(midi.division, 480);
    ASSERT_EQ(midi.tracks.size(), 2u);
    // The set-up calls the Pad's own Sound (121/64/3), added ahead of the template's events.
    EXPECT_EQ(
        midi.tracks[0].events,
        (std::vector<MidiEvent>{
            {0, 0xB0, {0, 121}, -1}, {0, 0xB0, {32, 64}, -1}, {0, 0xC0, {3}, -1}, main.tracks[0].events[0], eot(960)}));
    // Events sorted by tick, those of one tick in note order: the first note's off before the second's on.
    const std::vector<MidiEvent> notes{{0, 0x90, {64, 30}, -1},
                                       {240, 0x80, {64, 64}, -1},
                                       {240, 0x90, {60, 100}, -1},
                                       {360, 0x80, {60, 64}, -1},
                                       eot(960)};
    EXPECT_EQ(midi.tracks[1].events, notes);

    // A template whose Main.mid has no track: the first track holds the Pad's Sound and the end.
    main.tracks.clear();
    const auto bare = mainMidOf(pa4xPadToPdc(pad, pdcTemplate(main)));
    EXPECT_EQ(bare.tracks.at(0).events,
              (std::vector<MidiEvent>{{0, 0xB0, {0, 121}, -1}, {0, 0xB0, {32, 64}, -1}, {0, 0xC0, {3}, -1}, eot(960)}));
}

TEST(PadConversion, PadsAndTemplatesThatCannotBeConvertedSayWhy)
{
    formats::MidiFile main;
    // This template has no MIDI track, which the bare case in the test above shows to be enough,
    // so the Pad errors come from the Pads alone.
    const auto good = pdcTemplate(main);
    const Bytes track = padTrack({{0, 60, 100, 96}}, 384);
    const auto noMain = KstNode::root({KstNode::leaf("Info.xml", formats::SharedBytes(ByteVector{1}))}).encode();
    Bytes notRoot = padPayload({track});
    notRoot[0] = 0x0A;
    const std::vector<std::tuple<Bytes, ByteVector, std::string>> cases{
        {notRoot, good, "Pad-i s'ka rrënjën 0105"},
        {padPayload({}, false), good, "Pad-i s'ka pattern"},
        {padPayload({padTrack({{0, 60, 100, 96}}, 384, 0x0500)}), good, "Pattern pa evente"},
        {padPayload({}), good, "Pad-i s'ka nota"},
        {padPayload({track}), noMain, "Shablloni .pdc s'ka Main.mid"},
    };
    for (const auto& [payload, pdc, message] : cases) {
        // A try block instead of EXPECT_THROW, because the message is compared word for word as
        // well as the type.
        try {
            pa4xPadToPdc(payload, pdc);
            ADD_FAILURE() << "no error for " << message;
        }
        catch (const formats::KorgFormatException& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
}

ByteVector styleWithScene(const std::string& description, bool withScene = true)
{
    std::vector<KstNode> scene{
        KstNode::branch("Mine.pdc", {KstNode::leaf("Main.mid", formats::SharedBytes(ByteVector{1, 2}))}),
        KstNode::leaf("SceneDescription.xml",
                      formats::SharedBytes(ByteVector(description.begin(), description.end())))};
    // A leaf named like a scene comes first, so the search has to pass over it to reach
    // PadSet2.scn.
    std::vector<KstNode> main{KstNode::leaf("Other.scn", formats::SharedBytes(ByteVector{9}))};
    if (withScene)
        main.push_back(KstNode::branch("PadSet2.scn", scene));
    return KstNode::root({KstNode::branch("Main.ssn", main)}).encode();
}

TEST(PadConversion, ScenePadNamesByTrack)
{
    // Tracks 17 to 20 map to indexes 0 to 3, so track 21 falls outside. Of the two .pdc names on
    // track 19 the later one wins, and the .wav on track 18 gives no name. The type attribute is
    // not needed, as track 19 shows.
    const std::string xml = "<SCENE>"
                            "<RESOURCE name=\"Hit &amp;lt;1&gt;.pdc\" type=\"pad\" track=\"17\"/>"
                            "<RESOURCE name=\"Old.pdc\" track=\"19\"/>"
                            "<RESOURCE name=\"New \xff.pdc\" track=\"19\"/>"
                            "<RESOURCE name=\"Outside.pdc\" track=\"21\"/>"
                            "<RESOURCE name=\"NoPad.wav\" track=\"18\"/></SCENE>";
    const auto names = scenePadNames(styleWithScene(xml));
    // Entities are decoded in a single pass: the escaped ampersand turns into a plain one, and the
    // entity this forms with the letters after it is left as text.
    EXPECT_EQ(names[0], std::optional<std::string>("Hit &lt;1>"));
    EXPECT_FALSE(names[1]);
    EXPECT_EQ(names[2], std::optional<std::string>("New \xEF\xBF\xBD"));
    EXPECT_FALSE(names[3]);

    for (const auto& name : scenePadNames(styleWithScene(xml, false)))
        EXPECT_FALSE(name);
    // Bytes that are no archive give empty names here, whereas padTemplateFromStyle throws on such
    // input.
    for (const auto& name : scenePadNames(ByteVector{1, 2, 3}))
        EXPECT_FALSE(name);
}

TEST(PadConversion, TheStylesFirstPadIsATemplate)
{
    const auto pdc = padTemplateFromStyle(styleWithScene("<SCENE/>"));
    ASSERT_TRUE(pdc);
    const KstNode root = formats::parseKstArchive(formats::ByteView(*pdc));
    // The Pad's branch has become the root of an archive of its own: its child is kept and the
    // name Mine.pdc is gone.
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].name, "Main.mid");
    EXPECT_FALSE(padTemplateFromStyle(styleWithScene("<SCENE/>", false)));

    // A template that does not parse is an error in the reader's words, not a style without pads.
    const ByteVector garbage = testing::bytesOf("not an archive at all");
    // The parser's text is captured first and used as the expected one, so the test does not fix
    // its wording. The ASSERT on it stops the test if the parser took these bytes for an archive.
    std::string readerText;
    try {
        formats::parseKstArchive(formats::ByteView(garbage));
    }
    catch (const formats::KorgFormatException& e) {
        readerText = e.what();
    }
    ASSERT_FALSE(readerText.empty());
    try {
        padTemplateFromStyle(garbage);
        ADD_FAILURE() << "a broken template was taken for a style without pads";
    }
    catch (const formats::KorgFormatException& e) {
        EXPECT_EQ(std::string(e.what()), readerText);
    }
}

TEST(PadConversion, TemplatesAreFoundUpToThreeFoldersAbove)
{
    testing::ScratchFolder folder;
    testing::writeTree(folder.path(), {{"KEYBOARDSET/b.KSC", testing::bytesOf("ksc b")},
                                       {"KEYBOARDSET/a.ksc", testing::bytesOf("ksc a")},
                                       {"PAD/p.pdc", testing::bytesOf("pdc")},
                                       {"one/two/template.KST", testing::bytesOf("kst")},
                                       {"one/two/three/four/t.KST", testing::bytesOf("kst")},
                                       {"own/PAD/q.PDC", testing::bytesOf("pdc q")},
                                       {"own/template.KST", testing::bytesOf("kst")}});
    const auto found = findKstPartTemplates(folder / "one/two/template.KST");
    // Of the two keyboard sets a.ksc is taken, although b.KSC comes first in the list of files
    // written.
    EXPECT_EQ(found.keyboardSet, std::optional<ByteVector>(testing::bytesOf("ksc a")));
    EXPECT_EQ(found.pad, std::optional<ByteVector>(testing::bytesOf("pdc")));

    // From here the folder with KEYBOARDSET and PAD lies four levels up, out of reach; from
    // one/two it was two levels up.
    const auto tooDeep = findKstPartTemplates(folder / "one/two/three/four");
    EXPECT_FALSE(tooDeep.keyboardSet);
    EXPECT_FALSE(tooDeep.pad);

    // The folder's own PAD ends the search for both parts: the KEYBOARDSET one level up is not
    // used to fill the gap. The upper-case extension of q.PDC is accepted.
    const auto own = findKstPartTemplates(folder / "own/template.KST");
    EXPECT_FALSE(own.keyboardSet);
    EXPECT_EQ(own.pad, std::optional<ByteVector>(testing::bytesOf("pdc q")));
}

TEST(PadConversion, BankDisplayNames)
{
    // A name made up of favorite or user and a number, in either case and with or without a space,
    // gets one capital and two digits: FAVORITE3 becomes Favorite 03. Further words after the
    // number leave the name as it is. Outer spaces are cut from User07, and a colon becomes an
    // underscore.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Ballads", "Ballads"},           {"FAVORITE 1", "Favorite 01"}, {"FAVORITE3", "Favorite 03"},
        {"user 12", "User 12"},           {" User07 ", "User 07"},       {"My:Bank", "My_Bank"},
        {"USER 1 extra", "USER 1 extra"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(bankDisplayName(name), expected) << name;
}

} // namespace
} // namespace brovane::convert
