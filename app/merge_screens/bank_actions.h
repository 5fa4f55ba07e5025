// The rules of banks and folders on the Merge pages: which texts explain why a group takes no new name or why no bank
// can be added, and the names new banks take.
#pragma once

#include "app/merge/element_listing.h"

#include <optional>
#include <string>
#include <vector>

namespace brovane::merge_screens {

// The explanation shown when nothing can be added for a kind, or when a group takes no new name on the Merge Pa5X
// page: the Sound banks are the keyboard's own on both pages; else what each page can add.
std::string bankRulesText(bool pa4xPage, merge::SetElementKind kind);
// The refusal of a bank rename on the Merge Pa4X page, whatever the kind.
inline constexpr std::string_view kPa4xRenameRulesText =
    "Te Pa4X riemërtohen bankat Favorite të stileve dhe Performancat.";
inline constexpr std::string_view kBadBankNameText = "Ky emër banke nuk vlen ose ekziston.";
inline constexpr std::string_view kNoMoreBanksText = "Ky set ka arritur numrin maksimal të bankave.";

// New Pa4X style banks are USER01.STY to USER99.STY; new Keyboard Set banks USER01.PRF to USER11.PRF.
inline constexpr int kLastNewStyleBank = 99;
inline constexpr int kLastNewKeyboardSetBank = 11;
// The first "USERnn.STY" (nn from 01 to 99) that no key names, ignoring case; none when all 99 are taken.
std::optional<std::string> nextUserStyleBank(const std::vector<std::string>& keys);
// "USER01.PRF" to "USER11.PRF" without the names among the labels (ignoring case), in order.
std::vector<std::string> freeKeyboardSetBanks(const std::vector<std::string>& labels);
// "User " and the smallest number from 1 up, at least two digits, that is not among the names (exact comparison).
std::string proposedFolderName(const std::vector<std::string>& names);
// A typed bank or folder name as a file name: short plain ASCII, the characters Windows forbids as "_", trimmed.
std::string typedBankName(const std::string& answer);

} // namespace brovane::merge_screens
