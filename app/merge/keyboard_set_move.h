// Moving one Keyboard Set between slots and bank files of a Pa4X set, done on the bytes of the bank files. Every
// rebuilt bank is read back and compared entry by entry before anything is handed back, so a refused or failed move
// gives no file at all.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/korf_types.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::merge {

// Relative path -> new bytes, or none to delete the file; in the order they are to be applied.
using FileChanges = std::vector<std::pair<std::string, std::optional<formats::SharedBytes>>>;

inline constexpr int kLastKeyboardSetSlot = 127;

// 11..21 for a bank file named USER01.PRF..USER11.PRF (letter case ignored, folders left out); none for any other.
std::optional<int> keyboardSetBankOfFile(std::string_view path);

// The keyboard finds a Keyboard Set bank by its file name alone, so a bank whose name gives a number keeps it through
// a rename: true when `to` gives the number `from` gives (always for a file whose name gives none).
bool keepsKeyboardSetBankNumber(std::string_view from, std::string_view to);
inline constexpr std::string_view kKeyboardSetBankNumberText =
    "Kjo bankë Keyboard Set e merr numrin nga emri (USER01 deri USER11); me një emër tjetër do të mbetej pa numër.";

// A compact record passes; a record of 4 bytes or fewer fails; a long record passes when its check word, low 5 bits
// cleared, equals its checksum.
bool entryRecordVerifies(formats::ByteView record);

// The entry's record with the bank and slot written: a compact record made anew, a long record patched and resealed.
formats::ByteVector reslotEntry(const formats::KorfEntry& entry, int bank, int slot);

// A bank in the form of the template: a new compact bank for a compact template, else the template's container heads
// around one item per pair in the given order.
formats::ByteVector rebuildBankFile(const formats::SharedBytes& templateBank,
                                    const std::vector<std::pair<formats::SharedBytes, formats::SharedBytes>>& entries);

// The bank itself when, for every (slot, entry) expected, exactly one entry of the bank holds that slot with the
// entry's name and chunk and a record that verifies. KorgFormatException "Verifikimi i \"N\" në vendin S dështoi" or
// "Kontrolli i \"N\" dështoi" else.
formats::SharedBytes verifyBankEntries(const formats::SharedBytes& bank,
                                       const std::vector<std::pair<int, formats::KorfEntry>>& expected);

// Moves the Keyboard Set at `slot` of `file` to `toSlot` of `toFile` (none for `toFileBytes`: that file does not exist
// yet). The changed files, the source first; empty when nothing changes. std::out_of_range for a target slot outside
// 0..127, std::logic_error for a refused move, KorgFormatException for damaged banks and failed read-backs.
FileChanges moveKeyboardSetEntry(const std::string& file, const formats::SharedBytes& fileBytes, int slot,
                                 const std::string& toFile, const std::optional<formats::SharedBytes>& toFileBytes,
                                 int toSlot);

} // namespace brovane::merge
