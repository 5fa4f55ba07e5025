// The Pa5X per-track values and scale on a fixture archive: only the value written changes, every other node of the
// archive stays byte for byte, and each refusal leaves nothing half done.
#include "app/formats/kst_archive.h"
#include "app/formats/kst_style.h"
#include "app/formats/kst_xml.h"
#include "app/style_editor/kst_track_params.h"
#include "testing/pa5x_kst_fixture.h"

#include "app/style_editor/tests/keyboard_styles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

namespace brovane::style_editor {
namespace {

using formats::MidiEvent;

// Runs the per-track edits of a Pa5X style on a small archive and compares the result with the
// bytes it started from. The fixture gives Bass the description below and Drum none, so that each
// kind of edit meets a track that has the value and one that lacks it. Each setter takes the
// archive and returns new bytes; the tests flatten both archives to paths and texts to see which
// leaf changed, or read the clip again. Refusals are compared by their message text.
constexpr const char* kBassDescription = "<?xml version=\"1.0\"?>\n<CLIP>\n  <Pattern type=\"Bass\"/>\n"
                                         "  <NTT value=\"1\"/>\n  <NTT value=\"3\"/>\n  <CV10 root=\"G\"/>\n"
                                         "  <KeyRange enabled=\"false\"/>\n  <CHORD_TABLE>\n    <Maj cv=\"1\"/>\n"
                                         "    <Min7 cv=\"2\"/>\n  </CHORD_TABLE>\n  <ORIGINAL_CHORD>\n"
                                         "    <CV1 root=\"Cs\" chord=\"Maj\"/>\n  </ORIGINAL_CHORD>\n</CLIP>\n";

MidiEvent event(std::int64_t tick, int status, std::vector<int> data)
{
    MidiEvent e;
    e.tick = tick;
    e.status = status;
    e.data = std::move(data);
    return e;
}

// The status byte 0xF0 is kept apart from the data, so the mode sits at data index 6, where the
// mode test looks for it.
MidiEvent modeMessage(int mode)
{
    return event(0, 0xF0, {0x42, 0x30, 0x78, 0x06, 0x01, 0x00, mode, 0xF7});
}

// Var1 with Bass (a description, two track mode messages, CC 5 after its first note, CC 65 at tick 0) and Drum
// (no description, no mode message).
formats::SharedBytes fixtureStyle()
{
    // The one note starts at tick 96. What stands before it counts as the clip's start value, what
    // comes later does not.
    formats::MidiFile bass = testing::kstClipMidi({{{96, 40, 100, 96}}});
    auto& head = bass.tracks.front().events;
    head.insert(head.begin(), {modeMessage(1), event(0, 0xB0, {65, 127})});
    // Tick 400 lies after the note, so this CC 5 must survive when a start value is set.
    bass.tracks.back().events.push_back(event(400, 0xB0, {5, 20}));
    bass.tracks.back().events.insert(bass.tracks.back().events.begin(), modeMessage(1));
    // The appended event has to be put in tick order; a stable sort leaves events of the same tick
    // in the order they were inserted.
    bass.tracks.back().sortStable();
    testing::KstElementSpec var1;
    // An empty description text means the clip gets no description in the archive, as the reading
    // test confirms for Drum.
    var1.clips = {{"Bass.pdc", bass, kBassDescription}, {"Drum.pdc", testing::kstClipMidi({{{0, 36, 100, 96}}}), ""}};
    testing::KstStyleSpec spec;
    spec.elements = {var1};
    return formats::SharedBytes(testing::kstStyleArchive(spec));
}

// Walks the tree depth first and keys each leaf by the names on the way down. A node without
// children is recorded with an empty text, so that its loss shows up too.
void collectLeaves(const formats::KstNode& node, const std::string& path, std::map<std::string, std::string>& out)
{
    if (node.isLeaf()) {
        out[path + "/" + node.name] = std::string(formats::textOf(node.data.view()));
        return;
    }
    for (const formats::KstNode& child : node.children)
        collectLeaves(child, path + "/" + node.name, out);
    if (node.children.empty())
        out[path + "/" + node.name] = "";
}

// The leaves whose bytes differ, by path.
std::map<std::string, std::pair<std::string, std::string>> changedLeaves(const formats::SharedBytes& before,
                                                                         const formats::ByteVector& after)
{
    std::map<std::string, std::string> a;
    std::map<std::string, std::string> b;
    collectLeaves(formats::parseKstArchive(before), "", a);
    collectLeaves(formats::parseKstArchive(formats::ByteView(after)), "", b);
    std::map<std::string, std::pair<std::string, std::string>> out;
    // Looking up a path that the old archive lacks adds it to the old map with an empty text, so a
    // new leaf is reported as a change from "".
    for (const auto& [path, text] : b)
        if (a[path] != text)
            out[path] = {a[path], text};
    // The paths added to the old map by the loop above all come from the new one, so they cannot
    // be reported as gone here.
    for (const auto& [path, text] : a)
        if (!b.count(path))
            out[path] = {text, "(gone)"};
    return out;
}

formats::KstClip clipOf(const formats::ByteVector& bytes, const std::string& name)
{
    const formats::KstStyle style = formats::readKstStyle("Fixture.stg", formats::SharedBytes(bytes));
    for (const formats::KstClip& clip : style.elements.front().clips)
        if (clip.name() == name)
            return clip;
    // Throwing makes a mistyped or lost clip fail the test instead of passing on an empty clip.
    throw std::logic_error("no clip " + name);
}

TEST(KstTrackParams, ReadingAttributesAndTheChordTable)
{
    // The description has two NTT tags; the first one counts, for reading and for writing.
    EXPECT_EQ(readXmlAttribute(kBassDescription, "NTT", "value"), "1");
    // CV10 stands before CV1 in the text, so a search by the mere beginning of the tag name would
    // return "G".
    EXPECT_EQ(readXmlAttribute(kBassDescription, "CV1", "root"), "Cs") << "CV10 is passed over";
    EXPECT_EQ(readXmlAttribute(kBassDescription, "Pattern", "type"), "Bass");
    EXPECT_FALSE(readXmlAttribute(kBassDescription, "NTR", "value"));
    EXPECT_FALSE(readXmlAttribute("", "NTT", "value"));
    EXPECT_EQ(parseKstChordTable(kBassDescription),
              (std::vector<std::pair<std::string, int>>{{"Maj", 1}, {"Min7", 2}}));
    EXPECT_TRUE(parseKstChordTable("<Maj cv=\"1\"/>").empty()) << "outside a CHORD_TABLE";

    const formats::SharedBytes style = fixtureStyle();
    EXPECT_EQ(readKstClipDescription(style, "Var1", "Bass.pdc"), kBassDescription);
    EXPECT_FALSE(readKstClipDescription(style, "Var1", "Drum.pdc"));
    // Reading answers an unknown element with no value, whereas the setters refuse it with a
    // message.
    EXPECT_FALSE(readKstClipDescription(style, "Var9", "Bass.pdc"));
}

TEST(KstTrackParams, AttributeEditsChangeOnlyTheQuotedValue)
{
    const formats::SharedBytes style = fixtureStyle();
    const formats::ByteVector ntt = setKstClipAttribute(style, "Var1", "Bass.pdc", "NTT", "value", "4");
    const auto changed = changedLeaves(style, ntt);
    ASSERT_EQ(changed.size(), 1u);
    std::string expected = kBassDescription;
    // The text value="1" is 9 characters long, and its first occurrence belongs to the first NTT
    // tag.
    expected.replace(expected.find("value=\"1\""), 9, "value=\"4\"");
    EXPECT_EQ(changed.begin()->second.second, expected) << "the second NTT stays 3";
    EXPECT_NE(changed.begin()->first.find("Bass.pdc"), std::string::npos);

    // A value from a file that holds markup is escaped.
    const formats::ByteVector root = setKstClipAttribute(style, "Var1", "Bass.pdc", "CV1", "root", "C#\"&<");
    // The reader returns the text as it stands in the file, entities included. An unescaped quote
    // would have ended the attribute after C#.
    EXPECT_EQ(readXmlAttribute(*readKstClipDescription(formats::SharedBytes(root), "Var1", "Bass.pdc"), "CV1", "root"),
              "C#&quot;&amp;&lt;");

    EXPECT_EQ(test::refusal([&] { setKstClipAttribute(style, "Var1", "Bass.pdc", "NTR", "value", "1"); }),
              "Ky parametër s'ekziston te ky track.");
    // Drum does have a clip, but no description to edit; it gets the message for a track without a
    // clip.
    EXPECT_EQ(test::refusal([&] { setKstClipAttribute(style, "Var1", "Drum.pdc", "NTT", "value", "1"); }),
              "Ky track s'ka clip te ky element.");
    EXPECT_EQ(test::refusal([&] { setKstClipAttribute(style, "Var7", "Bass.pdc", "NTT", "value", "1"); }),
              "Elementi s'u gjet te stili.");
}

TEST(KstTrackParams, AttributeSearchOfMegabytesGivesUpWithoutHanging)
{
    // A tag that never closes makes the lazy scan try every place: the bounded search reports no match.
    testing::KstElementSpec var1;
    std::string description = "<CLIP><NTT ";
    description.append(2'000'000, 'a');
    var1.clips = {{"Bass.pdc", testing::kstClipMidi({{{0, 40, 100, 96}}}), description}};
    testing::KstStyleSpec spec;
    spec.elements = {var1};
    const formats::SharedBytes style(testing::kstStyleArchive(spec));
    // To the caller, a search that gives up looks the same as a missing tag.
    EXPECT_EQ(test::refusal([&] { setKstClipAttribute(style, "Var1", "Bass.pdc", "NTT", "value", "1"); }),
              "Ky parametër s'ekziston te ky track.");
}

TEST(KstTrackParams, ControllersAndTrackMode)
{
    const formats::SharedBytes style = fixtureStyle();
    const formats::KstClip before = clipOf(formats::ByteVector(style.view().begin(), style.view().end()), "Bass.pdc");
    EXPECT_EQ(readKstClipMode(before), 1);
    EXPECT_EQ(before.controllerValue(65), 127);
    EXPECT_FALSE(readKstClipMode(clipOf(formats::ByteVector(style.view().begin(), style.view().end()), "Drum.pdc")));

    // Porta Time 40: the CC 5 after the first note stays, a new one leads the first track.
    const formats::ByteVector porta = setKstClipController(style, "Var1", "Bass.pdc", 5, 40);
    const auto file = clipOf(porta, "Bass.pdc").midiFile();
    ASSERT_NE(file, nullptr);
    // The new event goes to tick 0 ahead of the mode message that led the track before.
    EXPECT_EQ(file->tracks.front().events.front(), event(0, 0xB0, {5, 40}));
    EXPECT_NE(
        std::find(file->tracks.back().events.begin(), file->tracks.back().events.end(), event(400, 0xB0, {5, 20})),
        file->tracks.back().events.end());
    EXPECT_EQ(changedLeaves(style, porta).size(), 1u);
    // Portamento off at tick 0: replaced in place.
    const formats::ByteVector off = setKstClipController(style, "Var1", "Bass.pdc", 65, 0);
    EXPECT_EQ(clipOf(off, "Bass.pdc").controllerValue(65), 0);
    // An equal number of events shows that the old CC 65 was overwritten and no second one added
    // beside it.
    EXPECT_EQ(clipOf(off, "Bass.pdc").midiFile()->tracks.front().events.size(),
              before.midiFile()->tracks.front().events.size());
    EXPECT_EQ(test::refusal([&] { setKstClipController(style, "Var1", "Bass.pdc", 5, 128); }),
              "Vlera duhet të jetë 0–127");

    // Both mode messages take Mono; a clip without one is refused.
    const formats::ByteVector mono = setKstClipMode(style, "Var1", "Bass.pdc", 2);
    // The count guards the check inside the loop, which would pass unnoticed if no mode message
    // were found.
    int modes = 0;
    for (const formats::MidiTrack& track : clipOf(mono, "Bass.pdc").midiFile()->tracks)
        for (const MidiEvent& e : track.events)
            if (isKorgTrackModeSysEx(e)) {
                EXPECT_EQ(e.data[6], 2);
                ++modes;
            }
    EXPECT_EQ(modes, 2);
    // A mode message is not created where the clip has none; the edit changes existing messages.
    EXPECT_EQ(test::refusal([&] { setKstClipMode(style, "Var1", "Drum.pdc", 1); }), "Ky track s'e ka këtë parametër.");
    EXPECT_EQ(test::refusal([&] { setKstClipMode(style, "Var1", "Bass.pdc", 3); }),
              "Mode duhet të jetë Drum, Poly ose Mono.");
}

TEST(KstTrackParams, OctaveTuning)
{
    const formats::SharedBytes style = fixtureStyle();
    KstOctaveTuning tuning = readKstOctaveTuning(style, "Var1");
    // 4095 is twelve set bits, as many as there are keys in the octave.
    EXPECT_EQ(tuning.keys, 4095);
    EXPECT_EQ(tuning.tracks, 0);
    tuning.cents[1] = -50;
    // An argument without a value leaves that part of the tuning as it is: here the track bits,
    // further down the cents.
    const formats::ByteVector tuned = writeKstOctaveTuning(style, "Var1", tuning.cents, std::nullopt);
    const auto changed = changedLeaves(style, tuned);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_NE(changed.begin()->second.second.find(
                  "<OctaveTuning root=\"0\" C=\"0\" Cs=\"-50\" D=\"0\" Eb=\"0\" E=\"0\" F=\"0\" Fs=\"0\" G=\"0\" "
                  "Ab=\"0\" A=\"0\" Bb=\"0\" B=\"0\" keys=\"4095\" tracks=\"0\"/>"),
              std::string::npos);
    // Starts from the tuned bytes, not from the fixture, so that the -50 is there to be kept. The
    // bits 0b1001 are written as the decimal number 9.
    const formats::ByteVector chips = writeKstOctaveTuning(formats::SharedBytes(tuned), "Var1", std::nullopt, 0b1001);
    const KstOctaveTuning read = readKstOctaveTuning(formats::SharedBytes(chips), "Var1");
    EXPECT_EQ(read.cents[1], -50) << "the cents stay when only the tracks change";
    EXPECT_EQ(read.tracks, 9);

    // 100 and, further down, -100 are the first values outside the range on either side. The -50
    // still in place is valid, so the refusal comes from this entry.
    tuning.cents[0] = 100;
    EXPECT_EQ(test::refusal([&] { writeKstOctaveTuning(style, "Var1", tuning.cents, std::nullopt); }),
              "Scale duhet të jetë -99 deri 99");
    tuning.cents[0] = -100;
    EXPECT_EQ(test::refusal([&] { writeKstOctaveTuning(style, "Var1", tuning.cents, std::nullopt); }),
              "Scale duhet të jetë -99 deri 99");
}

} // namespace
} // namespace brovane::style_editor
