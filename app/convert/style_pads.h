// The pads a Pa4X style names in its settings, and the Pa5X pad scene built from them.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/chunk_sequence.h"
#include "app/formats/korf_container.h"

#include <cstdint>
#include <vector>

namespace brovane::convert {

inline constexpr int kNoPadBank = 255;

// One pad assignment of a style: bank 255 is no pad (its slot 255 then); 20..29 are the set's USER pad banks.
struct StylePadRef {
    int bank = kNoPadBank;
    int slot = kNoPadBank;
    int volume = 0; // the value of its control change 7
    int pan = 0;    // the value of its control change 10

    friend bool operator==(const StylePadRef&, const StylePadRef&) = default;
};

// The records of that kind (the version byte of a 0x0800 chunk) in the record group of a style settings payload: the
// first 0x0500 or 0x0501 child of the root's 0x0200 child. Empty without a root (the old form) or without a group;
// KorgFormatException "Missing chunk 0x0200" for a root without its 0x0200 child. The views point into `settings`.
std::vector<formats::ChunkRef> styleSettingsRecords(formats::ByteView settings, int kind);

// One entry per kind-0 record, in record order (callers use the first four). A record whose body is too short to
// name a pad reads as no pad.
std::vector<StylePadRef> stylePadRefs(const formats::KorfItem& style);

} // namespace brovane::convert
