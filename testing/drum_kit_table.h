#pragma once
// A Drum Kit's data built around its layer table: a few bytes before it, 128 key records, the terminator and the
// layer records, all zero. A key given in `tops` has one layer per upper velocity listed (an empty list: no layer,
// which only the last key may have); every other key has one layer up to 127.
#include "app/formats/bytes.h"

#include <map>
#include <vector>

namespace brovane::testing {

formats::ByteVector drumKitTable(std::size_t recordSize, std::size_t stride,
                                 const std::map<int, std::vector<int>>& tops, std::size_t start = 5,
                                 std::size_t countOffset = 3);

} // namespace brovane::testing
