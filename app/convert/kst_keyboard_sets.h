// Pa5X keyboard sets into Pa4X: a ".ksc" archive poured into a Pa4X template keyboard set, and the four keyboard sets
// a Pa5X style carries written into the STS of the converted Pa4X style. Only the name and the four part Sounds come
// over; everything else is the template's.
#pragma once

#include "app/convert/kst_sound_addresses.h"
#include "app/formats/bytes.h"
#include "app/formats/korf_types.h"
#include "app/formats/style_layout.h"

#include <string>
#include <vector>

namespace brovane::convert {

// One of the keyboard sets of a Pa5X style.
struct StyleKeyboardSet {
    std::string name;
    KeyboardSetPartSounds sounds;

    friend bool operator==(const StyleKeyboardSet&, const StyleKeyboardSet&) = default;
};

// The template payload (OC31-decoded) whose last four part chunks (keyboardSetPartChunks) take the archive's part
// Sounds, each mapped through the map; a part without a Sound keeps the template's bytes. The name is left to the
// bank writer. KorgFormatException "Shablloni i Keyboard Set-it s'ka 4 pjesë" with fewer than four part chunks; the
// archive, chunk and MIDI readers' errors pass through.
formats::ByteVector convertKstKeyboardSetToPa4x(formats::ByteView archive, formats::ByteView templatePayload,
                                                const formats::SoundAddressMap& soundMap);

// The keyboard sets of the style's scenes "KbdSet1.scn" .. "KbdSet4.scn" that hold a ".ksc" node, in scene order,
// missing scenes left out (so the third scene's set comes second when the second scene is missing). The archive
// and MIDI readers' errors pass through.
std::vector<StyleKeyboardSet> kstStyleKeyboardSets(formats::ByteView stg);

// The style whose STS j takes the name and part Sounds of sets[j]: the name with every character outside 0x20..0x7E
// as "_" (two for a character outside the basic plane), cut to the field's size - 5 bytes so that it always ends with
// a zero; the Sounds only when the STS has at least four part chunks 0x0901. No address map is applied here.
// KorgFormatException "Missing chunk 0x…" for a settings payload without the chunks; std::out_of_range for a name
// chunk whose body is shorter than 5 bytes (nothing is returned then). The given style is not changed.
formats::KorfItem writeStyleKeyboardSets(const formats::KorfItem& style, const std::vector<StyleKeyboardSet>& sets);

} // namespace brovane::convert
