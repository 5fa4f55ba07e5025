// The Sounds a Pa5X keyboard set and a Pa5X style call, read where the set's usage graphs are built.
#pragma once

#include "app/merge/element_sound_addresses.h"

namespace brovane::convert {

using merge::KeyboardSetPartSounds;
using merge::kstKeyboardSetSounds;
using merge::kstKeyboardSetSoundsOfBytes;
using merge::kstStyleSoundAddresses;

} // namespace brovane::convert
