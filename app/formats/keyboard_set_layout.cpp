#include "app/formats/keyboard_set_layout.h"

#include "app/formats/korg_format_exception.h"
#include "app/formats/set_style.h"

#include <string>

namespace brovane::formats {

namespace {

bool isOldForm(ByteView payload)
{
    return payload.size() > kKeyboardSetFormByte && payload[kKeyboardSetFormByte] == kKeyboardSetOldForm;
}

[[noreturn]] void throwPartsMissing()
{
    throw KorgFormatException(std::string(kKeyboardSetPartsMissingText));
}

} // namespace

std::vector<ChunkRef> keyboardSetPartChunks(ByteView payload)
{
    const ChunkRef first(payload, 0);
    std::vector<ChunkRef> parts = first.descendantsWithId(kKeyboardSetPartChunk);
    if (parts.size() >= kKeyboardSetParts)
        return parts;
    return first.descendantsWithId(kOldKeyboardSetPartChunk);
}

std::array<std::size_t, 4> keyboardSetSoundOffsets(ByteView payload)
{
    std::vector<std::size_t> offsets;
    if (isOldForm(payload)) {
        offsets = scanSoundRefMarkers(payload);
    }
    else {
        for (const ChunkRef& part : keyboardSetPartChunks(payload))
            offsets.push_back(part.bodyOffset() + kKeyboardSetPartSoundInBody);
    }
    if (offsets.size() < kKeyboardSetParts)
        throwPartsMissing();
    std::array<std::size_t, 4> last{};
    const std::size_t from = offsets.size() - kKeyboardSetParts;
    for (std::size_t i = 0; i < last.size(); ++i)
        last[i] = offsets[from + i];
    return last;
}

} // namespace brovane::formats
