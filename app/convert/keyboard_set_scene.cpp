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

formats::ByteVector withSounds(const formats::SharedBytes& midiBytes, const formats::SoundAddress& sound)
{
    formats::MidiFile file = formats::readMidiFile(midiBytes.view());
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
