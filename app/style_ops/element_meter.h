// The time signature of one element of a style.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/chunk_sequence.h"
#include "app/formats/korf_types.h"

#include <optional>

namespace brovane::style_ops {

// The chunk of element `element` (0..14) inside a style data payload; none when the payload does not hold it.
std::optional<formats::ChunkRef> elementSettingsChunk(formats::ByteView dataPayload, int element);

// A copy of the style whose element meter byte is numerator × 8 + k, 2^k the smallest power of two not below the
// denominator. Only that byte of the data payload changes; the other entries are shared.
// shell::UserError for an element outside 0..14 or a meter the byte cannot hold (numerator 1..31, denominator
// 1..128); KorgFormatException "Ky stil i vjetër nuk e ka këtë element." when the payload lacks the element, and a
// malformed-style error when its chunk has no info part.
formats::KorfItem setElementTimeSignature(const formats::KorfItem& style, int element, int numerator, int denominator);

} // namespace brovane::style_ops
