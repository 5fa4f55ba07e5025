/*
 * Checks that four Sounds reach the MIDI of the Upper 1, Upper 2, Upper 3 and Lower tracks in a
 * keyboard-set template, and that the rest of the template stays as it was. The Sounds come
 * straight from a list, from a style's single touch settings, or from a Pa4X bank run through the
 * set writer. A conversion returns a new tree and leaves its input alone, so the tests compare the
 * two and read the written MIDI back. Templates that lack single parts are reported, while those
 * without any real-time tracks are refused.
 */
#include "app/convert/keyboard_set_scene.h"

#include "app/convert/kst_set_writer.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_xml.h"
#include "app/formats/set_document.h"
#include "testing/pa4x_keyboard_set_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/style_conversion_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace brovane::convert {
namespace {

using formats::KstNode;
using formats::SoundAddress;

// (controller or -1 for a program change, value) of each Sound-selecting event of the real-time track's MIDI.
std::vector<std::pair<int, int>> selections(const KstNode& keyboardSet, const std::string& track)
{
    // A fatal ASSERT cannot be used in a function that returns a value, so a missing track is
    // recorded as a failure here and the null check below then returns an empty list.
    const KstNode* midi = testing::kstNodeAt(keyboardSet, {"Main.ssn", "RTTracks.scn", track, "Main.mid"});
    EXPECT_NE(midi, nullptr) << track;
    std::vector<std::pair<int, int>> out;
    if (!midi)
        return out;
    for (const formats::MidiTrack& t : formats::readMidiFile(midi->data.view()).tracks)
        for (const formats::MidiEvent& e : t.events) {
            // Controllers 0 and 32 carry the bank MSB and LSB. The mask removes the channel, so
            // selections on every channel are listed, and a leftover old selection would show up
            // as an extra entry.
            if ((e.status & 0xF0) == 0xB0 && (e.data[0] == 0 || e.data[0] == 32))
                out.emplace_back(e.data[0], e.data[1]);
            if ((e.status & 0xF0) == 0xC0)
                out.emplace_back(-1, e.data[0]);
        }
    return out;
}

// The order is Upper 1, Upper 2, Upper 3, Lower. LSB and program differ in each entry, so two
// swapped parts cannot pass unnoticed.
const KeyboardSetSounds kSounds = {SoundAddress{121, 1, 10}, {121, 2, 20}, {121, 3, 30}, {120, 4, 40}};

TEST(KeyboardSetScene, RealTimeTracksTakeTheFourSounds)
{
    const KstNode tree = testing::pa5xKeyboardSetNode("Set");
    const KstNode converted = applyKeyboardSetSounds(tree, kSounds);
    using Selection = std::vector<std::pair<int, int>>;
    // The order inside a selection matters too: a program change uses the bank chosen before it,
    // so MSB and LSB must both come first.
    EXPECT_EQ(selections(converted, "Upper1.plc"), (Selection{{0, 121}, {32, 1}, {-1, 10}}));
    EXPECT_EQ(selections(converted, "Upper2.plc"), (Selection{{0, 121}, {32, 2}, {-1, 20}}));
    // The template's Upper 3 selects nothing: the part's Sound goes in ahead of what its MIDI holds.
    EXPECT_EQ(selections(converted, "Upper3.plc"), (Selection{{0, 121}, {32, 3}, {-1, 30}}));
    EXPECT_EQ(selections(converted, "Lower.plc"), (Selection{{0, 120}, {32, 4}, {-1, 40}}));
    // A track that is not one of the four parts keeps the selection it had.
    EXPECT_EQ(selections(converted, "Other.plc"), (Selection{{0, 121}, {32, 0}, {-1, 0}})) << "unknown track";
    // Names, kinds, order and every other node stay.
    EXPECT_EQ(converted.name, tree.name);
    EXPECT_EQ(*converted.child("Description.xml"), *tree.child("Description.xml"));
    const KstNode* lower = testing::kstNodeAt(converted, {"Main.ssn", "RTTracks.scn", "Lower.plc", "Main.mid"});
    const formats::MidiFile midi = formats::readMidiFile(lower->data.view());
    // The MIDI is decoded and written again, so its header is checked as well: with another
    // division the same event times would play at a different speed.
    EXPECT_EQ(midi.format, 0);
    EXPECT_EQ(midi.division, 480);
    EXPECT_EQ(testing::kstNodeAt(converted, {"Main.ssn", "SessionDescription.xml"})->data,
              testing::kstNodeAt(tree, {"Main.ssn", "SessionDescription.xml"})->data);
}

TEST(KeyboardSetScene, APartThatSelectsPartOfASoundGetsAllOfItOnItsOwnChannel)
{
    using Selection = std::vector<std::pair<int, int>>;
    using formats::MidiEvent;
    struct Case {
        std::string what;
        std::vector<formats::MidiTrack> tracks;
        Selection selected;
        std::vector<MidiEvent> firstEvents; // the first events of the track that holds the selection
        // Index of the track expected to hold the selection; it is 1 only where a tempo track
        // comes first.
        std::size_t track = 0;
    };
    // In each case the whole selection lands at time 0, ahead of the other channel messages and on
    // the channel the part already uses: status 0xB3 gives 0xB3 and 0xC3. Incomplete selections
    // are removed, not kept beside the new one, so program 5 at time 10 is gone from the result. A
    // track without events falls back to channel 0. In an event, the last field is the meta type,
    // or -1 for a channel message.
    const std::vector<Case> cases{
        {"nothing but a volume, channel 3",
         {{{MidiEvent{0, 0xB3, {7, 90}, -1}}}},
         {{0, 121}, {32, 3}, {-1, 30}},
         {{0, 0xB3, {0, 121}, -1}, {0, 0xB3, {32, 3}, -1}, {0, 0xC3, {30}, -1}, {0, 0xB3, {7, 90}, -1}}},
        {"a program change alone, later",
         {{{MidiEvent{0, 0xB1, {7, 90}, -1}, MidiEvent{10, 0xC1, {5}, -1}}}},
         {{0, 121}, {32, 3}, {-1, 30}},
         {{0, 0xB1, {0, 121}, -1}, {0, 0xB1, {32, 3}, -1}, {0, 0xC1, {30}, -1}, {0, 0xB1, {7, 90}, -1}}},
        {"a bank MSB without its LSB",
         {{{MidiEvent{0, 0xB0, {0, 8}, -1}, MidiEvent{0, 0xC0, {1}, -1}}}},
         {{0, 121}, {32, 3}, {-1, 30}},
         {{0, 0xB0, {0, 121}, -1}, {0, 0xB0, {32, 3}, -1}, {0, 0xC0, {30}, -1}}},
        {"a tempo track first, the channel messages in the second",
         {{{MidiEvent{0, 0xFF, {7, 161, 32}, 0x51}}}, {{MidiEvent{0, 0xB2, {7, 90}, -1}}}},
         {{0, 121}, {32, 3}, {-1, 30}},
         {{0, 0xB2, {0, 121}, -1}, {0, 0xB2, {32, 3}, -1}, {0, 0xC2, {30}, -1}, {0, 0xB2, {7, 90}, -1}},
         1},
        {"no event at all",
         {{}},
         {{0, 121}, {32, 3}, {-1, 30}},
         {{0, 0xB0, {0, 121}, -1}, {0, 0xB0, {32, 3}, -1}, {0, 0xC0, {30}, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        formats::MidiFile midi;
        // A format 0 file may hold one track only, so the case with a separate tempo track needs
        // format 1.
        midi.format = c.tracks.size() > 1 ? 1 : 0;
        midi.division = 480;
        midi.tracks = c.tracks;
        KstNode tree = testing::pa5xKeyboardSetNode("Set");
        const KstNode* tracks = testing::kstNodeAt(tree, {"Main.ssn", "RTTracks.scn"});
        // The children are copied because the node found is const; the changed list then goes back
        // up level by level, through RTTracks.scn and Main.ssn.
        std::vector<KstNode> children = tracks->children;
        for (KstNode& child : children)
            if (child.name == "Upper3.plc")
                child = KstNode::branch(
                    "Upper3.plc", {KstNode::leaf("Main.mid", formats::SharedBytes(formats::writeMidiFile(midi)))});
        // The pointer tracks refers to the tree being replaced. It is still valid while the
        // right-hand side is built, but must not be used after this assignment.
        tree = tree.withChildReplaced(
            "Main.ssn",
            tree.child("Main.ssn")->withChildReplaced("RTTracks.scn", tracks->withChildren(std::move(children))));
        const KstNode converted = applyKeyboardSetSounds(tree, kSounds);
        EXPECT_EQ(selections(converted, "Upper3.plc"), c.selected);
        const formats::MidiFile written = formats::readMidiFile(
            testing::kstNodeAt(converted, {"Main.ssn", "RTTracks.scn", "Upper3.plc", "Main.mid"})->data.view());
        // These two size checks must be fatal, since the index and the iterator range below would
        // otherwise run past the end. A failure here ends the test, so later cases do not run.
        ASSERT_GT(written.tracks.size(), c.track);
        const std::vector<MidiEvent>& events = written.tracks[c.track].events;
        ASSERT_GE(events.size(), c.firstEvents.size());
        EXPECT_EQ(
            std::vector<MidiEvent>(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(c.firstEvents.size())),
            c.firstEvents);
    }
}

// The template with the real-time track of `part` replaced by `track` (none: taken out).
KstNode withPartTrack(const KstNode& tree, const std::string& part, const std::optional<KstNode>& track)
{
    const KstNode* tracks = testing::kstNodeAt(tree, {"Main.ssn", "RTTracks.scn"});
    std::vector<KstNode> children;
    // The replacement takes the place of the old track, so the order of the others stays. If no
    // child has the name of the part, the list comes back unchanged, even when a track was given.
    for (const KstNode& child : tracks->children)
        if (child.name != part)
            children.push_back(child);
        else if (track)
            children.push_back(*track);
    return tree.withChildReplaced(
        "Main.ssn",
        tree.child("Main.ssn")->withChildReplaced("RTTracks.scn", tracks->withChildren(std::move(children))));
}

TEST(KeyboardSetScene, TemplatePartsWithoutMidiAreNamedAndSaidOnceInTheSetReport)
{
    const KstNode full = testing::pa5xKeyboardSetNode("T");
    const KstNode emptyUpper3 = withPartTrack(full, "Upper3.plc", KstNode::branch("Upper3.plc", {}));
    const KstNode noLower = withPartTrack(full, "Lower.plc", std::nullopt);
    // A part is named both when its track is there without a Main.mid and when the track itself is
    // gone. The last template lacks all four, and the names come in part order.
    const std::vector<std::pair<KstNode, std::vector<std::string>>> cases{
        {full, {}},
        {emptyUpper3, {"Upper3.plc"}},
        {noLower, {"Lower.plc"}},
        {testing::pa5xKeyboardSetNode("T", false), {"Upper1.plc", "Upper2.plc", "Upper3.plc", "Lower.plc"}},
    };
    for (const auto& [tree, missing] : cases)
        EXPECT_EQ(partsWithoutMidi(tree), missing);

    // Two keyboard sets on a template whose Upper 3 holds no MIDI: both convert, and the report says once that the
    // part's Sound does not go across.
    testing::ScratchFolder scratch;
    testing::writeTree(scratch / "A.SET",
                       {{"KEYBOARDSET/USER01.PRF",
                         testing::pa4xKeyboardSetBank({{"Stage", 0, {{8, 0, 1}, {9, 0, 2}, {10, 0, 3}, {11, 0, 4}}},
                                                       {"Two", 1, {{8, 0, 5}, {9, 0, 6}, {10, 0, 7}, {11, 0, 8}}}})}});
    const formats::SetDocument set = formats::readSetDocument(scratch / "A.SET");
    std::filesystem::create_directories(scratch / "OUT");
    SetConversionReport report;
    writePadsAndKeyboardSetsToKst(
        set, scratch / "OUT", formats::SharedBytes(KstNode::root(emptyUpper3.children).encode()), std::nullopt, report);
    // A part without MIDI does not stop the conversion: both keyboard sets are still counted as
    // converted.
    EXPECT_EQ(report.convertedKeyboardSets.size(), 2u);
    // The whole list is compared, so a second copy of the note, one for each keyboard set, would
    // fail here.
    EXPECT_EQ(report.closingNotes,
              std::vector<std::string>{"Shablloni .ksc s'ka MIDI te Upper3.plc: tingujt e këtyre pjesëve nuk "
                                       "kalojnë te Keyboard Sets."});
}

TEST(KeyboardSetScene, TemplateWithoutRealTimeTracksIsRefused)
{
    const KstNode withoutTracks = testing::pa5xKeyboardSetNode("Set", false);
    const KstNode withoutSession = KstNode::branch("Set.ksc", {});
    // The second tree has no Main.ssn at all, yet gives the same error as the one that lacks only
    // its real-time tracks. Single missing parts are tolerated, but without RTTracks there is
    // nowhere to put a Sound.
    for (const KstNode& tree : {withoutTracks, withoutSession}) {
        // The message is compared as well as the type, hence the try block. If nothing is thrown,
        // ADD_FAILURE reports it; an exception of another type is not caught here and fails the
        // test.
        try {
            applyKeyboardSetSounds(tree, kSounds);
            ADD_FAILURE() << "accepted";
        }
        catch (const formats::KorgFormatException& e) {
            EXPECT_EQ(e.message(), "Shablloni .ksc s'ka RTTracks");
        }
    }
}

// Scenes lie directly below Main.ssn. Callers dereference the result without a check, so the name
// must exist in the tree, and the pointer is good only while that tree lives.
const KstNode* sceneNamed(const KstNode& root, const std::string& name)
{
    return testing::kstNodeAt(root, {"Main.ssn", name});
}

TEST(KeyboardSetScene, StyleScenesTakeTheSingleTouchSettings)
{
    const KstNode tree = testing::pa5xTemplateTree();
    testing::StyleFixture fixture = testing::conversionStyleFixture();
    // The fixture already has two settings, so these become the third and fourth, for KbdSet3 and
    // KbdSet4. A name of blanks only cannot name a node, and the scene's own name is used in its
    // place.
    fixture.singleTouch.push_back({"  \t ", {SoundAddress{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}});
    fixture.singleTouch.push_back({"Back\\Slash", {SoundAddress{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}});
    const formats::SetStyle style = formats::decodeSetStyle(fixture.item());

    struct Case {
        std::string scene;
        std::string node;
        std::string resource;
        SoundAddress lower;
    };
    // The node name carries the plain text, while the description is XML and needs its ampersand
    // escaped: "A&B" is written there as "A&amp;B". A backslash stays in both.
    for (const Case& c : {Case{"KbdSet1.scn", "Piano _ Strings.ksc", "Piano _ Strings.ksc", {121, 0, 4}},
                          Case{"KbdSet2.scn", "A&B.ksc", "A&amp;B.ksc", {121, 1, 8}},
                          Case{"KbdSet3.scn", "KbdSet3.ksc", "KbdSet3.ksc", {10, 11, 12}},
                          Case{"KbdSet4.scn", "Back\\Slash.ksc", "Back\\Slash.ksc", {10, 11, 12}}}) {
        const KstNode* scene = sceneNamed(tree, c.scene);
        const KstNode converted = convertStyleKeyboardSetScene(*scene, style);
        EXPECT_EQ(converted.name, scene->name);
        ASSERT_EQ(converted.children.size(), scene->children.size());
        const KstNode& set = converted.children[0];
        EXPECT_EQ(set.name, c.node) << c.scene;
        EXPECT_EQ(selections(set, "Lower.plc"),
                  (std::vector<std::pair<int, int>>{{0, c.lower.msb}, {32, c.lower.lsb}, {-1, c.lower.program}}));
        const std::string description(formats::textOf(converted.child("SceneDescription.xml")->data));
        EXPECT_NE(description.find("name=\"" + c.resource + "\""), std::string::npos) << description;
        // The template's own name must be gone from the description, which would otherwise still
        // refer to the keyboard set under its old name.
        EXPECT_EQ(description.find("Template Set"), std::string::npos) << description;
    }
}

TEST(KeyboardSetScene, ScenesBeyondTheSettingsAndOtherScenesStay)
{
    const KstNode tree = testing::pa5xTemplateTree();
    const formats::SetStyle twoSettings = formats::decodeSetStyle(testing::conversionStyleFixture().item());
    // With two settings, scenes 3 and 4 have nothing to take, and the pad and song style scenes
    // are not keyboard sets. Whole nodes are compared, so any change inside them would show.
    for (const char* name : {"KbdSet3.scn", "KbdSet4.scn", "PadSet01.scn", "SongStyle01.scn"})
        EXPECT_EQ(convertStyleKeyboardSetScene(*sceneNamed(tree, name), twoSettings), *sceneNamed(tree, name)) << name;

    // The old settings form holds one setting, "STS 1": only KbdSet1 converts.
    const testing::StyleFixture fixture = testing::conversionStyleFixture();
    // In the old form these four Sounds make up a single setting, not four settings.
    const std::array<SoundAddress, 4> sounds = {SoundAddress{121, 9, 1}, {121, 9, 2}, {121, 9, 3}, {121, 9, 4}};
    const formats::SetStyle old = formats::decodeSetStyle(
        testing::styleItem(fixture.name, fixture.dataPayload(), testing::oldFormSettings(100, sounds)));
    EXPECT_EQ(convertStyleKeyboardSetScene(*sceneNamed(tree, "KbdSet1.scn"), old).children[0].name, "STS 1.ksc");
    EXPECT_EQ(convertStyleKeyboardSetScene(*sceneNamed(tree, "KbdSet2.scn"), old), *sceneNamed(tree, "KbdSet2.scn"));

    // A scene without a keyboard set, or a setting of fewer than four tracks, stays.
    const KstNode bare = KstNode::branch("KbdSet1.scn", {});
    EXPECT_EQ(convertStyleKeyboardSetScene(bare, twoSettings), bare);
    formats::SetStyle short_ = twoSettings;
    // Three tracks cannot fill the four parts, so the scene must stay whole instead of taking the
    // three Sounds that are there.
    short_.singleTouchSettings[0].tracks.resize(3);
    EXPECT_EQ(convertStyleKeyboardSetScene(*sceneNamed(tree, "KbdSet1.scn"), short_), *sceneNamed(tree, "KbdSet1.scn"));
}

} // namespace
} // namespace brovane::convert
