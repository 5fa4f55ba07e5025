/*
 * These tests build a small style archive in memory, read it back with the style reader or change
 * it with an edit function, and check the result down to single bytes. Most cases start from
 * smallStyle(), whose text archive() turns into bytes; readKstStyle then gives names, meters and
 * clips, while parseKstArchive gives the raw tree for what the reader does not show. Edit
 * functions take the old bytes and return new ones, so the "before" archive stays usable for
 * comparison. Refused input is checked by its exact message, and the last tests cover the clip and
 * element readers, including clips read from several threads.
 */
#include "app/formats/format_refusal.h"
#include "app/formats/kst_style.h"

#include "app/formats/korg_format_exception.h"
#include "testing/pa5x_kst_fixture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace brovane::formats {
namespace {

using testing::kstClipDescription;
using testing::kstClipMidi;
using testing::KstClipSpec;
using testing::KstElementSpec;
using testing::KstFixtureNote;
using testing::KstStyleSpec;

SharedBytes archive(const KstStyleSpec& spec)
{
    return SharedBytes(testing::kstStyleArchive(spec));
}

// Copies the leaf's bytes unchanged, with no decoding, so searches in the result work on the
// stored XML text, entities such as &amp; included.
std::string leafString(const KstNode& node)
{
    return std::string(node.data.begin(), node.data.end());
}

// A two-element style: Var1 in 3/4 with Drum (96 ticks per quarter) and Bass clips, Fill1 in 6/8 with a Bass clip.
KstStyleSpec smallStyle()
{
    KstStyleSpec spec;
    // The ampersand and angle brackets have to be escaped wherever the name stands in XML, so
    // reading and renaming this style both pass through the entity handling.
    spec.name = "Rock & <Roll>";
    spec.tempo = 96;
    // The third value is the power of two of the meter's lower number: 2 gives 4, so this is 3/4,
    // and the 3 of Fill1 below gives 8. Tests on the file's digits see the exponent, tests on the
    // parsed meter see 4 or 8.
    KstElementSpec var1{"Var1", 3, 2, {}};
    var1.clips.push_back({"Drum.pdc", kstClipMidi({{{0, 36, 100, 24}, {48, 38, 90, 24}}}, 96, {120, 0, 16}),
                          kstClipDescription({{"Maj", 1}})});
    // The three variations hold one note each, 40, 43 and 47, so a test can tell from the key
    // which variation was picked. The clip counts 384 ticks per quarter against the drum's 96,
    // which makes a joint export rescale it. The 9 for Min, the 0 for Dim7 and the root "H" are
    // out of range or unknown, as input for the clamping and rejecting paths.
    var1.clips.push_back(
        {"Bass.pdc",
         kstClipMidi({{{0, 40, 80, 384}}, {{0, 43, 81, 384}}, {{0, 47, 82, 384}}}, 384, {121, 65, 33}, 77, 111),
         kstClipDescription({{"Maj", 2}, {"Min", 9}, {"Dim7", 0}}, {{"C#", "Maj"}, {"Bb", "Min7"}, {"H", "Maj"}},
                            {{30, 70}})});
    KstElementSpec fill1{"Fill1", 6, 3, {}};
    fill1.clips.push_back({"Bass.pdc", kstClipMidi({{{0, 40, 80, 96}}}), ""});
    // A clip without MIDI data: it must still be listed in the element, with no bytes and a null
    // parsed file.
    fill1.clips.push_back({"Acc1.pdc", std::nullopt, ""});
    spec.elements = {var1, fill1};
    return spec;
}

TEST(KstStyle, ReadsNameTempoElementsMetersAndClips)
{
    // The path says "Other" while the archive says "Rock & <Roll>", so the name check below passes
    // only if the stored name wins over the file name.
    const KstStyle style = readKstStyle("STYLE/User 01/000 Other.stg", archive(smallStyle()));
    // The dereference in the message runs only when the assertion fails, which is when error holds
    // a text.
    ASSERT_FALSE(style.error) << *style.error;
    EXPECT_EQ(style.name, "Rock & <Roll>");
    EXPECT_EQ(style.fileName, "STYLE/User 01/000 Other.stg");
    EXPECT_EQ(style.tempo, 96);
    ASSERT_EQ(style.elements.size(), 2u);
    const KstElement& var1 = style.elements[0];
    EXPECT_EQ(var1.name, "Var1");
    // Scene numbers follow the order of the elements and start at 0, so Fill1 gets 1.
    EXPECT_EQ(var1.sceneNumber, 0);
    EXPECT_EQ(std::pair(var1.meterNumerator, var1.meterDenominator), std::pair(3, 4));
    const KstElement& fill1 = style.elements[1];
    EXPECT_EQ(fill1.name, "Fill1");
    EXPECT_EQ(fill1.sceneNumber, 1);
    EXPECT_EQ(std::pair(fill1.meterNumerator, fill1.meterDenominator), std::pair(6, 8));
    ASSERT_EQ(var1.clips.size(), 2u);
    EXPECT_EQ(var1.clips[0].name(), "Drum.pdc");
    EXPECT_EQ(var1.clips[0].midiFile()->division, 96);
    ASSERT_TRUE(var1.clips[1].description());
    EXPECT_NE(var1.clips[1].description()->find("CHORD_TABLE"), std::string::npos);
    EXPECT_FALSE(fill1.clips[1].midiBytes());
    EXPECT_EQ(fill1.clips[1].midiFile(), nullptr);
}

TEST(KstStyle, ProblemsBecomeTheStylesErrorOrItsDefaults)
{
    // A broken archive: the error text, no elements, the name from the file.
    ByteVector broken = testing::kstStyleArchive(smallStyle());
    // One byte after the end of the tree is enough to make the whole archive unreadable; the
    // reader reports that in the style instead of throwing.
    broken.push_back(0);
    const KstStyle damaged = readKstStyle("STYLE/User 01/007 Jazz.stg", SharedBytes(broken));
    ASSERT_TRUE(damaged.error);
    // rfind with position 0 only matches at the start, so this tests the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(damaged.error->rfind("KST: pema mbaron te ", 0), 0u);
    EXPECT_TRUE(damaged.elements.empty());
    // The fallback name drops the folders, the leading number and the extension: "STYLE/User
    // 01/007 Jazz.stg" becomes "Jazz".
    EXPECT_EQ(damaged.name, "Jazz");

    // A scene description that is not well formed is a format error of the style.
    KstStyleSpec spec = smallStyle();
    KstNode tree = testing::kstStyleTree(spec);
    // Walks by index to the last child of Var1's scene: the style's scene, its .stc node, the
    // second child there, which holds the element scenes, then the first of those. It returns a
    // reference so that the caller can replace the node inside the tree.
    const auto sceneDescription = [](KstNode& root) -> KstNode& {
        return root.children[0].children[0].children[0].children[1].children[0].children.back();
    };
    // The walk above depends on the order of the children. If the fixture's layout changes, the
    // test stops here instead of overwriting some other node.
    ASSERT_EQ(sceneDescription(tree).name, "SceneDescription.xml");
    // The <a> tag is never closed, which is what makes the text malformed. The length 18 is 7 + 3
    // + 8 characters and leaves out the terminating zero.
    sceneDescription(tree) =
        KstNode::leaf("SceneDescription.xml",
                      SharedBytes::copyOf(ByteView(reinterpret_cast<const std::uint8_t*>("<SCENE><a></SCENE>"), 18)));
    const KstStyle badXml = readKstStyle("x.stg", SharedBytes(tree.encode()));
    ASSERT_TRUE(badXml.error);
    EXPECT_EQ(badXml.error->rfind("KST: XML i pasaktë te Var1.scn/SceneDescription.xml", 0), 0u);
    EXPECT_TRUE(badXml.elements.empty());

    // No tempo and no time signature: none and 4/4.
    spec.tempo.reset();
    // The malformed description went into the separate tree, not into spec, so this archive
    // differs from the small style only by its missing tempo. Var1 therefore keeps the 3 of its
    // own meter.
    const KstStyle plain = readKstStyle("x.stg", archive(spec));
    EXPECT_FALSE(plain.tempo);
    EXPECT_EQ(plain.elements[0].meterNumerator, 3);

    // An archive that is not a style reads without elements or error.
    const KstStyle notStyle = readKstStyle("P/001 Pad.stg", SharedBytes(KstNode::root({}).encode()));
    EXPECT_FALSE(notStyle.error);
    EXPECT_TRUE(notStyle.elements.empty());
    EXPECT_EQ(notStyle.name, "Pad");
}

// The style's name is stored twice, as the name of the .stc node and as an attribute in the scene
// description beside it. Both have to change together, and the whole result is compared with a
// tree edited by hand.
TEST(KstStyle, RenameChangesTheStyleNodeAndItsSceneLineOnly)
{
    const SharedBytes before = archive(smallStyle());
    const ByteVector after = renameKstStyle(before, "Café \"Noir\"");
    EXPECT_EQ(readKstStyle("x.stg", SharedBytes(after)).name, "Café \"Noir\"");

    KstNode expected = parseKstArchive(before);
    KstNode& scene = expected.children[0].children[0];
    // The two copies are encoded differently: the node name holds é as the single byte E9, while
    // the XML below keeps it as UTF-8 and escapes the quotes as &quot;.
    scene.children[0].name = "Caf\xE9 \"Noir\".stc";
    std::string text = leafString(scene.children[1]);
    const std::string oldAttribute = "name=\"Rock &amp; &lt;Roll&gt;.stc\"";
    ASSERT_NE(text.find(oldAttribute), std::string::npos);
    text.replace(text.find(oldAttribute), oldAttribute.size(), "name=\"Café &quot;Noir&quot;.stc\"");
    scene.children[1] = scene.children[1].withData(SharedBytes(ByteVector(text.begin(), text.end())));
    // Comparing the complete encoding also covers the size fields, which encode() works out for
    // the new lengths, and shows that no other node was touched.
    EXPECT_EQ(after, expected.encode());

    // The euro sign is code point 20AC, too large for a node name that stores é as its one-byte
    // code, so the rename is refused.
    EXPECT_THROW(renameKstStyle(before, "Euro \xE2\x82\xAC"), FormatRefusal);
    // A scene description that does not name the style.
    KstNode other = parseKstArchive(before);
    // With only <S/> in the description, the old name cannot be found there. The rename then
    // throws instead of changing the node alone, which would leave the two names in disagreement.
    other.children[0].children[0].children[1] = KstNode::leaf("SceneDescription.xml", SharedBytes{'<', 'S', '/', '>'});
    try {
        renameKstStyle(SharedBytes(other.encode()), "New");
        FAIL() << "renamed without the old name";
    }
    catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "SceneDescription");
    }
}

TEST(KstStyle, TempoEditKeepsEveryOtherByte)
{
    const SharedBytes before = archive(smallStyle());
    // 29 and 251 lie directly outside the allowed range of 30 to 250, and -1 covers negative
    // input.
    for (const int bad : {29, 251, -1}) {
        try {
            setKstStyleTempo(before, bad);
            FAIL() << bad;
        }
        catch (const FormatRefusal& e) {
            EXPECT_STREQ(e.what(), "Tempo duhet të jetë nga 30 deri në 250.");
        }
    }
    // Both limits are themselves allowed. 30 has as many digits as the old 96, while 250 needs one
    // more, so the second pass makes the text longer.
    for (const int bpm : {30, 250}) {
        const ByteVector after = setKstStyleTempo(before, bpm);
        EXPECT_EQ(readKstStyle("x.stg", SharedBytes(after)).tempo, bpm);
        // "96" becomes the new digits and nothing else moves (the size fields grow by the extra digit).
        std::string expected(before.begin(), before.end());
        // The offset 12 is the length of <Tempo bpm=" up to the opening quote, so the replacement
        // covers exactly the two digits of 96. This string keeps the old size fields, which is why
        // only its length is compared below: unchanged for 30, one byte more for 250.
        const std::size_t at = expected.find("<Tempo bpm=\"96\"");
        expected.replace(at + 12, 2, std::to_string(bpm));
        const KstNode reread = parseKstArchive(ByteView(after));
        // This leaf is the first child of the .stc node, the style's own description rather than
        // that of an element. The search includes lock="0" to show that the attribute after the
        // tempo survives.
        const KstNode& description = reread.children[0].children[0].children[0].children[0];
        EXPECT_NE(leafString(description).find("<Tempo bpm=\"" + std::to_string(bpm) + "\" lock=\"0\"/>"),
                  std::string::npos);
        EXPECT_EQ(after.size(), expected.size());
    }
}

TEST(KstStyle, WritesAnElementsMeterAndKeepsTheRest)
{
    const SharedBytes before = archive(smallStyle());
    const ByteVector after = writeKstTimeSignature(before, "Fill1", 7, 8);
    const KstStyle style = readKstStyle("x.stg", SharedBytes(after));
    ASSERT_EQ(style.elements.size(), 2u);
    EXPECT_EQ(style.elements[1].meterNumerator, 7);
    EXPECT_EQ(style.elements[1].meterDenominator, 8);
    EXPECT_EQ(style.elements[0].meterNumerator, 3); // the other element keeps its own
    EXPECT_EQ(after.size(), before.size());         // "6" became "7", "3" stayed "3"
    // Writing 6/8 back must give the original bytes again, which would fail if the first edit had
    // reformatted the XML or moved anything.
    const ByteVector back = writeKstTimeSignature(SharedBytes(after), "Fill1", 6, 8);
    EXPECT_EQ(back, before.toVector());
    // Each pair breaks one rule: numerator 0 is below 1 and 33 above 32, 3 is not a power of two,
    // and 128 is above 64.
    for (const auto& [numerator, denominator] : std::vector<std::pair<int, int>>{{0, 4}, {4, 3}, {33, 4}, {4, 128}}) {
        try {
            writeKstTimeSignature(before, "Fill1", numerator, denominator);
            FAIL() << numerator << "/" << denominator;
        }
        catch (const FormatRefusal& e) {
            EXPECT_STREQ(e.what(), "Metri duhet të jetë nga 1/1 deri në 32/64.");
        }
    }
}

// Every scene description of the archive removed (no text) or given as that text.
KstNode withSceneDescriptions(const KstNode& node, const std::optional<std::string>& text)
{
    // Builds a changed copy from the bottom up and leaves the given tree alone. The match is by
    // name at each level, so the style's own description is affected as well as those of its
    // elements.
    std::vector<KstNode> children;
    for (const KstNode& child : node.children) {
        if (child.name != "SceneDescription.xml")
            children.push_back(withSceneDescriptions(child, text));
        else if (text)
            children.push_back(child.withData(SharedBytes(ByteVector(text->begin(), text->end()))));
    }
    // A leaf has no children to rebuild and is returned as it is, keeping its data.
    return node.isLeaf() ? node : node.withChildren(std::move(children));
}

TEST(KstStyle, AMeterIsWrittenOnlyWhereTheSceneDescribesOne)
{
    const KstNode tree = parseKstArchive(archive(smallStyle()));
    // The three cases are no description at all, a description without a meter, and a meter tag
    // that is unclosed and lacks its denominator. All end in the same refusal, so a caller need
    // not tell them apart, and no meter is invented.
    for (const std::optional<std::string>& text :
         std::vector<std::optional<std::string>>{std::nullopt, std::string("<Scene><Tempo bpm=\"96\"/></Scene>"),
                                                 std::string("<TimeSignature numerator=\"6\">")}) {
        const SharedBytes bytes(withSceneDescriptions(tree, text).encode());
        try {
            writeKstTimeSignature(bytes, "Fill1", 4, 4);
            FAIL() << text.value_or("(no description)");
        }
        catch (const FormatRefusal& e) {
            EXPECT_STREQ(e.what(), "Elementi s'ka përshkrim metri.") << text.value_or("(no description)");
        }
    }
}

TEST(KstStyle, FindsElementsByTheirScene)
{
    const SharedBytes bytes = archive(smallStyle());
    EXPECT_EQ(findKstElement(bytes, "Fill1").name, "Fill1.scn");
    // The lookup adds the .scn ending itself, so passing "Fill1.scn" finds nothing, and neither
    // does an empty name.
    for (const char* missing : {"Var2", "Fill1.scn", ""}) {
        try {
            findKstElement(bytes, missing);
            FAIL() << missing;
        }
        catch (const FormatRefusal& e) {
            EXPECT_STREQ(e.what(), "Elementi s'u gjet te stili.");
        }
    }
}

TEST(KstStyle, LooksElementsUpWithoutAThrow)
{
    const SharedBytes bytes = archive(smallStyle());
    // Runs both lookups on the same names, so they must agree on what exists: where one returns a
    // scene the other returns an identical one, and where one is empty the other refuses. The last
    // name holds a euro sign, which must count as not found rather than raise an error.
    const struct {
        const char* element;
        bool found;
    } cases[] = {
        {"Fill1", true}, {"Var2", false}, {"Fill1.scn", false}, {"", false}, {"\xE2\x82\xAC", false},
    };
    for (const auto& c : cases) {
        const std::optional<KstNode> scene = findKstElementIfPresent(bytes, c.element);
        // This has to be an ASSERT, since the next step dereferences the optional.
        ASSERT_EQ(scene.has_value(), c.found) << c.element;
        if (c.found)
            EXPECT_EQ(scene->encode(), findKstElement(bytes, c.element).encode()) << c.element;
        else
            EXPECT_THROW(findKstElement(bytes, c.element), FormatRefusal) << c.element;
    }
    // A damaged archive is no missing element.
    const SharedBytes damaged(KstNode::branch("Root", {KstNode::leaf("x", {})}).encode());
    // An exception keeps this apart from an empty result, which would tell the caller that the
    // archive is readable and merely lacks the element.
    EXPECT_THROW(findKstElementIfPresent(damaged, "Fill1"), std::logic_error);
}

TEST(KstStyle, TrackMidiTakesTheSoundAddress)
{
    const SharedBytes before = archive(smallStyle());
    const ByteVector after = updateKstTrackMidi(before, "Var1", "Bass.pdc", {121, 70, 12});
    const KstStyle style = readKstStyle("x.stg", SharedBytes(after));
    EXPECT_EQ(style.elements[0].clips[1].programSelection(), (SoundAddress{121, 70, 12}));
    EXPECT_EQ(style.elements[0].clips[0].programSelection(), (SoundAddress{120, 0, 16})); // other clips stay
    // The second branch under the root lies outside the style's tree and must come through the
    // edit unchanged.
    EXPECT_EQ(parseKstArchive(ByteView(after)).children[1], parseKstArchive(before).children[1]);

    // A clip with notes only: all three selections are added at tick 0 on the notes' channel, in order.
    KstStyleSpec spec = smallStyle();
    MidiFile notesOnly;
    notesOnly.division = 96;
    // The low half of the status bytes 93 and 83 is the channel, here 3. The clip has no selection
    // to overwrite, so the channel for the new events, B3 and C3 below, can only come from these
    // notes.
    notesOnly.tracks.push_back(MidiTrack{{MidiEvent{10, 0x93, {60, 100}, -1}, MidiEvent{20, 0x83, {60, 0}, -1}}});
    spec.elements[1].clips[0].midi = notesOnly;
    const ByteVector added = updateKstTrackMidi(archive(spec), "Fill1", "Bass.pdc", {1, 2, 3});
    const auto midi = readKstStyle("x.stg", SharedBytes(added)).elements[1].clips[0].midiFile();
    ASSERT_TRUE(midi);
    const std::vector<MidiEvent>& events = midi->tracks[0].events;
    ASSERT_GE(events.size(), 3u);
    // Controllers 0 and 32 select the bank and must come before the program change, because a MIDI
    // device applies the bank only when the program change arrives.
    EXPECT_EQ(events[0], (MidiEvent{0, 0xB3, {0, 1}, -1}));
    EXPECT_EQ(events[1], (MidiEvent{0, 0xB3, {32, 2}, -1}));
    EXPECT_EQ(events[2], (MidiEvent{0, 0xC3, {3}, -1}));

    // Without a track there is nowhere to put the selection, so the edit is refused.
    MidiFile empty;
    empty.division = 96;
    spec.elements[1].clips[0].midi = empty;
    // The inner catch checks the message and rethrows, so that EXPECT_THROW still sees the
    // exception and fails if none came.
    EXPECT_THROW(
        {
            try {
                updateKstTrackMidi(archive(spec), "Fill1", "Bass.pdc", {1, 2, 3});
            }
            catch (const FormatRefusal& e) {
                EXPECT_STREQ(e.what(), "Ky clip s'ka track MIDI.");
                throw;
            }
        },
        FormatRefusal);
}

TEST(KstStyle, EnsureTrackCopiesAModelWithoutItsNotes)
{
    const SharedBytes before = archive(smallStyle());
    // When the element already has the clip, the archive comes back byte for byte, so calling this
    // before an edit costs no change.
    EXPECT_EQ(ensureKstTrack(before, "Var1", "Bass.pdc"), before.toVector());

    // Fill1 has no drum clip, so Var1's serves as the model. The copy is appended as the third
    // clip and keeps the model's sound.
    const ByteVector after = ensureKstTrack(before, "Fill1", "Drum.pdc");
    const KstStyle style = readKstStyle("x.stg", SharedBytes(after));
    ASSERT_EQ(style.elements[1].clips.size(), 3u);
    const KstClip& drum = style.elements[1].clips[2];
    EXPECT_EQ(drum.name(), "Drum.pdc");
    EXPECT_EQ(drum.programSelection(), (SoundAddress{120, 0, 16}));
    for (const MidiEvent& e : drum.events()) {
        // The mask E0 ignores the lowest bit of the message type, so 80 (note off) and 90 (note
        // on) both give 80 and one test catches both.
        EXPECT_NE(e.status & 0xE0, 0x80) << "a note came along";
    }
    const std::string scene = leafString(*findKstElement(SharedBytes(after), "Fill1").child("SceneDescription.xml"));
    // The new clip must also be listed in the element's description, in its own line directly
    // before PARAMS; the node alone would leave the two out of step.
    EXPECT_NE(scene.find("  <RESOURCE name=\"Drum.pdc\" type=\"StyleClip\" track=\"1\"/>\n  <PARAMS>"),
              std::string::npos);
    // This is Var1's scene, the source of the copy, which must not change.
    EXPECT_EQ(parseKstArchive(ByteView(after)).children[0].children[0].children[0].children[1].children[0],
              parseKstArchive(before).children[0].children[0].children[0].children[1].children[0]);

    try {
        // No element of the style has a clip of this name, so there is no model to copy.
        ensureKstTrack(before, "Fill1", "Acc5.pdc");
        FAIL();
    }
    catch (const FormatRefusal& e) {
        EXPECT_STREQ(e.what(), "Ky stil s'ka track model për ta krijuar këtë.");
    }
}

TEST(KstClip, ReadersOfMidiAndDescription)
{
    const KstStyle style = readKstStyle("x.stg", archive(smallStyle()));
    const KstClip& bass = style.elements[0].clips[1];
    EXPECT_EQ(bass.programSelection(), (SoundAddress{121, 65, 33}));
    EXPECT_EQ(bass.controllerValue(7), 77);
    EXPECT_EQ(bass.controllerValue(11), 111);
    EXPECT_FALSE(bass.controllerValue(10));
    EXPECT_EQ(bass.events().size(), 6u + 3u * 3u); // every track ends with its end-of-track event

    // Maj names variation 2; Min's 9 is clamped to the 3 variations; Dim7's 0 up to 1; the rest default to 1.
    const std::array<int, 24> cv = bass.chordTypeVariations();
    // Index 0 is Maj and index 7 is Min. The upper limit of 3 comes from the number of variations
    // in this clip's MIDI.
    EXPECT_EQ(cv[0], 2);
    EXPECT_EQ(cv[7], 3);
    EXPECT_EQ(cv[23], 1);
    EXPECT_EQ(cv[1], 1);

    // Variations count from 1. A chord is a root in semitones above C and a type index: C# Maj is
    // {1, 0}, and Bb Min7 is {10, 9}.
    EXPECT_EQ(bass.chordVariationChord(1), (KstChord{1, 0}));
    EXPECT_EQ(bass.chordVariationChord(2), (KstChord{10, 9}));
    EXPECT_FALSE(bass.chordVariationChord(3)); // "H" is no root name
    EXPECT_FALSE(bass.chordVariationChord(4));

    // The result keeps the first track and adds the one of the asked variation, so the note is the
    // first event of track 1. Numbers out of range are clamped: 99 gives variation 3 with note 47,
    // and -5 gives variation 1 with note 40.
    const std::optional<MidiFile> second = bass.variationMidiFile(2);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->tracks.size(), 2u);
    EXPECT_EQ(second->tracks[1].events[0].data[0], 43);
    EXPECT_EQ(bass.variationMidiFile(99)->tracks[1].events[0].data[0], 47);
    EXPECT_EQ(bass.variationMidiFile(-5)->tracks[1].events[0].data[0], 40);
    const KstClip& drum = style.elements[0].clips[0];
    EXPECT_EQ(drum.variationMidiFile(5)->tracks.size(), 2u); // two tracks: the whole file

    // Neither part can be parsed: the XML is cut off and the MIDI ends after its four-letter mark.
    // The readers must answer with null, empty or default values and not throw.
    const KstClip broken("Perc.pdc", std::string("<not xml"), SharedBytes{'M', 'T', 'h', 'd'});
    EXPECT_EQ(broken.midiFile(), nullptr);
    EXPECT_TRUE(broken.events().empty());
    EXPECT_FALSE(broken.programSelection());
    EXPECT_EQ(broken.chordTypeVariations()[0], 1);
    EXPECT_FALSE(broken.variationMidiFile(1));

    MidiFile given;
    given.division = 48;
    given.tracks.push_back(MidiTrack{{MidiEvent{0, 0xC2, {7}, -1}}});
    const KstClip made("Pad.pdc", given);
    EXPECT_EQ(*made.midiFile(), given);
    // The track holds only a program change, so no controller has a value.
    EXPECT_EQ(made.controllerValue(0), std::nullopt);
}

// Clips asked for again and again, from several threads at once and more of them than the parsed MIDI kept, each
// get their own MIDI; so do new clips made after those are dropped.
TEST(KstClip, EachClipGetsItsOwnParsedMidiOnEveryThread)
{
    const auto makeClips = [](int firstDivision) {
        std::vector<KstClip> clips;
        // The division doubles as the clip's identity, since clip i gets firstDivision + i. Every
        // seventh clip holds only the header mark and must give null each time, also when its
        // neighbours parse well.
        for (int i = 0; i < 700; ++i)
            clips.emplace_back("Drum.pdc", std::nullopt,
                               i % 7 == 0
                                   ? SharedBytes{'M', 'T', 'h', 'd'}
                                   : SharedBytes(writeMidiFile(kstClipMidi({{{0, 36, 100, 24}}}, firstDivision + i))));
        return clips;
    };
    const auto check = [](const std::vector<KstClip>& clips, int firstDivision) {
        // Each thread writes only its own counter, so no lock is needed; separate elements of a
        // vector of int may be written at the same time.
        std::vector<int> wrong(4, 0);
        std::vector<std::thread> threads;
        // The thread takes t by value because the loop goes on changing it, while clips and wrong
        // are used by reference and outlive the threads.
        for (std::size_t t = 0; t < wrong.size(); ++t)
            threads.emplace_back([&, t] {
                for (int pass = 0; pass < 3; ++pass)
                    for (std::size_t k = 0; k < clips.size(); ++k) {
                        // The start and step differ by thread, so they ask for different clips at
                        // the same moment: thread 0 goes 0, 1, 2, and thread 1 goes 101, 104, 107.
                        // Steps 1 and 3 reach all 700 clips in a pass; 5 and 7 divide 700 and go
                        // round a smaller set several times.
                        const std::size_t i = (k * (2 * t + 1) + t * 101) % clips.size();
                        for (int ask = 0; ask < 2; ++ask) {
                            const auto midi = clips[i].midiFile();
                            const bool right = i % 7 == 0
                                                   ? midi == nullptr
                                                   : midi && midi->division == firstDivision + static_cast<int>(i);
                            wrong[t] += right ? 0 : 1;
                        }
                    }
            });
        // The join must come before the return, because the threads still use clips and wrong, and
        // the counters are complete only then.
        for (std::thread& thread : threads)
            thread.join();
        return wrong;
    };
    // The first clips are destroyed at the end of this statement, so the next batch may reuse
    // their memory. Divisions 100 to 799 and 1000 to 1699 do not overlap, so a result left over
    // from the first batch would count as wrong.
    EXPECT_EQ(check(makeClips(100), 100), std::vector<int>(4, 0));
    EXPECT_EQ(check(makeClips(1000), 1000), std::vector<int>(4, 0));
}

TEST(KstElement, ToMidiFilePlaysTheMajorVariationOnThePartChannels)
{
    const KstStyle style = readKstStyle("x.stg", archive(smallStyle()));
    const KstElement& var1 = style.elements[0];
    // Channels count from 0 and depend on the part, not on the channel in the clip; the .pdc
    // ending is dropped from the names.
    EXPECT_EQ(var1.trackChannels(), (std::vector<std::pair<std::string, int>>{{"Drum", 9}, {"Bass", 8}}));
    EXPECT_EQ(leadInTicks(var1), 0);

    const MidiFile midi = var1.toMidiFile();
    EXPECT_EQ(midi.format, 1);
    EXPECT_EQ(midi.division, 96); // the first clip with MIDI
    ASSERT_EQ(midi.tracks.size(), 2u);
    // Reduces a track to tick, channel, key and velocity of its note-on events, so sound
    // selections and note-offs do not disturb the comparison.
    const auto notesOf = [](const MidiTrack& track) {
        std::vector<std::tuple<std::int64_t, int, int, int>> out;
        for (const MidiEvent& e : track.events) {
            if ((e.status & 0xF0) == 0x90) {
                out.emplace_back(e.tick, e.status & 0x0F, e.data[0], e.data[1]);
            }
        }
        return out;
    };
    // Status FF with type 03 is the MIDI track name. The last field holds that meta type and is -1
    // for channel messages.
    EXPECT_EQ(midi.tracks[0].events[0], (MidiEvent{0, 0xFF, {'D', 'r', 'u', 'm'}, 0x03}));
    EXPECT_EQ(notesOf(midi.tracks[0]),
              (std::vector<std::tuple<std::int64_t, int, int, int>>{{0, 9, 36, 100}, {48, 9, 38, 90}}));
    // Bass plays variation 2 (Maj cv="2"), rescaled from 384 to 96 ticks per quarter, on channel 8.
    EXPECT_EQ(notesOf(midi.tracks[1]), (std::vector<std::tuple<std::int64_t, int, int, int>>{{0, 8, 43, 81}}));
    for (const MidiTrack& track : midi.tracks) {
        for (const MidiEvent& e : track.events) {
            EXPECT_FALSE(e.isEndOfTrack());
        }
    }

    // An element whose first bar holds no note and that runs longer than a bar starts one bar later.
    KstStyleSpec spec;
    // In 4/4 at 384 ticks per quarter a bar lasts 1536 ticks, so both notes lie in the second bar
    // and the first one is silent.
    spec.elements.push_back(
        {"Intro1", 4, 2, {{"Drum.pdc", kstClipMidi({{{1536, 36, 100, 96}, {1536 + 384, 38, 100, 96}}}), ""}}});
    const KstElement intro = readKstStyle("x.stg", archive(spec)).elements[0];
    EXPECT_EQ(leadInTicks(intro), 1536);
    const MidiFile shifted = intro.toMidiFile();
    // The 1536 lead-in ticks are taken off each note: 1536 becomes 0 and 1920 becomes 384.
    EXPECT_EQ(notesOf(shifted.tracks[0]),
              (std::vector<std::tuple<std::int64_t, int, int, int>>{{0, 9, 36, 100}, {384, 9, 38, 100}}));
    // Taking the lead-in off an event at tick 0 would give -1536, so events from the skipped bar
    // have to be held at 0 or later.
    for (const MidiEvent& e : shifted.tracks[0].events) {
        EXPECT_GE(e.tick, 0);
    }
}

} // namespace
} // namespace brovane::formats
