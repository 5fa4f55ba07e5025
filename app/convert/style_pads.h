// The pads a Pa4X style names in its settings, and the Pa5X pad scene built from them.
#pragma once

#include "app/convert/style_conversion_report.h"
#include "app/formats/bytes.h"
#include "app/formats/chunk_sequence.h"
#include "app/formats/korf_types.h"
#include "app/formats/kst_archive.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brovane::convert {

inline constexpr int kNoPadBank = 255;

// One pad assignment of a style: bank 255 is no pad (its slot 255 then); 20..29 are the set's USER pad banks.
struct StylePadRef {
    int bank = kNoPadBank;
    int slot = kNoPadBank;
    int volume = 0; // the value of its control change 7
    int pan = 0;    // the value of its control change 10

    bool isUserBank() const;
    // "USER01.PAD" for bank 20 ... "USER10.PAD" for bank 29; none for any other bank.
    std::optional<std::string> userPadFile() const;

    friend bool operator==(const StylePadRef&, const StylePadRef&) = default;
};

// The records of that kind (the version byte of a 0x0800 chunk) in the record group of a style settings payload: the
// first 0x0500 or 0x0501 child of the root's 0x0200 child. Empty without a root (the old form) or without a group;
// KorgFormatException "Missing chunk 0x0200" for a root without its 0x0200 child. The views point into `settings`.
std::vector<formats::ChunkRef> styleSettingsRecords(formats::ByteView settings, int kind);

// One entry per kind-0 record, in record order (callers use the first four). A record whose body is too short to
// name a pad reads as no pad.
std::vector<StylePadRef> stylePadRefs(const formats::KorfItem& style);

// What the caller has for a pad: its display name and the bytes of its Pa5X pad archive.
struct PadArchive {
    std::string name;
    formats::SharedBytes archive;
};
// None when the caller has no such pad.
using PadSource = std::function<std::optional<PadArchive>(const StylePadRef&)>;

// The scene "PadSet01.scn" holding the style's first four pads that the source supplies, in pad order (tracks 17 to
// 20 by position), each named after the pad (file-name characters as "_", trimmed, repeated names numbered " 2",
// " 3" ...) and its "Main.mid" first track taking the pad's volume (CC7) and pan (CC10); none when no pad passed. Pads
// the source lacks are listed in the report's notConverted. KorgFormatException "KST: pema mbaron te <end> nga
// <length>" (or the node reader's error) for an archive that is not one complete tree; the MIDI reader's error for a
// pad MIDI that does not read; std::invalid_argument for a name that cannot be stored.
std::optional<formats::KstNode> buildStylePadSet(const formats::KorfItem& style, const PadSource& source,
                                                 StyleConversionReport& report);

} // namespace brovane::convert
