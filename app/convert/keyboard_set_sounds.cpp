#include "app/convert/keyboard_set_sounds.h"

#include "app/formats/keyboard_set_layout.h"

namespace brovane::convert {

int remapKeyboardSetSounds(formats::ByteVector& payload, const formats::SoundAddressMap& changes)
{
    if (changes.empty())
        return 0;
    const auto offsets = keyboardSetSoundOffsets(payload);
    return formats::remapSoundFields(payload, std::vector<std::size_t>(offsets.begin(), offsets.end()),
                                     formats::kKeyboardSetSoundForm, changes);
}

} // namespace brovane::convert
