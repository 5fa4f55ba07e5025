// The Sounds a Pa4X Keyboard Set, a Pa5X keyboard set and a Pa5X style call: what the usage graphs of a set are
// built from, below the converters that also rewrite them.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/kst_archive.h"
#include "app/formats/kst_style.h"
#include "app/formats/sound_address.h"

#include <array>
#include <optional>
#include <set>

namespace brovane::merge {

// The four part Sounds of a Pa4X Keyboard Set payload, Upper 1, Upper 2, Upper 3, Lower. KorgFormatException as
// formats::keyboardSetSoundOffsets, or when a part's Sound field lies outside its payload.
std::array<formats::SoundAddress, 4> keyboardSetSounds(formats::ByteView payload);

// Upper 1, Upper 2, Upper 3, Lower.
using KeyboardSetPartSounds = std::array<std::optional<formats::SoundAddress>, 4>;

// Each part's Sound from its "Main.mid" below Main.ssn / RTTracks.scn: the first Bank Select MSB, LSB and program
// change; none for a part without MIDI or without all three. The MIDI reader's errors pass through.
KeyboardSetPartSounds kstKeyboardSetSounds(const formats::KstNode& root);
// The same from a ".ksc" archive; the archive reader's errors pass through.
KeyboardSetPartSounds kstKeyboardSetSoundsOfBytes(formats::ByteView bytes);

// The Sounds every clip of every element selects.
std::set<formats::SoundAddress> kstStyleSoundAddresses(const formats::KstStyle& style);

} // namespace brovane::merge
