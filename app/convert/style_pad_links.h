// Rewriting which pads a Pa4X style calls: the assignment record of each pad and the pad's own record in the style's
// settings, with the sizes of every enclosing chunk kept right.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/chunk_sequence.h"
#include "app/formats/korf_types.h"

#include <optional>
#include <vector>

namespace brovane::convert {

// The style with pad `padIndex` (0-based, in the order of the settings' pad assignments) linked to slot `slot` of the
// USER pad bank `userBankIndex` (0..9: USER01.PAD .. USER10.PAD), or cleared when either is none. The pad's record of
// the other kind takes the link too, as a body modelled on a USER pad record of the style. The same style when no
// byte changes; else the new settings, read back before they are used.
// shell::UserError "Ky stil s'ka këtë Pad." for a pad index outside the assignments, "Te ky stil s'ka asnjë Pad
// USER për model." when a link needs a model and no record gives one; std::invalid_argument for a bank index outside
// 0..9 or a slot outside 0..255; KorgFormatException "Missing chunk 0x2300" for a pad record without its 0x2300 chunk,
// and the chunk walk's errors; std::logic_error for a 0x2300 chunk without a child.
formats::KorfItem setStylePadRef(const formats::KorfItem& style, int padIndex, std::optional<int> userBankIndex,
                                 std::optional<int> slot);

// The payload with the chunk's body replaced. When the length changes, the size field of each chunk that encloses
// the replaced one grows or shrinks by the difference: the payload's first chunk, the settings root, its 0x0200
// child and that child's record group, and the given chunks (which may include the replaced chunk itself). Listed
// chunks that do not enclose it keep their size. std::length_error for a size past 32 bits.
formats::ByteVector replaceChunkBody(formats::ByteView payload, const formats::ChunkRef& chunk,
                                     formats::ByteView newBody, const std::vector<formats::ChunkRef>& enclosing);

// The part of a USER pad record's body that a new link carries over: "User" and the body from the first zero byte at
// or after byte 8. None for a body under 9 bytes, one that starts with 0xFF (no pad), or without such a zero byte.
std::optional<formats::ByteVector> userPadModelBytes(formats::ByteView body);

} // namespace brovane::convert
