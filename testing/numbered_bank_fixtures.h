// Sets whose style banks carry chosen bank numbers: a Pa700-like set with banks outside the Pa4X/Pa1000 table, and
// sets whose banks already hold the lowest free numbers or share one.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/set_document.h"

#include <functional>
#include <string>
#include <vector>

namespace brovane::testing {

struct NumberedBank {
    std::string file; // "USER12.STY"
    int number = 0;   // the bank byte of every record of its style
};

// The item with every record's bank byte set to `number`, its slot kept.
formats::KorfItem withBankNumber(const formats::KorfItem& style, int number);

// One style of its own for the bank at that index of the list, named `name`.
using BankStyleMaker = std::function<formats::KorfItem(const std::string& name, int index)>;

// A small compact style of one note, the key and tempo after the index, so no two banks hold the same style.
formats::KorfItem smallCompactStyle(const std::string& name, int index);

// A set without folder whose banks each hold, in slot 0, the maker's style named after the bank's file stem, its
// records carrying the bank's number; the banks are compact when `compact` (the maker's records must match).
formats::SetDocument numberedStyleSet(const std::vector<NumberedBank>& banks, bool compact = true,
                                      const BankStyleMaker& makeStyle = smallCompactStyle);

// What a Pa700 writes: compact banks USER01.STY .. USER12.STY numbered 17 .. 28, one small style in each.
formats::SetDocument pa700LikeSet();

} // namespace brovane::testing
