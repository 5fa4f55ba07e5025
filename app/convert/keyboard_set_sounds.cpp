#include "app/convert/keyboard_set_sounds.h"

#include "app/formats/keyboard_set_layout.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_style.h"

namespace brovane::convert {

namespace {

bool isOldForm(formats::ByteView payload)
{
    return payload.size() > formats::kKeyboardSetFormByte &&
           payload[formats::kKeyboardSetFormByte] == formats::kKeyboardSetOldForm;
}

[[noreturn]] void throwPartsMissing()
{
    throw formats::KorgFormatException(std::string(kKeyboardSetPartsMissingText));
}

} // namespace

std::vector<formats::ChunkRef> keyboardSetPartChunks(formats::ByteView payload)
{
    const formats::ChunkRef first(payload, 0);
    std::vector<formats::ChunkRef> parts = first.descendantsWithId(formats::kKeyboardSetPartChunk);
    if (parts.size() >= formats::kKeyboardSetParts)
        return parts;
    return first.descendantsWithId(formats::kOldKeyboardSetPartChunk);
}

std::array<std::size_t, 4> keyboardSetSoundOffsets(formats::ByteView payload)
{
    std::vector<std::size_t> offsets;
    if (isOldForm(payload)) {
        offsets = formats::scanSoundRefMarkers(payload);
    }
    else {
        for (const formats::ChunkRef& part : keyboardSetPartChunks(payload))
            offsets.push_back(part.bodyOffset() + formats::kKeyboardSetPartSoundInBody);
    }
    if (offsets.size() < formats::kKeyboardSetParts)
        throwPartsMissing();
    std::array<std::size_t, 4> last{};
    const std::size_t from = offsets.size() - formats::kKeyboardSetParts;
    for (std::size_t i = 0; i < last.size(); ++i)
        last[i] = offsets[from + i];
    return last;
}

std::array<formats::SoundAddress, 4> keyboardSetSounds(formats::ByteView payload)
{
    std::array<formats::SoundAddress, 4> sounds{};
    const auto offsets = keyboardSetSoundOffsets(payload);
    for (std::size_t i = 0; i < sounds.size(); ++i)
        sounds[i] = formats::readSoundField(payload, offsets[i], formats::kKeyboardSetSoundForm);
    return sounds;
}

int remapKeyboardSetSounds(formats::ByteVector& payload, const formats::SoundAddressMap& changes)
{
    if (changes.empty())
        return 0;
    const auto offsets = keyboardSetSoundOffsets(payload);
    return formats::remapSoundFields(payload, std::vector<std::size_t>(offsets.begin(), offsets.end()),
                                     formats::kKeyboardSetSoundForm, changes);
}

} // namespace brovane::convert
