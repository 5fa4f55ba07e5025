/*
 * Builds the Pa5X template as a tree of KstNodes from a Pa5xTemplateSpec, and changes the chunk
 * payloads that a StyleFixture writes. pa5xTemplateTree works from the inside out: clips go into
 * scenes, scenes into the style branch, and the pad and keyboard-set scenes stand beside that
 * branch. The loops that add scenes and clips also add their resource lines, so nodes and
 * descriptions name the same things. The payload edits on the Pa4X side go through editedPayload,
 * which copies a payload and alters the body at the end of a path of chunk ids. The functions
 * share no state.
 */
#include "testing/style_conversion_fixtures.h"

#include "app/formats/chunk_sequence.h"
#include "app/formats/kst_style.h"
#include "app/formats/kst_xml.h"
#include "app/formats/style_content.h"

#include <span>

namespace brovane::testing {

using formats::ChunkRef;
using formats::KstNode;
using formats::MidiEvent;
using formats::MidiFile;
using formats::MidiTrack;

namespace {

// A description passes its own line end here and uses it for the rest of its text, so one
// description does not mix two line-end forms.
std::string xmlHead(const std::string& nl)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>" + nl;
}

KstNode textLeaf(const std::string& name, const std::string& text)
{
    return KstNode::leaf(name, formats::bytesOfText(text));
}

// The leaf has the same name in clips, pads and keyboard-set parts; only the branch above it tells
// them apart.
KstNode midiLeaf(const MidiFile& midi)
{
    return KstNode::leaf("Main.mid", formats::SharedBytes(formats::writeMidiFile(midi)));
}

// A name that is none of the three tested counts as Accompaniment, so a misspelt clip name is not
// reported.
std::string patternType(const std::string& clipName)
{
    if (clipName == "Drum.pdc" || clipName == "Perc.pdc")
        return "Drum";
    return clipName == "Bass.pdc" ? "Bass" : "Accompaniment";
}

// Turns one entry of spec.scenes into a branch: its clips in the order of kPa5xClipNames, then the
// description that lists them. sceneIndex must be below spec.scenes.size(), since the access is
// unchecked.
KstNode sceneNode(const Pa5xTemplateSpec& spec, std::size_t sceneIndex)
{
    const std::string& nl = spec.lineEnd;
    const std::string& scene = spec.scenes[sceneIndex];
    std::vector<KstNode> children;
    std::string description = xmlHead(nl) + "<SCENE>" + nl;
    for (std::size_t c = 0; c < kPa5xClipNames.size(); ++c) {
        const std::string& clip = kPa5xClipNames[c];
        // leaveOut is an empty function by default and calling it would throw, hence the test
        // before the call. A clip left out loses both its node and its resource line.
        if (spec.leaveOut && spec.leaveOut(scene, clip))
            continue;
        // The track number follows the clip's place in kPa5xClipNames, not the count of clips
        // kept: without Perc.pdc, Bass.pdc is still track 3.
        description +=
            "  <RESOURCE name=\"" + clip + "\" type=\"StyleClip\" track=\"" + std::to_string(c + 1) + "\"/>" + nl;
        // With the default division, scene 0 gets 384 for clip 0 and 480 for clip 1, and scene 1
        // starts with 480.
        children.push_back(KstNode::branch(clip, {textLeaf("ClipDescription.xml", pa5xClipDescription(clip, nl)),
                                                  midiLeaf(pa5xTemplateClipMidi(spec.division(sceneIndex, c)))}));
    }
    description += "  <PARAMS>" + nl + "    <TimeSignature numerator=\"4\" denominator=\"2\"/>" + nl +
                   "    <OctaveTuning tracks=\"0\"/>" + nl + "  </PARAMS>" + nl + "</SCENE>" + nl;
    children.push_back(textLeaf("SceneDescription.xml", description));
    return KstNode::branch(scene + ".scn", std::move(children));
}

KstNode padScene(int number, const std::string& nl)
{
    const std::string name = "PadSet0" + std::to_string(number) + ".scn";
    MidiFile midi = pa5xTemplateClipMidi(384);
    // Keeps the setup track and drops the two variation tracks, so a pad's MIDI has controllers
    // but no notes.
    midi.tracks.resize(1);
    return KstNode::branch(
        name, {KstNode::branch("Template Pad.pdc", {midiLeaf(midi)}),
               textLeaf("SceneDescription.xml", xmlHead(nl) + "<SCENE>" + nl +
                                                    "  <RESOURCE name=\"Template Pad.pdc\" type=\"PadClip\" "
                                                    "track=\"17\"/>" +
                                                    nl + "</SCENE>" + nl)});
}

// setName goes into the node and into the resource line. pa5xKeyboardSetNode adds the .ksc ending
// itself, while the line has to spell it out.
KstNode keyboardSetScene(int number, const Pa5xTemplateSpec& spec)
{
    const std::string& nl = spec.lineEnd;
    const std::string setName = "Template Set " + std::to_string(number);
    return KstNode::branch(
        "KbdSet" + std::to_string(number) + ".scn",
        {pa5xKeyboardSetNode(setName, spec.rtTracks),
         textLeaf("SceneDescription.xml", xmlHead(nl) + "<SCENE>" + nl + "  <RESOURCE name=\"" + setName +
                                              ".ksc\" type=\"KeyboardSet\" track=\"0\"/>" + nl + "</SCENE>" + nl)});
}

// Rebuilds the chunk with its body edited: at the end of the path by `edit`, on the way through the children.
struct ChunkStep {
    // The occurrence counts from 0 over siblings of the same id only, so {0x0300, 2} is the third
    // 0x0300 child whatever other chunks stand between them.
    std::uint16_t id;
    int occurrence = 0;
};

// Each level of the recursion uses up one step of the path. The chunk on the path is made anew
// with its old id, version and flags around the new body, so a change of length deep down is taken
// up by every chunk that encloses it; the siblings are copied byte for byte.
ByteVector editedChunk(const ChunkRef& chunk, std::span<const ChunkStep> path,
                       const std::function<ByteVector(const ByteVector&)>& edit)
{
    ByteVector body;
    if (path.empty()) {
        body = edit(ByteVector(chunk.body().begin(), chunk.body().end()));
    }
    else {
        int seen = 0;
        bool done = false;
        for (const ChunkRef& child : chunk.children()) {
            // The counter moves only on a child of the right id. For occurrence 1 the first match
            // compares 0 with 1 and is copied, the second compares 1 with 1 and is edited; after
            // that `done` keeps later children out.
            if (!done && child.id() == path[0].id && seen++ == path[0].occurrence) {
                formats::appendBytes(body, editedChunk(child, path.subspan(1), edit));
                done = true;
            }
            else {
                formats::appendBytes(body, child.chunkBytes());
            }
        }
        // A path that leads nowhere throws, so a test cannot go on with an unchanged payload by
        // mistake.
        if (!done)
            throw std::logic_error("fixture: chunk path not found");
    }
    return formats::makeStyleChunk(chunk.id(), chunk.version(), chunk.flags(), body);
}

// The path starts below the top chunk: the chunk at offset 0 is the starting point and is not
// named as a step.
ByteVector editedPayload(const ByteVector& payload, std::vector<ChunkStep> path,
                         const std::function<ByteVector(const ByteVector&)>& edit)
{
    return editedChunk(ChunkRef(payload, 0), path, edit);
}

ByteVector chunkOf(std::uint16_t id, std::uint8_t version, std::uint8_t flags, const ByteVector& body)
{
    return formats::makeStyleChunk(id, version, flags, body);
}

} // namespace

// The order matters: pa5xTemplateTree writes a scene's position as its scenenum, and the default
// division alternates by it.
std::vector<std::string> pa5xTemplateSceneNames()
{
    return {"Var1",  "Var2",  "Var3",  "Var4",  "Intro1", "Intro2", "Intro3", "Fill1",
            "Fill2", "Fill3", "Fill4", "Break", "End1",   "End2",   "End3"};
}

// The length is eight quarter notes, so all ticks scale with the division and clips of 384 and 480
// sound alike.
MidiFile pa5xTemplateClipMidi(int division)
{
    MidiFile midi;
    midi.format = 1;
    midi.division = division;
    MidiTrack setup;
    // Both bank selects come before the program change, because MIDI applies a bank select at the
    // next program change. The values 1 to 8 all differ, so a test can tell which message a value
    // came from.
    setup.events = {MidiEvent{0, 0xB0, {0, 1}},
                    MidiEvent{0, 0xB0, {32, 2}},
                    MidiEvent{0, 0xC0, {3}},
                    MidiEvent{0, 0xB0, {7, 4}},
                    MidiEvent{0, 0xB0, {10, 5}},
                    MidiEvent{0, 0xB0, {11, 6}},
                    MidiEvent{0, 0xB0, {64, 7}},
                    MidiEvent{0, 0xB0, {91, 8}},
                    MidiEvent{0, 0xF0, {0x42, 0x30, 0x78, 0x06, 0x01, 0x00, 0x01, 0xF7}},
                    MidiEvent{division * 8, 0xFF, {}, 0x2F}};
    midi.tracks.push_back(setup);
    for (int v = 0; v < 2; ++v) {
        MidiTrack track;
        // The note fills the fifth quarter: at division 384 it runs from tick 1536 to 1920 and the
        // track ends at 3072. Keys 100 and 101 tell the two variation tracks apart.
        track.events = {MidiEvent{division * 4, 0x90, {100 + v, 90}}, MidiEvent{division * 5, 0x80, {100 + v, 64}},
                        MidiEvent{division * 8, 0xFF, {}, 0x2F}};
        midi.tracks.push_back(track);
    }
    return midi;
}

// The clip name decides which parameters stand between Pattern and ORIGINAL_CHORD: a DrumMap for
// Drum.pdc, none for Perc.pdc and Acc5.pdc, eight lines for Bass.pdc, and the same eight with
// Tension for Acc1 to Acc4.
std::string pa5xClipDescription(const std::string& clipName, const std::string& nl)
{
    const std::string type = patternType(clipName);
    std::string out = xmlHead(nl) + "<CLIP>" + nl + "  <PARAMS>" + nl + "    <Pattern type=\"" + type + "\"/>" + nl;
    // Tests the name and not the type, because patternType gives Perc.pdc the type Drum as well.
    if (clipName == "Drum.pdc") {
        out += "    <DrumMap chordsensitive=\"1\" table=\"2\" kick=\"3\" snare=\"4\"/>" + nl;
    }
    else if (type != "Drum" && clipName != "Acc5.pdc") {
        for (const char* line : {"<NoiseOffset value=\"5\"/>", "<ReTrigger mode=\"1\"/>",
                                 "<KeyRange enabled=\"true\"/>", "<KeyLow value=\"30\"/>", "<KeyHigh value=\"90\"/>",
                                 "<WrapAroundDegree value=\"7\"/>", "<NTT value=\"2\"/>", "<NTR value=\"1\"/>"})
            out += std::string("    ") + line + nl;
        // Bass.pdc comes through this branch too, and it gets no Tension line.
        if (type == "Accompaniment")
            out += "    <Tension enabled=\"false\"/>" + nl;
    }
    out += "    <ORIGINAL_CHORD>" + nl + "      <CV1 root=\"D\" chord=\"Min\"/>" + nl + "    </ORIGINAL_CHORD>" + nl +
           "    <CHORD_TABLE>" + nl;
    // The rows come from the formats library's own list of chord types, so the table follows that
    // list in names and order.
    for (const std::string_view chord : formats::kKstChordTypeNames)
        out += "      <" + std::string(chord) + " cv=\"2\"/>" + nl;
    out += "    </CHORD_TABLE>" + nl + "  </PARAMS>" + nl + "</CLIP>" + nl;
    return out;
}

// Each part is a format 0 MIDI file with one track. The first pass gives all five parts the same
// Sound selection, then Upper3.plc is replaced.
KstNode pa5xKeyboardSetNode(const std::string& name, bool rtTracks)
{
    std::vector<KstNode> tracks;
    for (const char* part : {"Upper1.plc", "Upper2.plc", "Upper3.plc", "Lower.plc", "Other.plc"}) {
        MidiFile midi;
        midi.format = 0;
        midi.division = 480;
        MidiTrack track;
        track.events = {MidiEvent{0, 0xB0, {0, 121}}, MidiEvent{0, 0xB0, {32, 0}}, MidiEvent{0, 0xC0, {0}},
                        MidiEvent{0, 0xB0, {7, 100}}};
        midi.tracks.push_back(track);
        tracks.push_back(KstNode::branch(part, {midiLeaf(midi)}));
    }
    // A real-time track whose MIDI selects no Sound.
    MidiFile plain;
    plain.format = 0;
    plain.tracks.push_back(MidiTrack{{MidiEvent{0, 0xB0, {7, 90}}}});
    // Index 2 is Upper3.plc only through the order of the list in the loop; a part put before it
    // there would be overwritten in its place.
    tracks[2] = KstNode::branch("Upper3.plc", {midiLeaf(plain)});
    std::vector<KstNode> session;
    // Without the real-time tracks the parts built above are dropped, and Main.ssn holds its
    // description alone.
    if (rtTracks)
        session.push_back(KstNode::branch("RTTracks.scn", std::move(tracks)));
    // The function takes no line end, so its two descriptions end in a plain newline whatever the
    // template's lineEnd is.
    session.push_back(textLeaf("SessionDescription.xml", "<SESSION/>\n"));
    return KstNode::branch(name + ".ksc",
                           {textLeaf("Description.xml", "<PERFORMANCE/>\n"), KstNode::branch("Main.ssn", session)});
}

// The music lies at Main.ssn, SongStyle01.scn, the style's .stc, a second Main.ssn and then the
// scene, which is the path to give kstNodeAt. Each session's description is added last, once its
// loops have gathered the resource lines.
KstNode pa5xTemplateTree(const Pa5xTemplateSpec& spec)
{
    const std::string& nl = spec.lineEnd;
    std::vector<KstNode> scenes;
    std::string session = xmlHead(nl) + "<SESSION>" + nl;
    for (std::size_t s = 0; s < spec.scenes.size(); ++s) {
        scenes.push_back(sceneNode(spec, s));
        session += "  <RESOURCE scenenum=\"" + std::to_string(s) + "\" name=\"" + spec.scenes[s] + ".scn\"/>" + nl;
    }
    session += "</SESSION>" + nl;
    scenes.push_back(textLeaf("SessionDescription.xml", session));

    // Two Tempo elements, 120 with a lock attribute and 121 without, show which of them a reader
    // takes or an edit changes.
    const std::string styleDescription = xmlHead(nl) + "<CLIP>" + nl + "  <Tempo bpm=\"120\" lock=\"0\"/>" + nl +
                                         "  <Tempo bpm=\"121\"/>" + nl + "</CLIP>" + nl;
    // Extra.bin is named in no description, so it stands for content that can be found only by
    // walking the nodes.
    KstNode style = KstNode::branch(spec.styleName + ".stc",
                                    {textLeaf("ClipDescription.xml", styleDescription),
                                     KstNode::branch("Main.ssn", std::move(scenes)), textLeaf("Extra.bin", "xyz")});
    // The style name is escaped here because it goes into an XML attribute, where an ampersand
    // would break the text; the .stc node above keeps the raw name.
    const std::string styleSceneDescription = xmlHead(nl) + "<SCENE>" + nl + "  <RESOURCE name=\"" +
                                              formats::xmlEscape(spec.styleName) +
                                              ".stc\" type=\"Style\" track=\"0\"/>" + nl + "</SCENE>" + nl;
    std::vector<KstNode> outer;
    outer.push_back(KstNode::branch("SongStyle01.scn",
                                    {std::move(style), textLeaf("SceneDescription.xml", styleSceneDescription)}));
    std::string outerSession =
        xmlHead(nl) + "<SESSION>" + nl + "  <RESOURCE scenenum=\"0\" name=\"SongStyle01.scn\"/>" + nl;
    // Pad scenes are numbered from 15 and keyboard sets from 21. Up to six pad scenes fit, the
    // sixth getting 20; a seventh would share 21 with KbdSet1.
    for (int p = 1; p <= spec.padScenes; ++p) {
        outer.push_back(padScene(p, nl));
        outerSession += "  <RESOURCE scenenum=\"" + std::to_string(14 + p) + "\" name=\"PadSet0" + std::to_string(p) +
                        ".scn\"/>" + nl;
    }
    for (int k = 1; k <= spec.keyboardSets; ++k) {
        outer.push_back(keyboardSetScene(k, spec));
        outerSession += "  <RESOURCE scenenum=\"" + std::to_string(20 + k) + "\" name=\"KbdSet" + std::to_string(k) +
                        ".scn\"/>" + nl;
    }
    outerSession += "</SESSION>" + nl;
    outer.push_back(textLeaf("SessionDescription.xml", outerSession));
    const std::string stage = xmlHead(nl) + "<STAGE>" + nl + "  <Tempo value=\"500000\"/>" + nl + "</STAGE>" + nl;
    return KstNode::root({KstNode::branch("Main.ssn", std::move(outer)), textLeaf("StageDescription.xml", stage)},
                         spec.rootVersion);
}

ByteVector pa5xTemplateArchive(const Pa5xTemplateSpec& spec)
{
    return pa5xTemplateTree(spec).encode();
}

// An empty path gives the node itself. The result points into the tree passed in, so that tree
// must outlive it; do not pass a temporary.
const KstNode* kstNodeAt(const KstNode& node, const std::vector<std::string>& path)
{
    const KstNode* at = &node;
    for (const std::string& name : path) {
        at = at->child(name);
        if (!at)
            return nullptr;
    }
    return at;
}

// The id 0x0200 also marks the pattern section right below the top chunk; the path through the
// element's own chunk keeps the two apart.
ByteVector withTrackBlockTail(const ByteVector& dataPayload, int element, const ByteVector& tail)
{
    return withElementChunkTail(dataPayload, element, 0x0200, tail);
}

// `element` is the position among the element chunks present, which is not always the element's
// index. When StyleFixture::maskLayout leaves out an empty element 10, element 11 is found at
// position 10.
ByteVector withElementChunkTail(const ByteVector& dataPayload, int element, std::uint16_t chunkId,
                                const ByteVector& tail)
{
    // Top chunk → element part (the element's 0x0300 child; parts before the elements use other ids) → sub-chunk.
    return editedPayload(dataPayload, {{0x0300, element}, {chunkId, 0}}, [&](const ByteVector& body) {
        ByteVector out = body;
        formats::appendBytes(out, tail);
        return out;
    });
}

// The path ends at the group where StyleFixture::settingsPayload puts its eight track settings,
// and the records follow them. Settings of the plain tempo form have no such group and cannot be
// edited here.
ByteVector withSettingsRecords(const ByteVector& settingsPayload, const std::vector<ByteVector>& records)
{
    return editedPayload(settingsPayload, {{0x0100, 0}, {0x0200, 0}, {0x0501, 0}}, [&](const ByteVector& body) {
        ByteVector out = body;
        for (const ByteVector& record : records)
            formats::appendBytes(out, record);
        return out;
    });
}

ByteVector padAssignmentRecord(int bank, int slot, int volume, int pan, std::size_t bodySize)
{
    ByteVector body{0,
                    0,
                    0,
                    0,
                    0,
                    static_cast<std::uint8_t>(bank),
                    0x33,
                    static_cast<std::uint8_t>(slot),
                    static_cast<std::uint8_t>(volume),
                    static_cast<std::uint8_t>(pan)};
    // The size applies after the fields are set: 8 keeps bank and slot but loses volume and pan,
    // and a larger size adds zeros after pan.
    body.resize(bodySize, 0);
    return chunkOf(0x0800, 0, 8, body);
}

ByteVector padDataRecord(std::uint8_t fill)
{
    return chunkOf(0x0800, 1, 0, chunkOf(0x0100, 0, 8, ByteVector(12, fill)));
}

ByteVector oldFormSettings(int tempo, const std::array<SoundAddress, 4>& keyboardSounds)
{
    ByteVector body(32, 0);
    // The same body offset as the tempo in the plain form of StyleFixture::settingsPayload.
    formats::writeBe16(body.data() + 16, static_cast<std::uint16_t>(tempo));
    for (int i = 0; i < 12; ++i) {
        // References 0 to 7 get the programs 0 to 7 of bank 121/0; 8 to 11 take keyboardSounds 0
        // to 3.
        const SoundAddress sound = i >= 8 ? keyboardSounds[static_cast<std::size_t>(i - 8)] : SoundAddress{121, 0, i};
        body.insert(body.end(), {0x7F, 0x15, 0x6C, static_cast<std::uint8_t>(sound.msb),
                                 static_cast<std::uint8_t>(sound.lsb), static_cast<std::uint8_t>(sound.program), 0});
    }
    // The references are seven bytes long, so the last one starts at body offset 109 and ends at
    // 116, one byte short of what the scan reads.
    body.insert(body.end(), 4, 0); // the marker scan reads eight bytes from each marker
    return chunkOf(0x0000, 0, 8, body);
}

// References name patterns by their place in style.patterns, counted from 1, so a change of that
// order changes what each track plays.
StyleFixture conversionStyleFixture()
{
    StyleFixture style;
    style.name = "Convert Me";
    style.tempo = 90;
    // 1: a one-bar drum groove; 2: a half-bar bass figure; 3: a chord pad; 4: a guitar figure of 500 ticks whose
    // repeats run into the end of its reference; 5: an empty pattern.
    FixturePattern drum{0x0200, 1536, {}, {0, 0}};
    // Eight hits 192 ticks apart fill the 1536 ticks, keys 36 and 38 in turn, with velocities
    // falling from 100 to 93; each note lasts one tick.
    for (int n = 0; n < 8; ++n) {
        drum.events.push_back(styleNoteOn(n * 192, n % 2 ? 38 : 36, 100 - n));
        drum.events.push_back(styleNoteOff(n * 192 + 1, n % 2 ? 38 : 36));
    }
    FixturePattern bass{0x0300, 768, {}, {7, 9}};
    bass.events = {styleNoteOn(0, 40, 90), styleNoteOff(300, 40), styleNoteOn(384, 43, 80), styleNoteOff(767, 43)};
    FixturePattern chords{0x0400, 1536, {}, {0, 0}};
    // The control event at tick 10 is listed last on purpose of no order:
    // StyleFixture::dataPayload sorts the events by tick before it encodes them.
    chords.events = {styleNoteOn(0, 60, 70), styleNoteOn(0, 64, 71), styleNoteOn(0, 67, 72),  styleNoteOff(1535, 60),
                     styleNoteOff(1535, 64), styleNoteOff(1535, 67), styleControl(10, 11, 90)};
    FixturePattern guitar{0x0501, 500, {}, {2, 3}};
    guitar.events = {styleNoteOn(1, 52, 60), styleNoteOff(2, 52), styleNoteOn(2, 55, 61), styleNoteOff(200, 55)};
    FixturePattern empty{0x0400, 1536, {}, {0, 0}};
    style.patterns = {drum, bass, chords, guitar, empty};

    for (int e = 0; e < 15; ++e) {
        // The map gets no entry 10, so StyleFixture::dataPayload leaves the element out or writes
        // a default one, depending on maskLayout.
        if (e == 10)
            continue; // Break: no music
        FixtureElement element;
        // The meter byte holds the numerator above three bits for the power of two of the
        // denominator: 4 << 3 | 2 is 34 for 4/4, and 6 << 3 | 3 is 51 for 6/8.
        element.meterByte = e == 4 ? (6 << 3 | 3) : e == 5 ? (3 << 3 | 2) : 34;
        const int variations = e < 4 ? 3 : 2;
        for (int v = 0; v < variations; ++v) {
            FixtureChordVariation cv;
            // Two bars of 3/4 are 2 × 1152 = 2304 ticks for element 5; the others get 3072.
            cv.length = e == 5 ? 1152 * 2 : 1536 * 2;
            cv.refs.push_back({0, 0, 1, 0, {}});
            cv.refs.push_back({1, 2, 2, 0, {}});
            cv.refs.push_back({1, 3, 3, 0, {}});
            // The end stays at 1536 while the start moves to 0, 384 and 768. The spans of 1536,
            // 1152 and 768 ticks are no multiples of the pattern's 500, so the last repeat is cut
            // in each.
            cv.refs.push_back({1, 4, 4, static_cast<std::int64_t>(384 * v), std::int64_t{1536}});
            // The second variation calls pattern 1 again on track 1, so two tracks share one
            // pattern with different starts.
            if (v == 1)
                cv.refs.push_back({0, 1, 1, 768, {}});
            cv.refs.push_back({1, 7, 5, 0, {}});
            element.chordVariations.push_back(cv);
        }
        // The remainder keeps each entry below the number of variations this element has.
        for (int j = 0; j < 24; ++j)
            element.chordTable[static_cast<std::size_t>(j)] = j % variations;
        // The program is different for each pair of element and track, and its highest value, 14 ×
        // 8 + 7 = 119, still fits in seven bits.
        for (int t = 0; t < 8; ++t)
            element.tracks[static_cast<std::size_t>(t)] = {100 + t, SoundAddress{121, e % 4, e * 8 + t}, 20 + t,
                                                           100 + t};
        style.elements[e] = element;
    }
    // The names contain a slash and an ampersand, which need care in file names and in XML.
    style.singleTouch = {{"Piano / Strings", {SoundAddress{121, 0, 1}, {121, 0, 2}, {121, 0, 3}, {121, 0, 4}}},
                         {"A&B", {SoundAddress{121, 1, 5}, {121, 1, 6}, {121, 1, 7}, {121, 1, 8}}}};
    return style;
}

} // namespace brovane::testing
