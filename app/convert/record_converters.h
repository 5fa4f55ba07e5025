// Converters between the two models' multisample tables, one row at a time and for a whole RAM.KMP. Each reads its
// input without changing it and returns new bytes; a row shorter than its model's row fails with std::out_of_range.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/kmp_types.h"

#include <cstddef>
#include <functional>

namespace brovane::convert {

// n bytes of 0xFF: the fill every row converter that does not start from zeros starts from.
formats::ByteVector filledBytes(std::size_t n);

formats::ByteVector pa4xSampleRowToPa5x(formats::ByteView row);
formats::ByteVector pa4xDrumSampleRowToPa5x(formats::ByteView row);
formats::ByteVector pa4xZoneRowToPa5x(formats::ByteView row);
formats::ByteVector pa4xMultisampleRowToPa5x(formats::ByteView row);

// The narrowing converters refuse (KorgFormatException) a sample index above 0xFFFE: its low 16 bits would name
// another sample or none.
formats::ByteVector pa5xSampleRowToPa4x(formats::ByteView row);
formats::ByteVector pa5xDrumSampleRowToPa4x(formats::ByteView row);
formats::ByteVector pa5xZoneRowToPa4x(formats::ByteView row);
formats::ByteVector pa5xMultisampleRowToPa4x(formats::ByteView row);

using KmpRowConverter = std::function<formats::ByteVector(formats::ByteView row)>;

// The whole multisample file in the target layout: every T1 and T2 row, then each multisample's row and its zones,
// through the given converters (zones no multisample owns are not carried). The header takes the target layout's
// own first byte (1 for Pa5X, 0 for Pa4X) so the result is read back in that layout; its second byte is kept.
// KorgFormatException, before anything is converted, when a table would hold more rows than the target counts.
formats::ByteVector convertLayout(const formats::KmpFile& source, const formats::KmpLayout& target,
                                  const KmpRowConverter& sampleRow, const KmpRowConverter& drumSampleRow,
                                  const KmpRowConverter& zoneRow, const KmpRowConverter& multisampleRow);

} // namespace brovane::convert
