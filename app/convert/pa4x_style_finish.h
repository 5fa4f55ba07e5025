// The steps around pouring Pa5X styles into a Pa4X template style: the template made a plain working copy whose
// tracks are referenced only where first used, USER Sounds that did not come along sent to the factory defaults, and
// each entry stored compressed again where the template stores it so.
#pragma once

#include "app/convert/sound_conversion_plan.h"
#include "app/formats/korf_types.h"

namespace brovane::convert {

// The entry's chunk id and attribute bytes, the body's length as BE u32, the body; the compressed flag of the head
// says what the caller says the body is. std::out_of_range for a chunk shorter than 4 bytes.
formats::ByteVector rebuildEntryChunk(const formats::KorfEntry& entry, formats::ByteView body, bool bodyIsOc31);

// Every compressed entry stored plain, records unchanged: a working copy, never written to a bank.
formats::KorfItem decompressKorfItem(const formats::KorfItem& item);

// For each track, only the references of the first chord variation (elements, then variations, in order) that uses
// it remain. Errors of the decoder and the verified edit.
formats::KorfItem keepFirstTrackReferences(const formats::KorfItem& templateStyle);

// Every USER address (MSB 120 or 121, LSB 64 and above) the style calls that no converted Sound of the plan now has
// goes to (MSB, 0, 0); the same style when there is none. Errors of the decoder and of remapStyleSounds.
formats::KorfItem replaceMissingUserSounds(const formats::KorfItem& style, const SoundConversionPlan& plan);

// Entry j compressed when it is stored plain and the template's entry j is compressed; every other entry as it is.
formats::KorfItem compressLikeTemplate(const formats::KorfItem& style, const formats::KorfItem& templateStyle);

} // namespace brovane::convert
