#include "app/convert/style_to_kst.h"
#include "app/formats/format_refusal.h"

#include "app/convert/clip_midi.h"
#include "app/convert/pa5x_scene_tables.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_style.h"
#include "app/formats/kst_xml.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/style_conversion_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace brovane::convert {
namespace {

using formats::KstNode;
using formats::MidiEvent;
using formats::SharedBytes;

const std::vector<std::string> kStylePath = {"Main.ssn", "SongStyle01.scn"};

testing::StyleFixture richFixture()
{
    testing::StyleFixture fixture = testing::conversionStyleFixture();
    fixture.trackParameters = testing::FixtureTrackParameters{0x1234, 0x05, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
    return fixture;
}

formats::KorfItem richStyle(const testing::StyleFixture& fixture = richFixture(),
                            const std::vector<formats::ByteVector>& padRecords = {})
{
    formats::ByteVector data = testing::withTrackBlockTail(fixture.dataPayload(), 0, formats::ByteVector(32, 0x21));
    data = testing::withTrackBlockTail(data, 1, formats::ByteVector(24, 0xF6));
    return testing::styleItem(fixture.name, data, testing::withSettingsRecords(fixture.settingsPayload(), padRecords));
}

testing::Pa5xTemplateSpec richTemplate()
{
    testing::Pa5xTemplateSpec spec;
    spec.scenes.push_back("CountIn");
    spec.scenes.push_back("Mystery");
    spec.leaveOut = [](const std::string& scene, const std::string& clip) {
        return (scene == "Var1" && clip == "Acc3.pdc") || (scene == "Var2" && clip == "Acc2.pdc");
    };
    return spec;
}

PadSource padsFromTheSet()
{
    return [](const StylePadRef& ref) -> std::optional<PadArchive> {
        if (ref.bank != 20)
            return std::nullopt;
        formats::MidiFile midi = testing::kstClipMidi({{{0, 60, 100, 96}}}, 96);
        midi.tracks[0].events.push_back({0, 0xB0, {10, 1}});
        return PadArchive{"Pad " + std::to_string(ref.slot), SharedBytes(testing::kstPadArchive(midi))};
    };
}

const KstNode& styleNodeOf(const KstNode& root)
{
    const KstNode* scene = testing::kstNodeAt(root, kStylePath);
    EXPECT_NE(scene, nullptr);
    return scene->children.front();
}

std::string textAt(const KstNode& root, const std::vector<std::string>& path)
{
    const KstNode* node = testing::kstNodeAt(root, path);
    EXPECT_NE(node, nullptr) << path.back();
    return node ? std::string(formats::textOf(node->data)) : std::string();
}

std::vector<MidiEvent> noteEvents(const formats::MidiTrack& track, std::int64_t shift)
{
    std::vector<MidiEvent> out;
    for (MidiEvent e : track.events)
        if (!e.isMeta()) {
            e.tick -= shift;
            out.push_back(e);
        }
    return out;
}

struct Converted {
    formats::KorfItem style;
    formats::SetStyle decoded;
    SharedBytes templateBytes;
    KstNode templateRoot;
    ConvertedStyle result;
    KstNode root;
};

Converted convertRich(const StyleConversionOptions& options = {})
{
    Converted c;
    c.style = richStyle(richFixture(),
                        {testing::padAssignmentRecord(20, 3, 90, 40), testing::padAssignmentRecord(255, 0, 0, 0),
                         testing::padAssignmentRecord(20, 5, 70, 10)});
    c.decoded = formats::decodeSetStyle(c.style);
    c.templateBytes = SharedBytes(testing::pa5xTemplateArchive(richTemplate()));
    c.templateRoot = formats::parseKstArchive(c.templateBytes);
    c.result = convertStyleToKst(c.style, c.templateBytes, options);
    c.root = formats::parseKstArchive(SharedBytes(c.result.archive));
    return c;
}

TEST(StyleToKst, ReadsBackWithTheStylesNameTempoMetersSoundsAndNotes)
{
    const Converted c = convertRich();
    const formats::KstStyle kst = formats::readKstStyle("000 Convert Me.stg", SharedBytes(c.result.archive));
    ASSERT_FALSE(kst.error) << *kst.error;
    EXPECT_EQ(kst.name, "Convert Me");
    EXPECT_EQ(kst.tempo, 90);
    ASSERT_EQ(kst.elements.size(), 17u);

    int checkedTracks = 0;
    for (const formats::KstElement& element : kst.elements) {
        const std::optional<int> e = sceneElementIndex(element.name);
        ASSERT_TRUE(e || element.name == "Mystery") << element.name;
        if (!e || c.decoded.elements[static_cast<std::size_t>(*e)].chordVariations.empty())
            continue;
        const formats::StyleElement& source = c.decoded.elements[static_cast<std::size_t>(*e)];
        EXPECT_EQ(element.meterNumerator, source.meterNumerator()) << element.name;
        EXPECT_EQ(element.meterDenominator, source.meterDenominator()) << element.name;
        for (const formats::KstClip& clip : element.clips) {
            const int t = *clipTrackIndex(clip.name());
            EXPECT_EQ(clip.programSelection(), source.tracks[static_cast<std::size_t>(t)].sound) << element.name;
            EXPECT_EQ(clip.controllerValue(11), source.tracks[static_cast<std::size_t>(t)].expression);
            EXPECT_EQ(clip.controllerValue(7), c.decoded.trackSettings[static_cast<std::size_t>(t)].body[16]);
            EXPECT_EQ(clip.controllerValue(64), 7) << "a controller outside the table stays";
            const auto midi = clip.midiFile();
            ASSERT_TRUE(midi);
            EXPECT_EQ(midi->tracks.size(), source.chordVariations.size() + 1);
            const std::int64_t bar =
                (source.meterNumerator() * 1536 / source.meterDenominator()) * midi->division / 384;
            for (std::size_t k = 0; k < source.chordVariations.size(); ++k) {
                const auto variation = clip.variationMidiFile(static_cast<int>(k + 1));
                ASSERT_TRUE(variation);
                std::vector<MidiEvent> heard;
                for (const formats::MidiTrack& track : variation->tracks)
                    for (const MidiEvent& ev : noteEvents(track, bar))
                        if ((ev.status & 0xE0) == 0x80)
                            heard.push_back(ev);
                EXPECT_EQ(heard, elementTrackNoteEvents(c.decoded, *e, t, midi->division, static_cast<int>(k)))
                    << element.name << " " << clip.name() << " variation " << k;
            }
            ++checkedTracks;
        }
    }
    EXPECT_GT(checkedTracks, 100);
}

TEST(StyleToKst, ScenesReportsAndLeftOverScenes)
{
    const Converted c = convertRich();
    const KstNode& style = styleNodeOf(c.root);
    const KstNode& templateStyle = styleNodeOf(c.templateRoot);
    const auto scene = [](const KstNode& s, const std::string& name) { return s.child("Main.ssn")->child(name); };

    // CountIn and Intro3 both take element 12 (their clips at different divisions: compared at 384 per quarter).
    const auto notes = [&](const std::string& name) {
        const KstNode* midi = scene(style, name)->child("Bass.pdc")->child("Main.mid");
        return formats::KstClip("Bass.pdc", std::nullopt, midi->data).notePattern();
    };
    EXPECT_EQ(notes("CountIn.scn"), notes("Intro3.scn"));
    EXPECT_FALSE(notes("CountIn.scn").notes.empty());
    // Break (no music) and an unknown scene keep their set-up but lose the template's notes.
    for (const std::string name : {"Break.scn", "Mystery.scn"}) {
        const KstNode* converted = scene(style, name);
        const KstNode* original = scene(templateStyle, name);
        EXPECT_EQ(converted->child("SceneDescription.xml")->data, original->child("SceneDescription.xml")->data);
        EXPECT_EQ(converted->child("Acc1.pdc")->child("Main.mid")->data.toVector(),
                  stripClipNotes(original->child("Acc1.pdc")->child("Main.mid")->data.view()));
        EXPECT_EQ(converted->child("Acc1.pdc")->child("ClipDescription.xml")->data,
                  original->child("Acc1.pdc")->child("ClipDescription.xml")->data);
    }
    const auto& report = c.result.report;
    const auto has = [](const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has(report.notConverted, "Break: stili Pa4X s'ka nota për këtë element; mbetet bosh"));
    EXPECT_TRUE(has(report.notConverted, "Mystery: stili Pa4X s'ka nota për këtë element; mbetet bosh"));
    EXPECT_TRUE(has(report.notConverted, "Var2 ACC2: shablloni Pa5X s'ka clip për këtë track"));
    EXPECT_FALSE(has(report.notConverted, "Var1 ACC3: shablloni Pa5X s'ka clip për këtë track")) << "no notes there";
    EXPECT_TRUE(has(report.converted, "Var1 DRUM: 16 nota"));
    EXPECT_TRUE(has(report.converted, "Var1 ACC5: 0 nota"));
    EXPECT_TRUE(has(report.converted, "Intro2 DRUM: 12 nota")) << "3/4: the groove's second pass is cut";
    EXPECT_EQ(report.converted.size(), 15u * 8 - 2) << "15 scenes with music, two clips left out";
    EXPECT_EQ(report.notes.back(), "Tingujt e Pa4X u vendosën me të njëjtat numra MSB/LSB/PC në çdo clip; struktura, "
                                   "efektet dhe tabelat e akordeve vijnë nga shablloni Pa5X.");
    // 6/8 writes numerator 6 and denominator 3 (the exponent).
    EXPECT_NE(textAt(style, {"Main.ssn", "Intro1.scn", "SceneDescription.xml"})
                  .find("<TimeSignature numerator=\"6\" denominator=\"3\"/>"),
              std::string::npos);
}

TEST(StyleToKst, EverythingTheConversionDoesNotNameStaysAsTheTemplateHasIt)
{
    const Converted c = convertRich();
    EXPECT_EQ(c.root.version, c.templateRoot.version);
    const KstNode& style = styleNodeOf(c.root);
    const KstNode& templateStyle = styleNodeOf(c.templateRoot);
    EXPECT_EQ(*style.child("Extra.bin"), *templateStyle.child("Extra.bin"));
    EXPECT_EQ(textAt(c.root, {"StageDescription.xml"}),
              std::regex_replace(textAt(c.templateRoot, {"StageDescription.xml"}), std::regex("500000"), "666667"));
    EXPECT_EQ(std::string(formats::textOf(style.child("ClipDescription.xml")->data)),
              std::regex_replace(std::string(formats::textOf(templateStyle.child("ClipDescription.xml")->data)),
                                 std::regex("bpm=\"12[01]\""), "bpm=\"90\""));
    // Keyboard sets beyond the style's two single-touch settings, and the real-time tracks the Sounds never reach.
    for (const std::string name : {"KbdSet3.scn", "KbdSet4.scn"})
        EXPECT_EQ(*testing::kstNodeAt(c.root, {"Main.ssn", name}),
                  *testing::kstNodeAt(c.templateRoot, {"Main.ssn", name}));
    EXPECT_EQ(testing::kstNodeAt(c.root, {"Main.ssn", "KbdSet1.scn"})->children[0].name, "Piano _ Strings.ksc");

    // A clip description differs only in the values the conversion writes.
    const std::regex values(R"re((cv|value|mode|enabled)="[^"]*")re");
    for (const std::string clip : {"Bass.pdc", "Acc1.pdc", "Acc2.pdc"}) {
        const std::vector<std::string> path = {"Main.ssn", "Var3.scn", clip, "ClipDescription.xml"};
        const auto normal = [&](const std::string& text) {
            std::string out = std::regex_replace(text, values, "$1=\"\"");
            return out.substr(0, out.find("<ORIGINAL_CHORD")) + out.substr(out.find("</ORIGINAL_CHORD>"));
        };
        std::string expected = normal(textAt(templateStyle, path));
        std::string converted = normal(textAt(style, path));
        if (clip == "Acc2.pdc") { // a guitar pattern on an accompaniment template: four elements added
            expected = std::regex_replace(expected, std::regex("type=\"Accompaniment\""), "type=\"Guitar\"");
            for (const char* added : {"    <Capo value=\"\"/>\n", "    <StringHigh value=\"\"/>\n",
                                      "    <StringLow value=\"\"/>\n", "    <HumanizeGuitar value=\"\"/>\n"})
                converted = std::regex_replace(converted, std::regex(added), "");
        }
        EXPECT_EQ(converted, expected) << clip;
    }
}

TEST(StyleToKst, PadsBecomeOnePadSceneWithOneResourceLine)
{
    const Converted c = convertRich({std::nullopt, padsFromTheSet()});
    const KstNode* outer = c.root.child("Main.ssn");
    std::vector<std::string> names;
    for (const KstNode& child : outer->children)
        names.push_back(child.name);
    EXPECT_EQ(names, (std::vector<std::string>{"SongStyle01.scn", "PadSet01.scn", "KbdSet1.scn", "KbdSet2.scn",
                                               "KbdSet3.scn", "KbdSet4.scn", "SessionDescription.xml"}));
    const std::string session = textAt(c.root, {"Main.ssn", "SessionDescription.xml"});
    EXPECT_EQ(session, "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<SESSION>\n"
                       "  <RESOURCE scenenum=\"0\" name=\"SongStyle01.scn\"/>\n"
                       "  <RESOURCE scenenum=\"15\" name=\"PadSet01.scn\"/>\n"
                       "  <RESOURCE scenenum=\"21\" name=\"KbdSet1.scn\"/>\n"
                       "  <RESOURCE scenenum=\"22\" name=\"KbdSet2.scn\"/>\n"
                       "  <RESOURCE scenenum=\"23\" name=\"KbdSet3.scn\"/>\n"
                       "  <RESOURCE scenenum=\"24\" name=\"KbdSet4.scn\"/>\n</SESSION>\n");
    const KstNode* pads = outer->child("PadSet01.scn");
    ASSERT_EQ(pads->children.size(), 3u);
    EXPECT_EQ(pads->children[0].name, "Pad 3.pdc");
    EXPECT_EQ(pads->children[1].name, "Pad 5.pdc");
    EXPECT_TRUE(std::none_of(c.result.report.notes.begin(), c.result.report.notes.end(), [](const std::string& note) {
        return note.starts_with("Pads kalojnë");
    })) << "no single-style pad note with a pad source";

    // Without a pad source: no pad scene, the template's pad scenes and lines gone, and a note.
    const Converted single = convertRich();
    EXPECT_EQ(single.root.child("Main.ssn")->child("PadSet01.scn"), nullptr);
    EXPECT_EQ(textAt(single.root, {"Main.ssn", "SessionDescription.xml"}).find("PadSet"), std::string::npos);
    EXPECT_EQ(single.result.report.notes.front(),
              "Pads kalojnë kur konverton gjithë setin; ky stil i vetëm del pa to.");
}

TEST(StyleToKst, EventsTheClipsCannotHoldAreCountedInOneNotesLine)
{
    const auto event = [](std::int64_t tick, int kind, std::initializer_list<std::uint8_t> data) {
        return formats::PatternEvent{tick, kind, data, -1, std::nullopt};
    };
    testing::StyleFixture fixture = testing::conversionStyleFixture();
    // The first pattern, played by Var 1: notes, control changes, after touch and bends travel; RX Noise and the
    // bank selects (the clip's set-up selects the Sound) are counted.
    fixture.patterns.at(0).events = {
        testing::styleNoteOn(0, 60, 100), testing::styleControl(0, 7, 90),  testing::styleControl(0, 10, 64),
        testing::styleControl(10, 1, 20), testing::styleControl(20, 1, 40), event(30, 5, {0x80 | 50}),
        event(40, 5, {0x80 | 60}),        event(50, 5, {0x80 | 70}),        event(60, 6, {0, 0x80 | 80}),
        event(70, 6, {0, 0x80 | 64}),     event(80, 12, {36, 0x80 | 90}),   event(90, 13, {36, 0x80 | 0}),
        testing::styleControl(95, 0, 1),  testing::styleControl(96, 32, 2), testing::styleNoteOff(192, 60),
    };
    testing::FixturePattern unplayed{0x0200, 1536, {event(0, 6, {0, 0x80 | 10}), event(1, 6, {0, 0x80 | 20})}};
    fixture.patterns.push_back(unplayed);
    testing::FixtureElement var1;
    var1.chordVariations = {{1536, {{1, 2, 1}}}, {1536, {{1, 3, 1}}}}; // the same pattern twice counts once
    fixture.elements = {{0, var1}};

    const ConvertedStyle converted =
        convertStyleToKst(richStyle(fixture), SharedBytes(testing::pa5xTemplateArchive(richTemplate())));
    EXPECT_EQ(converted.report.dropped, (DroppedEventCounts{2, 2}));
    const auto& notes = converted.report.notes;
    EXPECT_EQ(std::count(notes.begin(), notes.end(),
                         "Ngjarje që s'kaluan te Pa5X: RX Noise 2, Bank Select 2 (kalojnë notat, Control Change, After "
                         "Touch dhe Pitch Bend)."),
              1);

    // A style of notes and named controllers alone loses nothing and says nothing of it.
    fixture.patterns.at(0).events = {testing::styleNoteOn(0, 60, 100), testing::styleControl(0, 7, 90),
                                     testing::styleNoteOff(192, 60)};
    const ConvertedStyle clean =
        convertStyleToKst(richStyle(fixture), SharedBytes(testing::pa5xTemplateArchive(richTemplate())));
    EXPECT_EQ(clean.report.dropped.total(), 0);
    EXPECT_TRUE(std::none_of(clean.report.notes.begin(), clean.report.notes.end(),
                             [](const std::string& note) { return note.starts_with("Ngjarje që s'kaluan"); }));
}

TEST(StyleToKst, SessionPadLines)
{
    using Row = std::tuple<std::string, bool, std::string>;
    for (const auto& [text, hasPads, expected] : {
             Row{"<S>\n  <RESOURCE scenenum=\"0\" name=\"SongStyle01.scn\"/>\n\t<RESOURCE scenenum=\"15\" "
                 "name=\"PadSet01.scn\"/>\r\n  <RESOURCE name=\"PadSet12.scn\" x=\"1\"/></S>",
                 true,
                 "<S>\n  <RESOURCE scenenum=\"0\" name=\"SongStyle01.scn\"/>\n  <RESOURCE scenenum=\"15\" "
                 "name=\"PadSet01.scn\"/>\n</S>"},
             Row{"<RESOURCE name=\"SongStyle01.scn\"/>", true, "<RESOURCE name=\"SongStyle01.scn\"/>"},
             Row{"<RESOURCE name=\"PadSet01.scn\"/>\n<RESOURCE name=\"SongStyle01.scn\"/>\r\n", false,
                 "<RESOURCE name=\"SongStyle01.scn\"/>\r\n"},
             Row{"<RESOURCE name=\"PadSetX.scn\"/>", false, "<RESOURCE name=\"PadSetX.scn\"/>"},
         })
        EXPECT_EQ(rewriteSessionPadSets(text, hasPads), expected) << text;
}

TEST(StyleToKst, NamesTempoAndTemplateLineEnds)
{
    testing::Pa5xTemplateSpec crlf;
    crlf.lineEnd = "\r\n";
    crlf.padScenes = 0;
    const SharedBytes templateBytes(testing::pa5xTemplateArchive(crlf));
    testing::StyleFixture fixture = richFixture();
    fixture.tempo = std::nullopt;
    const formats::KorfItem style = richStyle(fixture);
    using Row = std::tuple<std::optional<std::string>, std::string, std::string>;
    for (const auto& [name, node, resource] : {
             Row{std::nullopt, "Convert Me.stc", "Convert Me.stc"},
             Row{std::string(" A&B/C:D "), " A&B_C_D .stc", " A&amp;B_C_D .stc"},
             // A new name that holds the old one is written once.
             Row{std::string("My Template"), "My Template.stc", "My Template.stc"},
         }) {
        const ConvertedStyle result = convertStyleToKst(style, templateBytes, {name, {}});
        const KstNode root = formats::parseKstArchive(SharedBytes(result.archive));
        EXPECT_EQ(styleNodeOf(root).name, node);
        const std::string description = textAt(root, {"Main.ssn", "SongStyle01.scn", "SceneDescription.xml"});
        EXPECT_NE(description.find("<RESOURCE name=\"" + resource + "\" type=\"Style\""), std::string::npos)
            << description;
        // No tempo known: both tempo texts stay.
        EXPECT_EQ(textAt(root, {"StageDescription.xml"}),
                  textAt(formats::parseKstArchive(templateBytes), {"StageDescription.xml"}));
        EXPECT_NE(
            std::string(formats::textOf(styleNodeOf(root).child("ClipDescription.xml")->data)).find("bpm=\"120\""),
            std::string::npos);
    }
    // CRLF descriptions keep CRLF in the lines the conversion inserts (Acc5's template has no parameter elements).
    const ConvertedStyle result = convertStyleToKst(style, templateBytes);
    const KstNode root = formats::parseKstArchive(SharedBytes(result.archive));
    const std::string acc5 = textAt(styleNodeOf(root), {"Main.ssn", "Var3.scn", "Acc5.pdc", "ClipDescription.xml"});
    EXPECT_NE(acc5.find("<Pattern type=\"Accompaniment\"/>\r\n    <NoiseOffset value=\"0\"/>\r\n"), std::string::npos)
        << acc5;
    EXPECT_EQ(std::count(acc5.begin(), acc5.end(), '\n') - std::count(acc5.begin(), acc5.end(), '\r'), 3 + 1)
        << "only the ORIGINAL_CHORD block (three CV lines and its end) is written with line feeds";
}

// The tree with the node at the path replaced, or removed when there is no replacement.
KstNode withNodeAt(const KstNode& node, const std::vector<std::string>& path, const std::optional<KstNode>& replacement,
                   std::size_t depth = 0)
{
    std::vector<KstNode> children;
    for (const KstNode& child : node.children) {
        if (child.name != path[depth])
            children.push_back(child);
        else if (depth + 1 < path.size())
            children.push_back(withNodeAt(child, path, replacement, depth + 1));
        else if (replacement)
            children.push_back(*replacement);
    }
    return node.withChildren(std::move(children));
}

TEST(StyleToKst, BadInputFailsWithTheReadersErrorAndChangesNothing)
{
    const formats::KorfItem style = richStyle();
    const formats::KorfItem styleCopy = style;
    const KstNode good = testing::pa5xTemplateTree();
    const auto without = [&](const std::vector<std::string>& path) {
        return SharedBytes(withNodeAt(good, path, std::nullopt).encode());
    };
    using Row = std::tuple<SharedBytes, std::string>;
    for (const auto& [templateBytes, message] : {
             Row{without({"Main.ssn"}), "Shablloni .stg s'ka Main.ssn"},
             Row{without({"Main.ssn", "SongStyle01.scn"}), "Shablloni .stg s'ka skenën SongStyle"},
             Row{without({"Main.ssn", "SongStyle01.scn", "Template.stc"}), "Shablloni .stg s'ka stilin .stc"},
             Row{without({"Main.ssn", "SongStyle01.scn", "Template.stc", "Main.ssn"}),
                 "Shablloni .stg s'ka Main.ssn te stili"},
             Row{without({"Main.ssn", "KbdSet2.scn", "Template Set 2.ksc", "Main.ssn", "RTTracks.scn"}),
                 "Shablloni .ksc s'ka RTTracks"},
         }) {
        try {
            convertStyleToKst(style, templateBytes);
            ADD_FAILURE() << message << ": accepted";
        }
        catch (const formats::KorgFormatException& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
    formats::ByteVector trailing = good.encode();
    trailing.push_back(0);
    EXPECT_THROW(convertStyleToKst(style, SharedBytes(trailing)), formats::KorgFormatException);
    // A clip MIDI that is no Standard MIDI File.
    const KstNode brokenClip = KstNode::branch("Bass.pdc", {KstNode::leaf("Main.mid", {'M', 'T', 'h', 'x'})});
    EXPECT_THROW(convertStyleToKst(style, SharedBytes(withNodeAt(good,
                                                                 {"Main.ssn", "SongStyle01.scn", "Template.stc",
                                                                  "Main.ssn", "Var1.scn", "Bass.pdc"},
                                                                 brokenClip)
                                                          .encode())),
                 formats::MidiFormatException);

    // A style that does not decode; a name that cannot be stored.
    const SharedBytes templateBytes(good.encode());
    testing::StyleFixture damaged = richFixture();
    damaged.elements[0].chordVariations[0].refs[0].pattern = 9;
    try {
        convertStyleToKst(damaged.item(), templateBytes);
        ADD_FAILURE() << "a damaged style converted";
    }
    catch (const formats::KorgFormatException& e) {
        EXPECT_EQ(e.message(), "Pattern table inconsistent");
    }
    EXPECT_THROW(convertStyleToKst(style, templateBytes, {std::string("Stil \xe2\x82\xac"), {}}),
                 formats::FormatRefusal);
    // A pad archive with bytes after its tree.
    const formats::KorfItem withPad = richStyle(richFixture(), {testing::padAssignmentRecord(20, 1, 1, 1)});
    const formats::ByteVector padBytes = testing::kstPadArchive(testing::kstClipMidi({}, 96));
    const PadSource longer = [&](const StylePadRef&) -> std::optional<PadArchive> {
        formats::ByteVector bytes = padBytes;
        bytes.push_back(0);
        return PadArchive{"P", SharedBytes(bytes)};
    };
    try {
        convertStyleToKst(withPad, templateBytes, {std::nullopt, longer});
        ADD_FAILURE() << "trailing pad bytes accepted";
    }
    catch (const formats::KorgFormatException& e) {
        EXPECT_EQ(e.message(), "KST: pema mbaron te " + std::to_string(padBytes.size()) + " nga " +
                                   std::to_string(padBytes.size() + 1));
    }
    // The style given is never changed.
    EXPECT_EQ(style.entries[0].chunk, styleCopy.entries[0].chunk);
    EXPECT_EQ(style.entries[1].chunk, styleCopy.entries[1].chunk);
}

} // namespace
} // namespace brovane::convert
