/*
 * Collects the addresses of the Sounds that keyboard sets and styles select, without changing its
 * input. A Pa4X payload gives four fixed fields, an archive tree gives the program selection in
 * each part's MIDI leaf, and a style gives the selections of its clips. The variant for raw bytes
 * parses the archive and hands the tree to kstKeyboardSetSounds.
 */
#include "app/merge/element_sound_addresses.h"

#include "app/formats/keyboard_set_layout.h"
#include "app/formats/midi_file.h"

#include <string_view>

namespace brovane::merge {

std::array<formats::SoundAddress, 4> keyboardSetSounds(formats::ByteView payload)
{
    std::array<formats::SoundAddress, 4> sounds{};
    const auto offsets = formats::keyboardSetSoundOffsets(payload);
    for (std::size_t i = 0; i < sounds.size(); ++i)
        sounds[i] = formats::readSoundField(payload, offsets[i], formats::kKeyboardSetSoundForm);
    return sounds;
}

KeyboardSetPartSounds kstKeyboardSetSounds(const formats::KstNode& root)
{
    KeyboardSetPartSounds sounds;
    const formats::KstNode* session = root.child("Main.ssn");
    const formats::KstNode* tracks = session ? session->child("RTTracks.scn") : nullptr;
    if (!tracks)
        return sounds;
    constexpr std::array<std::string_view, 4> kParts = {"Upper1.plc", "Upper2.plc", "Upper3.plc", "Lower.plc"};
    for (std::size_t i = 0; i < kParts.size(); ++i) {
        const formats::KstNode* part = tracks->child(kParts[i]);
        const formats::KstNode* midi = part ? part->child("Main.mid") : nullptr;
        // The part's place stays empty and the loop goes on, so a missing Upper2.plc leaves index
        // 1 unset and Lower.plc still lands at index 3.
        if (!midi || midi->data.empty())
            continue;
        const formats::ByteVector copy(midi->data.view().begin(), midi->data.view().end());
        sounds[i] = formats::firstSoundSelection(formats::readMidiFile(copy)).address();
    }
    return sounds;
}

KeyboardSetPartSounds kstKeyboardSetSoundsOfBytes(formats::ByteView bytes)
{
    return kstKeyboardSetSounds(formats::parseKstArchive(bytes));
}

std::set<formats::SoundAddress> kstStyleSoundAddresses(const formats::KstStyle& style)
{
    std::set<formats::SoundAddress> addresses;
    // A clip that gives no selection adds nothing, and an address shared by several clips is kept
    // once.
    for (const formats::KstElement& element : style.elements)
        for (const formats::KstClip& clip : element.clips)
            if (const auto address = clip.programSelection())
                addresses.insert(*address);
    return addresses;
}

} // namespace brovane::merge
