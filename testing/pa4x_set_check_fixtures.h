// Pa4X set folders holding what a keyboard refuses or ignores, one fault of each kind: styles whose header leaves an
// element with music unmarked, whose patterns are numbered out of their order of use, whose reference lacks its
// start command or whose tracks are out of order; banks mixing or sharing bank numbers, long names, slots past a
// bank's capacity; sample banks named outside 1..99 and samples past slot 151.
#pragma once

#include "app/formats/korf_types.h"
#include "testing/scratch_folder.h"

#include <string>
#include <vector>

namespace brovane::testing {

enum class StyleFault { none, unmarkedElement, patternsOutOfOrder, missingStartCommand, tracksOutOfOrder };

// A small style with music in elements 0 and 2 (element 3 referencing only an empty pattern), carrying the fault.
formats::KorfItem checkStyle(StyleFault fault, const std::string& name);

struct CheckRecord {
    std::string name;
    int bank = 0;
    int slot = 0;
};
// A bank of long records whose entries carry the names, bank numbers and slots, with small chunks of that id.
formats::ByteVector checkBank(const std::vector<CheckRecord>& records, std::uint16_t chunkId, std::uint8_t kind);
// A style bank holding the styles (compact records of bank 17) at their slots.
formats::ByteVector checkStyleBank(const std::vector<std::pair<formats::KorfItem, int>>& styles);
// A Pa4X sample bank: one small 16-bit sample per record.
formats::ByteVector checkSampleBank(const std::vector<CheckRecord>& records);

// Every fault of the check, in folders and extensions of mixed letter case.
FileTree faultyPa4xSet();

} // namespace brovane::testing
