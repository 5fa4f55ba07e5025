#include "app/convert/keyboard_set_scene.h"

#include "app/convert/kst_text.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_xml.h"
#include "app/formats/midi_file.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace brovane::convert {

using formats::KstNode;

namespace {

constexpr std::array<std::string_view, 4> kRealTimeTracks = {"Upper1.plc", "Upper2.plc", "Upper3.plc", "Lower.plc"};
constexpr std::string_view kSceneDescription = "SceneDescription.xml";

// A keyboard-set name keeps its backslashes: only these become "_".
constexpr std::string_view kKeyboardSetNameForbidden = "/:*?\"<>|";

bool isChannelMessage(const formats::MidiEvent& e)
{
    return e.status >= 0x80 && e.status < 0xF0;
}

bool selectsSound(const formats::MidiEvent& e, int what)
{
    if (!isChannelMessage(e))
        return false;
    if (what == 0xC0)
        return (e.status & 0xF0) == 0xC0 && !e.data.empty();
    return (e.status & 0xF0) == 0xB0 && e.data.size() == 2 && e.data[0] == what;
}

// A part whose MIDI lacks one of the bank selects or the program change would play whatever the keyboard last had
// on its channel: the three go in at the start of the track of its first channel message (the first track when there
// is none), on that message's channel, before anything else; those it had are taken out, since each would only
// select the same Sound again.
void ensureSoundSelection(formats::MidiFile& file)
{
    bool all = true;
    for (const int what : {0, 32, 0xC0})
        all = all && std::any_of(file.tracks.begin(), file.tracks.end(), [what](const formats::MidiTrack& track) {
                  return std::any_of(track.events.begin(), track.events.end(),
                                     [what](const formats::MidiEvent& e) { return selectsSound(e, what); });
              });
    if (all)
        return;
    if (file.tracks.empty())
        file.tracks.emplace_back();
    std::size_t target = 0;
    int channel = 0;
    bool found = false;
    for (std::size_t t = 0; t < file.tracks.size() && !found; ++t)
        for (const formats::MidiEvent& e : file.tracks[t].events)
            if (isChannelMessage(e)) {
                target = t;
                channel = e.status & 0x0F;
                found = true;
                break;
            }
    for (formats::MidiTrack& track : file.tracks)
        std::erase_if(track.events, [](const formats::MidiEvent& e) {
            return selectsSound(e, 0) || selectsSound(e, 32) || selectsSound(e, 0xC0);
        });
    std::vector<formats::MidiEvent>& events = file.tracks[target].events;
    events.insert(events.begin(),
                  {formats::MidiEvent{0, 0xB0 | channel, {0, 0}, -1},
                   formats::MidiEvent{0, 0xB0 | channel, {32, 0}, -1}, formats::MidiEvent{0, 0xC0 | channel, {0}, -1}});
}

formats::ByteVector withSounds(const formats::SharedBytes& midiBytes, const formats::SoundAddress& sound)
{
    formats::MidiFile file = formats::readMidiFile(midiBytes.view());
    ensureSoundSelection(file);
    for (formats::MidiTrack& track : file.tracks) {
        for (formats::MidiEvent& e : track.events) {
            const int high = e.status & 0xF0;
            if (high == 0xB0 && e.status != 0xFF && e.data.size() == 2) {
                if (e.data[0] == 0)
                    e.data[1] = sound.msb;
                else if (e.data[0] == 32)
                    e.data[1] = sound.lsb;
            }
            else if (high == 0xC0 && !e.data.empty()) {
                e.data[0] = sound.program;
            }
        }
    }
    return formats::writeMidiFile(file);
}

// The digit of "KbdSet<d>.scn", or -1.
int keyboardSetSceneNumber(std::string_view name)
{
    constexpr std::string_view kPrefix = "KbdSet";
    constexpr std::string_view kSuffix = ".scn";
    if (name.size() != kPrefix.size() + 1 + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix))
        return -1;
    const char digit = name[kPrefix.size()];
    return digit >= '0' && digit <= '9' ? digit - '0' : -1;
}

} // namespace

std::vector<std::string> partsWithoutMidi(const KstNode& tree)
{
    const KstNode* session = tree.child("Main.ssn");
    const KstNode* tracks = session ? session->child("RTTracks.scn") : nullptr;
    std::vector<std::string> missing;
    for (const std::string_view part : kRealTimeTracks) {
        const KstNode* track = tracks ? tracks->child(part) : nullptr;
        if (track == nullptr || !hasData(track->child("Main.mid")))
            missing.emplace_back(part);
    }
    return missing;
}

KstNode applyKeyboardSetSounds(const KstNode& tree, const KeyboardSetSounds& sounds)
{
    const KstNode* session = tree.child("Main.ssn");
    const KstNode* tracks = session ? session->child("RTTracks.scn") : nullptr;
    if (!tracks)
        throw formats::KorgFormatException("Shablloni .ksc s'ka RTTracks");
    std::vector<KstNode> children;
    children.reserve(tracks->children.size());
    for (const KstNode& track : tracks->children) {
        std::size_t part = 0;
        while (part < kRealTimeTracks.size() && track.name != kRealTimeTracks[part])
            ++part;
        const KstNode* midi = track.child("Main.mid");
        if (part == kRealTimeTracks.size() || !hasData(midi)) {
            children.push_back(track);
            continue;
        }
        children.push_back(
            track.withChildReplaced("Main.mid", KstNode::leaf("Main.mid", withSounds(midi->data, sounds[part]))));
    }
    return tree.withChildReplaced(
        "Main.ssn", session->withChildReplaced("RTTracks.scn", tracks->withChildren(std::move(children))));
}

KstNode convertStyleKeyboardSetScene(const KstNode& scene, const formats::SetStyle& style)
{
    const int number = keyboardSetSceneNumber(scene.name);
    const auto& settings = style.singleTouchSettings;
    if (number < 1 || static_cast<std::size_t>(number) > settings.size())
        return scene;
    const KstNode* keyboardSet =
        scene.childWhere([](std::string_view name) { return endsWithIgnoringCase(name, ".ksc"); });
    const formats::SingleTouchSetting& setting = settings[static_cast<std::size_t>(number - 1)];
    if (!keyboardSet || setting.tracks.size() < 4)
        return scene;
    KeyboardSetSounds sounds;
    std::copy(setting.tracks.end() - 4, setting.tracks.end(), sounds.begin());

    // The setting's name is stored one byte per character.
    std::string name = trimmed(replacedCharacters(formats::kstNameToText(setting.name), kKeyboardSetNameForbidden));
    if (name.empty())
        name = "KbdSet" + std::to_string(number);
    name += ".ksc";

    KstNode converted = applyKeyboardSetSounds(*keyboardSet, sounds);
    converted.name = formats::kstNameFromText(name);
    const std::string oldName = formats::kstNameToText(keyboardSet->name);

    std::vector<KstNode> children;
    children.reserve(scene.children.size());
    bool keyboardSetReplaced = false;
    for (const KstNode& child : scene.children) {
        if (&child == keyboardSet && !keyboardSetReplaced) {
            children.push_back(converted);
            keyboardSetReplaced = true;
        }
        else if (child.name == kSceneDescription && hasData(&child)) {
            const std::string text =
                replacedAll(formats::textOf(child.data), "name=\"" + escapedAmpersands(oldName) + "\"",
                            "name=\"" + escapedAmpersands(name) + "\"");
            children.push_back(child.withData(formats::bytesOfText(text)));
        }
        else {
            children.push_back(child);
        }
    }
    return scene.withChildren(std::move(children));
}

} // namespace brovane::convert
