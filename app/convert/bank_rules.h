// How the styles, pads and keyboard sets of a Pa5X set become Pa4X banks: the order the converter takes the files
// in, which folder's items share a bank of 48, and what the bank files are called and numbered. The converter's
// folder table (a preview) and the set writer run the same rules, so the preview shows the banks the writer makes.
// Pure functions of their arguments and the constant tables.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::convert {

// Every Pa4X bank of every kind holds this many items.
inline constexpr int kPa4xBankItems = 48;

// The standard bank names of one kind (file name without extension, upper case) in slot order, with their bank
// numbers.
using BankNumberTable = std::vector<std::pair<std::string, int>>;

// Styles: FAVORITE01 .. FAVORITE10 = 20 .. 29, then USER01 .. USER03 = 17 .. 19.
const BankNumberTable& pa4xBankNumbers();
// Pads: USER01 .. USER10 = 20 .. 29.
const BankNumberTable& padBankNumbers();
// Keyboard sets: USER01 .. USER12 = 11 .. 22.
const BankNumberTable& keyboardSetBankNumbers();
// The table of a kind: "STYLE", "PAD" or "KEYBOARDSET"; std::invalid_argument for any other.
const BankNumberTable& pa4xBankNumbers(std::string_view kind);

// The folder that directly holds a file of a Pa5X set: the second-to-last segment of its relative path ('/' or '\'
// between segments), "User 01" for a file at the top of the set.
std::string kstBankFolder(std::string_view relativePath);

struct KstFileSortKey {
    std::string folder;   // lower case; empty for a file at the top
    std::int64_t number;  // the integer before the first blank of the file name, else kNoLeadingNumber
    std::string fileName; // lower case

    static constexpr std::int64_t kNoLeadingNumber = 1073741824;
    friend auto operator<=>(const KstFileSortKey&, const KstFileSortKey&) = default;
};
KstFileSortKey kstFileSortKey(std::string_view relativePath);
// Negative, 0 or positive as a sorts before, with or after b: "Ballads/2 Slow.stg" before "Ballads/10 Fast.stg",
// names without a leading number after the numbered ones of their folder.
int compareKstFilePaths(std::string_view a, std::string_view b);

// One file to place: the name reports use and its relative path.
struct KstBankFile {
    std::string name;
    std::string relativePath;
};

// Bank name per placed path, in the order the files were placed.
using FolderBankAssignment = std::vector<std::pair<std::string, std::string>>;

// The files, already in compareKstFilePaths order, over at most `capacity` banks of 48: each file goes to its
// folder's bank, or when that is full to the folder name followed by " 2", " 3" ...; a bank name gets the next
// index when first used, and a file whose next free candidate would be bank number `capacity` or beyond gets none:
// its name is appended to `dropped`. A full bank keeps counting against the capacity.
FolderBankAssignment assignFolderBanks(const std::vector<KstBankFile>& files, int capacity,
                                       std::vector<std::string>& dropped);

// The bank file name of every placed path. A bank whose name makes a standard name of the table (bankFileName: "User
// 3", "user03" and "USER 03" all make USER03) owns it, the first such bank in order; the others take the free
// standard names in table order. With keepNames a bank that owns no standard name keeps its own name as the file
// stem (made safe, cleaned of the characters Windows forbids) unless that is empty, an unsafe Windows name, a
// standard name or a stem already taken (any case); it still takes the number of the standard slot it fills.
// numbersOut receives the bank number of every file name (upper case, with extension); notes receives noteText (a
// source text with {n}, the bank's name in quotes, and {f}, the stem), translated, for every bank whose stem differs
// from its name; an empty noteText gives no notes.
std::map<std::string, std::string> nameBankFiles(const FolderBankAssignment& bankOf, const BankNumberTable& numbers,
                                                 std::string_view extension, bool keepNames,
                                                 std::map<std::string, int>& numbersOut,
                                                 std::vector<std::string>& notes, std::string_view noteText);

} // namespace brovane::convert
