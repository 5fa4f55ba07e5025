// Redirecting the Sound references of a style: when USER Sounds travel to another bank or slot of SET A, or are
// replaced by an identical Sound SET A already holds, every copied style must call the new address. The Sound fields
// are found by the structure of the style's two payloads, rewritten in place, and the rewrite is proved by parsing
// the style again: only the mapped addresses may change.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/sound_address.h"
#include "app/formats/style_layout.h"
#include "app/merge/resource_plan.h"

#include <cstddef>
#include <map>
#include <vector>

namespace brovane::merge {

using SoundRemap = formats::SoundAddressMap;

// The style layout's Sound fields, as the copy, the conversion and the Sound replacement know them.
using formats::isStyleSettingsEntry;
using formats::settingsSoundRefOffsets;
using formats::soundRefOffsets;

// Old address -> new address of every Sound of the plan whose place in SET A differs from its place in SET B; Sounds
// of banks outside the USER table give none.
SoundRemap soundRemapOf(const ResourcePlan& plan);

struct RemappedStyle {
    formats::KorfItem style;
    int rewritten = 0; // Sound fields changed; 0 gives back the very style passed in
};

// KorgFormatException "Remap-i ndryshoi referenca të tjera" when the parsed style after the rewrite calls anything
// but the old addresses with the mapped ones replaced; the errors of the payload readers and the style decoder.
RemappedStyle remapStyleSounds(const formats::KorfItem& style, const SoundRemap& map);

inline constexpr std::string_view kRemapChangedOtherReferences = "Remap-i ndryshoi referenca të tjera";

} // namespace brovane::merge
