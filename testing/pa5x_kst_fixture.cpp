#include "testing/pa5x_kst_fixture.h"

#include "testing/korf_builder.h"

#include <fstream>
#include <stdexcept>

namespace brovane::testing {

using formats::ByteVector;
using formats::KstNode;
using formats::MidiEvent;
using formats::MidiFile;
using formats::MidiTrack;
using formats::SharedBytes;

namespace {

SharedBytes text(const std::string& s)
{
    return SharedBytes(ByteVector(s.begin(), s.end()));
}

std::string xmlHead(const std::string& nl)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>" + nl;
}

std::string escaped(const std::string& s)
{
    std::string out;
    for (const char c : s) {
        if (c == '&') {
            out += "&amp;";
        }
        else if (c == '"') {
            out += "&quot;";
        }
        else if (c == '<') {
            out += "&lt;";
        }
        else if (c == '>') {
            out += "&gt;";
        }
        else {
            out += c;
        }
    }
    return out;
}

KstNode clipNode(const KstClipSpec& clip)
{
    std::vector<KstNode> children;
    if (!clip.description.empty()) {
        children.push_back(KstNode::leaf("ClipDescription.xml", text(clip.description)));
    }
    if (clip.midi) {
        children.push_back(KstNode::leaf("Main.mid", SharedBytes(formats::writeMidiFile(*clip.midi))));
    }
    return KstNode::branch(formats::kstNameFromText(clip.part), std::move(children));
}

KstNode sceneNode(const KstElementSpec& element, const std::string& nl)
{
    std::string description = xmlHead(nl) + "<SCENE>" + nl;
    for (std::size_t i = 0; i < element.clips.size(); ++i) {
        description += "  <RESOURCE name=\"" + escaped(element.clips[i].part) + "\" type=\"StyleClip\" track=\"" +
                       std::to_string(i + 1) + "\"/>" + nl;
    }
    description += "  <PARAMS>" + nl + "    <TimeSignature numerator=\"" + std::to_string(element.numerator) +
                   "\" denominator=\"" + std::to_string(element.denominatorExponent) + "\"/>" + nl +
                   "    <OctaveTuning tracks=\"0\"/>" + nl + "  </PARAMS>" + nl + "</SCENE>" + nl;
    std::vector<KstNode> children;
    for (const KstClipSpec& clip : element.clips) {
        children.push_back(clipNode(clip));
    }
    children.push_back(KstNode::leaf("SceneDescription.xml", text(description)));
    return KstNode::branch(formats::kstNameFromText(element.name) + ".scn", std::move(children));
}

void writeFile(const std::filesystem::path& path, const ByteVector& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string threeDigits(int n)
{
    std::string s = std::to_string(n);
    return std::string(s.size() < 3 ? 3 - s.size() : 0, '0') + s;
}

} // namespace

MidiFile kstClipMidi(const std::vector<std::vector<KstFixtureNote>>& variations, int division,
                     formats::SoundAddress sound, int volume, int expression)
{
    MidiFile midi;
    midi.format = 1;
    midi.division = division;
    MidiTrack setup;
    setup.events = {MidiEvent{0, 0xB0, {0, sound.msb}, -1}, MidiEvent{0, 0xB0, {32, sound.lsb}, -1},
                    MidiEvent{0, 0xC0, {sound.program}, -1}, MidiEvent{0, 0xB0, {7, volume}, -1},
                    MidiEvent{0, 0xB0, {11, expression}, -1}};
    midi.tracks.push_back(std::move(setup));
    for (const auto& notes : variations) {
        std::vector<MidiEvent> events;
        for (const KstFixtureNote& n : notes) {
            events.push_back(MidiEvent{n.tick, 0x90, {n.key, n.velocity}, -1});
            events.push_back(MidiEvent{n.tick + n.length, 0x80, {n.key, 64}, -1});
        }
        MidiTrack track;
        track.events = formats::stableSortEvents(std::move(events));
        midi.tracks.push_back(std::move(track));
    }
    return midi;
}

std::string kstClipDescription(const std::vector<std::pair<std::string, int>>& chordTable,
                               const std::vector<std::pair<std::string, std::string>>& cvChords,
                               std::optional<std::pair<int, int>> keyRange)
{
    std::string out = xmlHead("\n") + "<CLIP>\n  <Pattern type=\"Drum\"/>\n";
    if (keyRange) {
        out += "  <KeyLow value=\"" + std::to_string(keyRange->first) + "\"/>\n  <KeyHigh value=\"" +
               std::to_string(keyRange->second) + "\"/>\n";
    }
    out += "  <CHORD_TABLE>\n";
    for (const auto& [type, cv] : chordTable) {
        out += "    <" + type + " cv=\"" + std::to_string(cv) + "\"/>\n";
    }
    out += "  </CHORD_TABLE>\n  <ORIGINAL_CHORD>\n";
    for (std::size_t i = 0; i < cvChords.size(); ++i) {
        out += "    <CV" + std::to_string(i + 1) + " root=\"" + cvChords[i].first + "\" chord=\"" + cvChords[i].second +
               "\"/>\n";
    }
    out += "  </ORIGINAL_CHORD>\n</CLIP>\n";
    return out;
}

KstNode kstStyleTree(const KstStyleSpec& spec)
{
    const std::string& nl = spec.lineEnd;
    std::vector<KstNode> scenes;
    std::string session = xmlHead(nl) + "<SESSION>" + nl;
    int sceneNumber = 0;
    for (const KstElementSpec& element : spec.elements) {
        scenes.push_back(sceneNode(element, nl));
        session += "  <RESOURCE scenenum=\"" + std::to_string(sceneNumber++) + "\" name=\"" + escaped(element.name) +
                   ".scn\"/>" + nl;
    }
    session += "</SESSION>" + nl;
    scenes.push_back(KstNode::leaf("SessionDescription.xml", text(session)));

    const std::string styleNodeName = formats::kstNameFromText(spec.name) + ".stc";
    std::string styleDescription = xmlHead(nl) + "<CLIP>" + nl;
    if (spec.tempo) {
        styleDescription += "  <Tempo bpm=\"" + std::to_string(*spec.tempo) + "\" lock=\"0\"/>" + nl;
    }
    styleDescription += "</CLIP>" + nl;
    KstNode style = KstNode::branch(styleNodeName, {KstNode::leaf("ClipDescription.xml", text(styleDescription)),
                                                    KstNode::branch("Main.ssn", std::move(scenes))});
    const std::string sceneDescription = xmlHead(nl) + "<SCENE>" + nl + "  <RESOURCE name=\"" + escaped(spec.name) +
                                         ".stc\" type=\"Style\" track=\"0\"/>" + nl + "</SCENE>" + nl;
    KstNode styleScene = KstNode::branch(
        "SongStyle01.scn", {std::move(style), KstNode::leaf("SceneDescription.xml", text(sceneDescription))});
    const std::string outerSession = xmlHead(nl) + "<SESSION>" + nl +
                                     "  <RESOURCE scenenum=\"0\" name=\"SongStyle01.scn\"/>" + nl + "</SESSION>" + nl;
    KstNode outer = KstNode::branch(
        "Main.ssn", {std::move(styleScene), KstNode::leaf("SessionDescription.xml", text(outerSession))});
    const std::string stage = xmlHead(nl) + "<STAGE>" + nl + "  <Tempo value=\"500000\"/>" + nl + "</STAGE>" + nl;
    return KstNode::root({std::move(outer), KstNode::leaf("StageDescription.xml", text(stage))}, 0x0100);
}

ByteVector kstStyleArchive(const KstStyleSpec& spec)
{
    return kstStyleTree(spec).encode();
}

KstStyleSpec typicalKstStyle(const std::string& name, int seed)
{
    static const char* const kElements[] = {"Var1", "Var2", "Var3",  "Var4", "Intro1",  "Intro2", "Fill1", "Fill2",
                                            "End1", "End2", "Break", "End3", "CountIn", "Fill3",  "Fill4"};
    KstStyleSpec spec;
    spec.name = name;
    spec.tempo = 60 + seed % 120;
    for (const char* element : kElements) {
        KstElementSpec e;
        e.name = element;
        std::vector<std::vector<KstFixtureNote>> drum(2);
        std::vector<std::vector<KstFixtureNote>> bass(2);
        for (int beat = 0; beat < 8; ++beat) {
            drum[0].push_back({beat * 384, 36 + beat % 3, 100, 96});
            drum[1].push_back({beat * 384 + 192, 38, 90, 96});
            bass[0].push_back({beat * 384, 36 + (beat + seed) % 12, 80, 300});
            bass[1].push_back({beat * 384, 40 + (beat + seed) % 12, 80, 300});
        }
        e.clips.push_back({"Drum.pdc", kstClipMidi(drum, 384, {120, 0, 0}), kstClipDescription({{"Maj", 1}})});
        e.clips.push_back({"Bass.pdc", kstClipMidi(bass, 384, {121, 64, seed % 128}),
                           kstClipDescription({{"Maj", 1}, {"Min", 2}}, {{"C", "Maj"}, {"A", "Min"}}, {{28, 60}})});
        spec.elements.push_back(std::move(e));
    }
    return spec;
}

ByteVector kstPadArchive(const MidiFile& midi)
{
    const std::string description = xmlHead("\n") + "<CLIP>\n  <Pattern type=\"Pad\"/>\n</CLIP>\n";
    return KstNode::root({KstNode::leaf("ClipDescription.xml", text(description)),
                          KstNode::leaf("Main.mid", SharedBytes(formats::writeMidiFile(midi)))},
                         0x0100)
        .encode();
}

ByteVector kstKeyboardSetArchive(const std::string& name)
{
    const std::string description = xmlHead("\n") + "<PERFORMANCE name=\"" + escaped(name) + "\">\n" +
                                    "  <Part track=\"Upper1\" msb=\"121\" lsb=\"0\" program=\"0\"/>\n" +
                                    "</PERFORMANCE>\n";
    return KstNode::root({KstNode::branch("Main.ksc", {KstNode::leaf("Description.xml", text(description))})}, 0x0100)
        .encode();
}

std::vector<std::string> writeKstFolder(const std::filesystem::path& folder, const KstFolderSpec& spec)
{
    if (std::filesystem::exists(folder)) {
        throw std::runtime_error("fixture folder exists already: " + folder.string());
    }
    std::vector<std::string> written;
    const auto write = [&](const std::string& relative, const ByteVector& bytes) {
        writeFile(folder / relative, bytes);
        written.push_back(relative);
    };
    for (std::size_t i = 0; i < spec.styles.size(); ++i) {
        const std::string bank = "User " + std::string(i / 100 < 9 ? "0" : "") + std::to_string(i / 100 + 1);
        write("STYLE/" + bank + "/" + threeDigits(static_cast<int>(i % 100)) + " " + spec.styles[i].name + ".stg",
              kstStyleArchive(spec.styles[i]));
    }
    for (const std::string& pad : spec.pads) {
        write("PAD/User 01/" + pad + ".pdc", kstPadArchive(kstClipMidi({{{0, 60, 100, 96}}}, 96)));
    }
    for (std::size_t i = 0; i < spec.keyboardSets.size(); ++i) {
        write("KEYBOARDSET/User 01/" + std::to_string(i + 1) + " " + spec.keyboardSets[i] + ".ksc",
              kstKeyboardSetArchive(spec.keyboardSets[i]));
    }
    if (spec.soundBanks) {
        // A USER sound (chunk 0x1009, the Pa5X sound) and one sample whose body has the Pa5X prefix.
        write("SOUND/USER01.PCG",
              KorfBankBuilder().add({"Fixture Sound", 4, 9, 0}, 0x1009, patternedPayload(852, 1)).build());
        Bytes sample = {0, 0, 0, 8, 0, 0, 0, 0x42, 1, 2, 3, 4, 5, 6, 7, 8};
        const Bytes body = patternedPayload(600, 2);
        sample.insert(sample.end(), body.begin(), body.end());
        write("PCM/RAM01.PCM", KorfBankBuilder().add({"Fixture Sample", 6, 0, 0}, 0x1200, sample).build());
    }
    return written;
}

} // namespace brovane::testing
