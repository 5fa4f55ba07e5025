// The Sounds a Pa4X Keyboard Set calls for its four keyboard parts, read from (and rewritten in) the entry's payload:
// its chunk body, OC31-decoded when stored compressed.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/chunk_sequence.h"
#include "app/formats/keyboard_set_layout.h"
#include "app/formats/sound_address.h"
#include "app/formats/style_layout.h"
#include "app/merge/element_sound_addresses.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace brovane::convert {

// The part chunks and the four Sound offsets of a Keyboard Set, as the formats library finds them.
using formats::keyboardSetPartChunks;
using formats::keyboardSetSoundOffsets;
using formats::kKeyboardSetPartsMissingText;

// The four part Sounds, Upper 1, Upper 2, Upper 3, Lower, as the set's usage graphs read them.
using merge::keyboardSetSounds;

// Every part Sound the map holds changed to the mapped Sound; the number changed. Only the four part calls are
// touched: other calls of the old form (such as the set's pads) keep their bytes.
int remapKeyboardSetSounds(formats::ByteVector& payload, const formats::SoundAddressMap& changes);

} // namespace brovane::convert
