#include "testing/kst_placement_fixtures.h"

#include "app/formats/bank_tables.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/scratch_folder.h"

namespace brovane::testing {

using formats::KstNode;
using formats::MidiEvent;
using formats::MidiFile;
using formats::SharedBytes;

MidiFile soundSelectMidi(std::optional<int> msb, std::optional<int> lsb, std::optional<int> program,
                         std::int64_t lastTick, int division)
{
    formats::MidiTrack track;
    if (msb)
        track.events.push_back(MidiEvent{0, 0xB0, {0, *msb}, -1});
    if (lsb)
        track.events.push_back(MidiEvent{0, 0xB0, {32, *lsb}, -1});
    if (program)
        track.events.push_back(MidiEvent{0, 0xC0, {*program}, -1});
    track.events.push_back(MidiEvent{0, 0x90, {60, 100}, -1});
    track.events.push_back(MidiEvent{std::min<std::int64_t>(lastTick, 96), 0x80, {60, 64}, -1});
    track.events.push_back(MidiEvent{lastTick, 0xFF, {}, 0x2F});
    MidiFile midi;
    midi.format = 1;
    midi.division = division;
    midi.tracks.push_back(std::move(track));
    return midi;
}

MidiFile soundSelectMidi(const formats::SoundAddress& sound)
{
    return soundSelectMidi(sound.msb, sound.lsb, sound.program);
}

KstNode kstKeyboardSetBranch(const std::string& nodeName, const KeyboardSetPartMidis& parts)
{
    static const char* const names[] = {"Upper1.plc", "Upper2.plc", "Upper3.plc", "Lower.plc"};
    std::vector<KstNode> partNodes;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::vector<KstNode> children;
        if (parts[i])
            children.push_back(KstNode::leaf("Main.mid", SharedBytes(formats::writeMidiFile(*parts[i]))));
        partNodes.push_back(KstNode::branch(names[i], std::move(children)));
    }
    const KstNode session = KstNode::branch("Main.ssn", {KstNode::branch("RTTracks.scn", std::move(partNodes))});
    if (nodeName.empty())
        return KstNode::root({session}, 0x0100);
    return KstNode::branch(nodeName, {session});
}

formats::ByteVector kstKeyboardSetWithParts(const KeyboardSetPartMidis& parts)
{
    return kstKeyboardSetBranch("", parts).encode();
}

formats::KstStyle soundCallingStyle(const std::string& name, const std::string& relativePath,
                                    const std::vector<formats::SoundAddress>& sounds)
{
    formats::KstElement element;
    element.name = "Var1";
    for (const formats::SoundAddress& sound : sounds)
        element.clips.emplace_back("Drum.pdc", soundSelectMidi(sound));
    formats::KstStyle style;
    style.name = name;
    style.fileName = relativePath;
    style.elements.push_back(std::move(element));
    return style;
}

FileTree smallUserSoundSet(const std::vector<std::vector<int>>& soundSamples)
{
    ResourceSetSpec spec;
    spec.resources.layout = ResourceLayout::Pa5X;
    for (std::uint32_t i = 0; i < 4; ++i) {
        FixtureSample sample;
        sample.name = "s" + std::to_string(i);
        sample.id = fixtureId(0x51, 0, i);
        sample.channels = i >= 2 ? 2 : 1;
        sample.compressed = i % 2 == 1;
        const std::size_t values = 1000 * static_cast<std::size_t>(sample.channels);
        if (sample.compressed)
            sample.codes.assign(values, 3);
        else
            sample.audio.assign(values, 7);
        sample.slot = static_cast<std::uint8_t>(i);
        spec.resources.samples.push_back(sample);
    }
    for (std::uint32_t m = 0; m < soundSamples.size(); ++m) {
        FixtureMultisample multisample{"m" + std::to_string(m), fixtureId(0x4D, 0, m), {}};
        for (const int sample : soundSamples[m])
            multisample.zones.push_back({sample, 127, 60});
        spec.resources.multisamples.push_back(multisample);
        spec.sounds.push_back({"Sound" + std::to_string(m), 9, static_cast<std::uint8_t>(m), {multisample.id}});
    }
    return resourceSetFiles(spec);
}

std::string smallSetSampleId(int sample)
{
    const Id8 id = fixtureId(0x51, 0, static_cast<std::uint32_t>(sample));
    static const char* const digits = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : id) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

formats::SoundAddress largeSetSoundAddress(int sound)
{
    std::vector<int> soundBanks;
    for (const auto& bank : formats::pa4xUserBanks())
        if (bank.msb == formats::kSoundBankMsb)
            soundBanks.push_back(bank.bank);
    const int bank = soundBanks[static_cast<std::size_t>(sound / 64) % soundBanks.size()];
    return *formats::userSoundAddress(bank, sound % 64);
}

void writePlacementKst(const std::filesystem::path& folder, const PlacementKstSpec& spec)
{
    if (std::filesystem::exists(folder))
        throw std::runtime_error("fixture folder exists already: " + folder.string());
    FileTree files = largeResourceSet(spec.resources);
    const auto called = [&](int n) { return largeSetSoundAddress(n % spec.soundsCalled); };
    for (int n = 0; n < spec.styles; ++n) {
        KstStyleSpec style;
        style.name = "Style " + std::to_string(n);
        KstElementSpec element;
        element.clips.push_back({"Drum.pdc", kstClipMidi({{{0, 36, 100, 96}}}, 384, called(n)), ""});
        style.elements.push_back(std::move(element));
        files["STYLE/Big/" + std::to_string(n) + " Style " + std::to_string(n) + ".stg"] = kstStyleArchive(style);
    }
    for (int n = 0; n < spec.pads; ++n)
        files["PAD/Pads/" + std::to_string(n) + " Pad " + std::to_string(n) + ".pdc"] =
            kstPadArchive(soundSelectMidi(called(n)));
    for (int n = 0; n < spec.keyboardSets; ++n)
        files["KEYBOARDSET/Sets/" + std::to_string(n) + " Set " + std::to_string(n) + ".ksc"] =
            kstKeyboardSetWithParts({soundSelectMidi(called(n)), soundSelectMidi(called(n + 1)),
                                     soundSelectMidi(called(n + 2)), soundSelectMidi(called(n + 3))});
    writeTree(folder, files);
}

} // namespace brovane::testing
