// Writing the archives of a new Pa5X set: where each one goes and under what name, the write itself (a new file,
// flushed to disk, never over an existing one) and the test that reads every archive back from the disk before it
// counts as written.
//
// Names come from bank files and entries of the source set, which anyone could have named: a name that Windows
// refuses, or "." or "..", gives way to a numbered name of our own, and every path is proved to lie under the
// target folder before anything is written there.
#pragma once

#include "app/formats/bytes.h"

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace brovane::convert {

inline constexpr std::string_view kTargetFolderExistsText = "Dosja ekziston tashmë";
inline constexpr std::string_view kRepeatedNameText = "Emri përsëritet";

enum class KstArchiveKind {
    style, // ".stg": must read as a style
    part,  // ".pdc", ".ksc": one tree that ends at the file's end
};

// The read-back test of an archive file, on the bytes read from the disk. A style that does not read fails with
// std::logic_error carrying the reader's text; a pad or keyboard set whose tree ends before the file does with
// KorgFormatException "KST: pema mbaron te <end> nga <length>", and with the tree reader's own errors.
void checkKstArchiveFile(const std::filesystem::path& path, KstArchiveKind kind);

// Writes the bytes as a new file at the path (its folder must exist), flushed to disk, then runs the read-back test.
// A path that exists is refused (std::filesystem::filesystem_error) and left as it is. A failed test leaves the
// written file in place.
void writeKstArchive(const std::filesystem::path& path, formats::ByteView bytes, KstArchiveKind kind);

// A name as Windows and the keyboard take it: not refused by isUnsafeFileName, and not "." or "..".
bool isUsableFileName(std::string_view name);

// Names in the stored one-byte-per-character form (as korfEntryName gives them) become file names as UTF-8 text.
// The folder of a bank: bankDisplayName of the bank file's name without extension ("User 01"), else "Bank" and the
// bank's position from 1 in two digits ("Bank 03").
std::string kstBankFolderName(std::string_view bankName, int position);
// "000 Jazz.stg": the slot in three digits, a blank, the cleaned name; "000 Style.stg" when that is no usable name.
std::string kstStyleFileName(int slot, std::string_view storedName);
// The cleaned pad name ("Intro"), else "Pad" and the slot plus one ("Pad 4"); without extension.
std::string kstPadFileBase(int slot, std::string_view storedName);
// The slot plus one, a blank and the name, cleaned ("1 Piano"), else "Keyboard Set" and the slot plus one.
std::string kstKeyboardSetFileBase(int slot, std::string_view storedName);

// The target joined with a relative path ('/' separators), after proving that it stays there: a path with an empty,
// "." or ".." segment or a root is refused, and so is one whose existing part leads outside the target through a
// link. shell::UserError "Shteg jashtë dosjes: {p}".
std::filesystem::path pathUnderTarget(const std::filesystem::path& target, const std::string& relativePath);

// A failure as a report line shows it: the exception's text, with the path of a file-system error of our own.
std::string reportedErrorText(const std::exception& error);

} // namespace brovane::convert
